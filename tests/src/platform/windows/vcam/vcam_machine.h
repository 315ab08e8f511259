// The emulated machine as the virtual camera tests prepare it: the filter's registry entries and
// stand-ins for the registration programs in an application folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vcam_machine {

inline constexpr char filter_server_key[] = "CLSID\\{8E14549B-DB61-4309-AFA1-3578E927E935}\\InprocServer32";
inline constexpr char video_input_instances[] = "CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance";
inline constexpr char filter_clsid[] = "{8E14549B-DB61-4309-AFA1-3578E927E935}";

class elevated_scope_s {
 public:
  elevated_scope_s() { setenv("COMPAT_ELEVATED", "1", 1); }
  ~elevated_scope_s() { unsetenv("COMPAT_ELEVATED"); }
};

inline void create_class_key(const std::string &path, const char *friendly_name = nullptr) {
  elevated_scope_s elevated;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (friendly_name) {
    RegSetValueExA(key, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE *>(friendly_name),
                   static_cast<DWORD>(strlen(friendly_name) + 1));
    RegSetValueExA(key, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE *>(filter_clsid), sizeof filter_clsid);
  }
  RegCloseKey(key);
}

// The two keys a registered filter has.
inline void register_filter() {
  create_class_key(filter_server_key);
  create_class_key(std::string(video_input_instances) + "\\" + filter_clsid, "Velk Virtual Camera");
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A folder under the machine root standing for the application's folder.
inline std::string application_folder() {
  std::string folder = std::string(compat_root()) + "/app";
  std::filesystem::create_directories(folder);
  return folder;
}

// A registration program stand-in: appends "<name> <arguments> elevated=<0|1>" to log, then
// ends with exit_code; with hang it writes its pid to "<log>.pid" and never ends by itself.
inline void fake_registration_program(const std::string &folder, const std::string &name, const std::string &log,
                                      int exit_code, bool hang = false) {
  std::string path = folder + "/" + name;
  std::ofstream script(path);
  script << "#!/bin/sh\n"
         << "echo \"$(basename \"$0\") $* elevated=${COMPAT_ELEVATED:-0}\" >> '" << log << "'\n";
  if (hang) script << "echo $$ > '" << log << ".pid'\nexec sleep 60\n";
  script << "exit " << exit_code << "\n";
  script.close();
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace vcam_machine
