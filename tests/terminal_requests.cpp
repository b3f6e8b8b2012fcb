// A file of its own for the kernel's headers: on powerpc the number of a
// terminal request holds the size of the kernel's struct termios, which
// <asm/termbits.h> declares and the C library's <termios.h> declares
// otherwise (with room for more control characters). The two cannot meet in
// one file, and the C library's would give a request that no kernel knows.

#include "terminal_requests.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

namespace chunklens_test {

std::map<std::string, std::uint64_t> kernel_terminal_requests()
{
    std::map<std::string, std::uint64_t> requests = {{"TCGETS", TCGETS}};
#ifdef TCGETS2
    requests.emplace("TCGETS2", TCGETS2);
#endif
    return requests;
}

}  // namespace chunklens_test
