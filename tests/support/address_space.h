// How much address space this process has ever held: a test that an input cannot make a reader
// reserve the size the input names, even for an instant, compares it before and after the call.
#pragma once

#include <cstdint>

namespace test_support {

// The process's peak virtual memory size in KiB (VmPeak of /proc/self/status); 0 when unknown.
std::uint64_t peak_address_space_kib();

}  // namespace test_support
