// Running the standard tools that make and check the test inputs, and small file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace burncore_test {

struct tool_result {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Full path of a tool found in PATH or the system folders, or "" when it is not installed.
std::string find_tool(const std::string &name);

// Runs a command line through the shell; the output of both streams is captured.
tool_result run(const std::string &command);

// Quotes one argument for the shell.
std::string quote(const std::string &arg);

// A fresh folder for the test's files, inside the test's own COMPAT_ROOT.
std::string work_dir();

// The whole file, or its first limit bytes.
std::vector<uint8_t> read_file(const std::string &path, size_t limit = SIZE_MAX);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace burncore_test

// Fails the current test with a clear message when a tool is missing; gives its path otherwise.
#define REQUIRE_TOOL(var, name, package)                                                             \
  const std::string var = ::burncore_test::find_tool(name);                                          \
  ASSERT_FALSE(var.empty()) << "the tool '" << (name) << "' is not installed (package " << (package) \
                            << "; scripts/setup installs it)"
