// The terminal requests of the architecture that the tests are built for,
// as its kernel numbers them. A trace of qemu names a request by what the
// target's C library sent; the number is needed to put the call to the
// seccomp program.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace chunklens_test {

// By the names that a trace writes: "TCGETS", and "TCGETS2" where the
// architecture has it.
std::map<std::string, std::uint64_t> kernel_terminal_requests();

}  // namespace chunklens_test
