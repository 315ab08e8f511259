// Stand-in for the platform's pnputil: "pnputil /add-driver INF [/subdirs] [/install] [/reboot]".
// It adds the driver package to this machine's driver store and, with /install, binds the driver
// to every present device node whose hardware or compatible id the INF lists (see
// compat/driver_store.h for what that leaves behind).
//
// Exit codes are the platform's: 0 success, 5 not elevated, 2 INF missing, 13 INF not a driver
// package, 87 wrong command line. Tests can force an outcome: a decimal code in
// "<root>/pnputil/exit_code" makes pnputil end with it; 0 and 3010 (restart needed) still do the
// work first, any other code ends it before anything changes.
#include "internal.h"

#include <compat/compat.h>
#include <compat/driver_store.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int exit_access_denied = 5;
constexpr int exit_invalid_parameter = 87;
constexpr unsigned exit_reboot_required = 3010;

int usage() {
  puts("Microsoft PnP Utility\n\nPNPUTIL /add-driver <filename.inf> [/subdirs] [/install] [/reboot]");
  return exit_invalid_parameter;
}

bool forced_exit_code(unsigned &code) {
  std::ifstream in(std::string(compat_root()) + "/pnputil/exit_code");
  if (!in) return false;
  std::string text;
  in >> text;
  code = static_cast<unsigned>(strtoul(text.c_str(), nullptr, 0));
  return true;
}

const char *failure_text(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_INVALID_DATA: return "The INF is not a valid driver package.";
    default: return "Access is denied.";
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string inf;
  bool add = false, install = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = compat::lower(argv[i]);
    if ((word == "/add-driver" || word == "-add-driver") && i + 1 < argc && inf.empty()) {
      add = true;
      inf = argv[++i];
    } else if (word == "/install" || word == "-install") {
      install = true;
    } else if (word == "/subdirs" || word == "/reboot" || word == "-subdirs" || word == "-reboot") {
      // One INF file is named; there is nothing to search and nothing here restarts.
    } else {
      return usage();
    }
  }
  if (!add) return usage();
  puts("Microsoft PnP Utility\n");
  if (!compat_is_elevated()) {
    puts("Failed to add driver package: Access is denied.");
    return exit_access_denied;
  }
  unsigned forced = 0;
  bool has_forced = forced_exit_code(forced);
  if (has_forced && forced != 0 && forced != exit_reboot_required) {
    printf("Failed to add driver package: error 0x%08X.\n", forced);
    return static_cast<int>(forced);
  }

  printf("Adding driver package:  %s\n", inf.c_str());
  std::string published;
  DWORD status = compat::add_driver_package(inf, published);
  if (status != ERROR_SUCCESS) {
    printf("Failed to add driver package: %s\n", failure_text(status));
    return static_cast<int>(status);
  }
  puts("Driver package added successfully.");
  printf("Published Name:         %s\n", published.c_str());

  if (install) {
    int bound = 0;
    status = compat::install_driver_package(published, bound);
    if (status != ERROR_SUCCESS) {
      printf("Failed to install driver package on a device: %s\n", failure_text(status));
      return static_cast<int>(status);
    }
    puts(bound > 0 ? "Driver package installed on matching devices."
                   : "Driver package is staged; no matching device is present.");
  }
  return has_forced ? static_cast<int>(forced) : 0;
}
