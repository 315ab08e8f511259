// The process's arguments: the run time's __argc/__argv and the platform's one-string command
// line, quoted so that the platform's argument parsing gives the same arguments back.
#include "internal.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
int __argc = 0;
char **__argv = nullptr;
}

namespace {

// The C library hands every shared library's initialisers the program's arguments.
__attribute__((constructor)) void take_arguments(int argc, char **argv, char **) {
  if (argc > 0 && argv) {
    __argc = argc;
    __argv = argv;
  }
}

std::vector<std::string> arguments() {
  std::vector<std::string> args;
  if (__argv) {
    for (int i = 0; i < __argc; ++i) args.emplace_back(__argv[i] ? __argv[i] : "");
    return args;
  }
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Quotes one argument: backslashes are literal unless they precede a quote, where they double.
void append_quoted(std::string &out, const std::string &arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      out.append(2 * backslashes + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
}

struct command_line {
  std::string narrow;
  std::u16string wide;
};

const command_line &the_command_line() {
  static command_line line;
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<std::string> args = arguments();
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) line.narrow += ' ';
      // The program shows as the platform names it; a bare name stays as it was typed.
      std::string arg = i == 0 && args[0].find('/') != std::string::npos ? compat::platform_path(args[0]) : args[i];
      // The program name is only quoted, never escaped: the platform reads it up to the next quote.
      if (i == 0 && arg.find_first_of(" \t") != std::string::npos)
        line.narrow += '"' + arg + '"';
      else if (i == 0)
        line.narrow += arg;
      else
        append_quoted(line.narrow, arg);
    }
    line.wide = compat::widen(line.narrow.c_str());
  });
  return line;
}

}  // namespace

extern "C" LPSTR WINAPI GetCommandLineA(void) { return const_cast<LPSTR>(the_command_line().narrow.c_str()); }

extern "C" LPWSTR WINAPI GetCommandLineW(void) { return const_cast<LPWSTR>(the_command_line().wide.c_str()); }
