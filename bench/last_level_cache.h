// The size of the processor's last-level cache, for benchmarks whose source must not fit in it.
#pragma once

#include <cstddef>

namespace bench {

// The larger of what the C library (sysconf) and lscpu report for the highest cache level; some
// machines (virtual ones especially) report different sizes through the two. 32 MiB when
// neither knows.
std::size_t last_level_cache_bytes();

}  // namespace bench
