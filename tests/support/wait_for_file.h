// Waits for a file that another process or thread makes to say it reached a point.
#pragma once

#include <filesystem>

namespace test_support {

// True once path exists; false when it has not appeared within timeout_ms.
bool wait_for_file(const std::filesystem::path &path, int timeout_ms = 10000);

}  // namespace test_support
