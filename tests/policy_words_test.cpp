// The man page's SECURITY section says in words what src/syscall_policy.h
// lets through. Each of its sentences about the calls is tied here to the
// calls it covers and, where it says how, to the arguments that the policy
// allows: a call added to the policy that no sentence covers, a sentence
// whose calls the policy no longer has, or a rule that no longer says what
// its sentence says, fails here until the page and the policy agree again.

#include "syscall_policy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef CHUNKLENS_MAN_PAGE
#error "CHUNKLENS_MAN_PAGE must name the man page's source"
#endif

namespace chunklens_test {
namespace {

// The SECURITY section's text as a reader sees it: the words of the font
// macros kept (".IR FILE 's" is "FILE's"), every other request dropped,
// the common escapes read, and all white space one blank.
std::string security_text()
{
    std::ifstream page(CHUNKLENS_MAN_PAGE);
    std::string line;
    std::string text;
    bool inside = false;
    while (std::getline(page, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH SECURITY";
            continue;
        }
        if (!inside)
            continue;
        if (line.rfind(".I ", 0) == 0 || line.rfind(".B ", 0) == 0) {
            line = line.substr(3);
        } else if (line.rfind(".IR ", 0) == 0 || line.rfind(".BR ", 0) == 0 ||
                   line.rfind(".RI ", 0) == 0 || line.rfind(".RB ", 0) == 0) {
            std::istringstream words(line.substr(4));
            std::string word;
            line.clear();
            while (words >> word)
                line += word;
        } else if (line.rfind(".", 0) == 0) {
            line.clear();
        }
        text += line + " ";
    }
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 4, "\\(aq") == 0) {
            plain += '\'';
            i += 3;
        } else if (text.compare(i, 2, "\\-") == 0) {
            plain += '-';
            i += 1;
        } else if (text[i] == '"') {
        } else if (text[i] == ' ' || text[i] == '\t') {
            if (!plain.empty() && plain.back() != ' ')
                plain += ' ';
        } else {
            plain += text[i];
        }
    }
    return plain;
}

template <typename Names>
void add_all(std::set<std::string> &to, const Names &names)
{
    for (const char *name : names)
        to.insert(name);
}

// Every call that the policy names, allowed or refused with an error of its
// own.
std::set<std::string> calls_of_the_policy()
{
    using namespace syscall_policy;
    std::set<std::string> calls;
    add_all(calls, ANY_ARGUMENTS);
    add_all(calls, WAIT_CALLS);
    add_all(calls, INPUT_CALLS);
    add_all(calls, OUTPUT_CALLS);
    add_all(calls, WRITEV_CALLS);
    add_all(calls, MAPPING_CALLS);
    add_all(calls, FCNTL_CALLS);
    add_all(calls, SIGNAL_CALLS);
    add_all(calls, FUTEX_CALLS);
    for (const Refusal &refusal : REFUSED)
        calls.insert(refusal.name);
    calls.insert("ioctl");  // the terminal requests
    return calls;
}

struct Sentence {
    const char *words;
    std::vector<const char *> calls;
};

// Each of the section's words about the calls, and the calls they cover.
const std::vector<Sentence> SENTENCES = {
    {"reading FILE,", {"read", "pread64"}},
    {"writing standard output and standard error,", {"write"}},
    {"waiting on a pipe,", {"poll", "ppoll", "ppoll_time64"}},
    {"getting and giving back memory,", {"brk", "munmap", "mremap", "mmap", "mmap2"}},
    {"reading the clock,", {"clock_gettime", "clock_gettime64"}},
    {"resuming a call that a stop (Ctrl-Z) interrupted,", {"restart_syscall"}},
    {"and exiting.", {"exit", "exit_group"}},
    {"of the terminal requests, only the one that asks whether a descriptor is a terminal",
     {"ioctl"}},
    {"of fcntl, only the size of the output pipe", {"fcntl", "fcntl64"}},
    // getpid and gettid name the process and the thread that abort() signals.
    {"signals only to the process itself", {"kill", "tkill", "tgkill", "getpid", "gettid"}},
    {"writev only to standard error", {"writev"}},
    {"locks only in the private wait and wake forms", {"futex", "futex_time64"}},
    {"opening a path fails with EACCES", {"open", "openat", "openat2", "creat"}},
};

TEST(PolicyWords, EverySentenceIsInTheManPage)
{
    const std::string text = security_text();
    ASSERT_FALSE(text.empty()) << "no SECURITY section in " << CHUNKLENS_MAN_PAGE;
    for (const Sentence &sentence : SENTENCES)
        EXPECT_NE(text.find(sentence.words), std::string::npos) << sentence.words;
}

TEST(PolicyWords, EveryCallOfThePolicyIsCoveredAndNoOther)
{
    std::set<std::string> covered;
    for (const Sentence &sentence : SENTENCES)
        add_all(covered, sentence.calls);
    const std::set<std::string> policy = calls_of_the_policy();
    for (const std::string &call : policy)
        EXPECT_TRUE(covered.count(call)) << call << " is in the policy, in no sentence of the page";
    for (const std::string &call : covered)
        EXPECT_TRUE(policy.count(call)) << call << " is in a sentence, no longer in the policy";
}

// Where a sentence says how a call is bound, the policy's rule says the
// same.
TEST(PolicyWords, TheRulesSayWhatTheirSentencesSay)
{
    using namespace syscall_policy;
    const std::string text = security_text();
    // "writes only to standard output and standard error"
    EXPECT_NE(text.find("writes only to standard output and standard error"), std::string::npos);
    EXPECT_EQ(std::set<std::uint32_t>(std::begin(OUTPUT_DESCRIPTORS), std::end(OUTPUT_DESCRIPTORS)),
              (std::set<std::uint32_t>{1, 2}));
    EXPECT_EQ(WRITEV_DESCRIPTOR, 2u);
    // "of fcntl, only the size of the output pipe"
    EXPECT_EQ(PIPE_SIZE_DESCRIPTOR, 1u);
    EXPECT_EQ(std::set<std::uint32_t>(std::begin(FCNTL_COMMANDS), std::end(FCNTL_COMMANDS)),
              (std::set<std::uint32_t>{F_SETPIPE_SZ, F_GETPIPE_SZ}));
    // "memory only if it is private, anonymous and cannot be executed"
    EXPECT_NE(text.find("memory only if it is private, anonymous and cannot be executed"),
              std::string::npos);
    EXPECT_EQ(MAPPING_PROTECTION_ALLOWED & PROT_EXEC, 0u);
    EXPECT_EQ(MAPPING_FLAGS_REQUIRED, static_cast<std::uint32_t>(MAP_PRIVATE | MAP_ANONYMOUS));
    // "locks only in the private wait and wake forms"
    for (const std::uint32_t operation : FUTEX_OPERATIONS) {
        EXPECT_NE(operation & FUTEX_PRIVATE, 0u) << operation;
        const std::uint32_t command = operation & ~(FUTEX_PRIVATE | FUTEX_CLOCK_REALTIME);
        EXPECT_TRUE(command == 0 || command == 1 || command == 9 || command == 10) << operation;
    }
    // "No call can change a signal's action or block a signal"
    EXPECT_NE(text.find("No call can change a signal's action or block a signal"),
              std::string::npos);
    for (const char *name : {"rt_sigaction", "rt_sigprocmask", "sigaltstack", "rt_sigreturn",
                             "sigreturn"})
        EXPECT_FALSE(calls_of_the_policy().count(name)) << name;
    EXPECT_EQ(WAIT_SIGNAL_MASK_ARGUMENT, 3u);  // ppoll's mask
    // "opening a path fails with EACCES"
    for (const Refusal &refusal : REFUSED)
        EXPECT_EQ(refusal.error_number, EACCES) << refusal.name;
    // "Every other call fails with ENOSYS"
    EXPECT_NE(text.find("Every other call fails with ENOSYS"), std::string::npos);
    EXPECT_EQ(DEFAULT_ERROR, ENOSYS);
}

}  // namespace
}  // namespace chunklens_test
