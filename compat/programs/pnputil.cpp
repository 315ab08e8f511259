// Stand-in for the platform's pnputil: "pnputil /add-driver INF [/subdirs] [/install] [/reboot]".
// It adds the driver package to this machine's driver store (the INF as "oemN.inf" in the
// Windows INF folder, the package's files in the driver store repository) and, with /install,
// binds the driver to every present device node whose hardware or compatible id the INF lists:
// the driver key under the setup class key (MatchingDeviceId, InfPath, ...) and the node's
// service and driver entries, as the platform's installer leaves them.
//
// Exit codes are the platform's: 0 success, 5 not elevated, 2 INF missing, 13 INF not a driver
// package, 87 wrong command line. Tests can force an outcome: a decimal code in
// "<root>/pnputil/exit_code" makes pnputil end with it; 0 and 3010 (restart needed) still do the
// work first, any other code ends it before anything changes.
#include <windows.h>
#include <compat/compat.h>
#include <compat/device_nodes.h>
#include <compat/system_folders.h>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int exit_access_denied = 5;
constexpr int exit_file_not_found = 2;
constexpr int exit_invalid_data = 13;
constexpr int exit_invalid_parameter = 87;
constexpr unsigned exit_reboot_required = 3010;

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string unquote(const std::string &text) {
  std::string value = trim(text);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(trim(part));
  return parts;
}

bool make_folders(const std::string &path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool read_file(const std::string &path, std::string &content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  content = out.str();
  return true;
}

bool write_file(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

// The INF's sections: lower-case section name -> its lines, comments removed.
using inf_sections = std::map<std::string, std::vector<std::string>>;

inf_sections parse_inf(const std::string &text) {
  inf_sections sections;
  std::string current;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == ';' && !quoted) {
        line.resize(i);
        break;
      }
    }
    line = trim(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      current = lower(trim(line.substr(1, line.size() - 2)));
      sections[current];
      continue;
    }
    if (!current.empty()) sections[current].push_back(line);
  }
  return sections;
}

// "%Name%" tokens replaced from [Strings].
std::string expand(const std::string &text, const inf_sections &sections) {
  auto strings = sections.find("strings");
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    if (close == std::string::npos) {
      out += text[i];
      continue;
    }
    std::string token = lower(text.substr(i + 1, close - i - 1));
    std::string value;
    if (strings != sections.end()) {
      for (auto &line : strings->second) {
        size_t equals = line.find('=');
        if (equals != std::string::npos && lower(trim(line.substr(0, equals))) == token) {
          value = unquote(line.substr(equals + 1));
        }
      }
    }
    out += value;
    i = close;
  }
  return out;
}

std::string entry(const inf_sections &sections, const std::string &section, const std::string &key) {
  auto found = sections.find(section);
  if (found == sections.end()) return {};
  for (auto &line : found->second) {
    size_t equals = line.find('=');
    if (equals != std::string::npos && lower(trim(line.substr(0, equals))) == lower(key)) {
      return unquote(expand(line.substr(equals + 1), sections));
    }
  }
  return {};
}

struct model_s {
  std::string description;
  std::string install_section;
  std::string hardware_id;
};

struct package_s {
  std::string class_name;
  std::string class_guid;
  std::string provider;
  std::string driver_date;
  std::string driver_version;
  std::vector<model_s> models;
};

// The models of the 64-bit platform: "[Manufacturer]" names a models section and its
// decorations; the "NTamd64" one is used when listed, else the undecorated one.
bool read_package(const inf_sections &sections, package_s &package) {
  package.class_name = entry(sections, "version", "Class");
  package.class_guid = entry(sections, "version", "ClassGuid");
  package.provider = entry(sections, "version", "Provider");
  std::vector<std::string> version = split(entry(sections, "version", "DriverVer"), ',');
  if (!version.empty()) package.driver_date = version[0];
  if (version.size() > 1) package.driver_version = version[1];
  auto manufacturer = sections.find("manufacturer");
  if (package.class_guid.empty() || manufacturer == sections.end()) return false;
  for (auto &line : manufacturer->second) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::vector<std::string> names = split(line.substr(equals + 1), ',');
    if (names.empty()) continue;
    std::string models = lower(names[0]);
    for (size_t i = 1; i < names.size(); ++i) {
      if (lower(names[i]) == "ntamd64") models += ".ntamd64";
    }
    auto section = sections.find(models);
    if (section == sections.end()) continue;
    for (auto &model : section->second) {
      size_t model_equals = model.find('=');
      if (model_equals == std::string::npos) continue;
      std::vector<std::string> fields = split(model.substr(model_equals + 1), ',');
      if (fields.size() < 2) continue;
      std::string description = unquote(expand(model.substr(0, model_equals), sections));
      for (size_t i = 1; i < fields.size(); ++i) {
        if (!fields[i].empty()) package.models.push_back({description, fields[0], fields[i]});
      }
    }
  }
  return !package.models.empty();
}

std::string service_of(const inf_sections &sections, const std::string &install_section) {
  for (const std::string &name : {install_section + ".nt.services", install_section + ".ntamd64.services",
                                  install_section + ".services"}) {
    std::string value = entry(sections, lower(name), "AddService");
    if (!value.empty()) return split(value, ',')[0];
  }
  return {};
}

std::string host_of(const std::string &platform_path) { return compat::host_path(platform_path); }

std::string windows_folder() {
  char buffer[MAX_PATH] = {};
  UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(buffer, length);
}

// Publishes the INF as "oemN.inf": the name it already has when the same package is in the
// store, else the first free number.
std::string publish_inf(const std::string &inf_folder, const std::string &content) {
  std::vector<std::string> taken;
  if (DIR *dir = opendir(inf_folder.c_str())) {
    while (dirent *item = readdir(dir)) taken.push_back(lower(item->d_name));
    closedir(dir);
  }
  for (auto &name : taken) {
    if (name.rfind("oem", 0) != 0 || name.size() < 8 || name.compare(name.size() - 4, 4, ".inf") != 0) continue;
    std::string existing;
    if (read_file(inf_folder + "/" + name, existing) && existing == content) return name;
  }
  for (int number = 0;; ++number) {
    std::string name = "oem" + std::to_string(number) + ".inf";
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
    return write_file(inf_folder + "/" + name, content) ? name : std::string();
  }
}

// The package's files beside the INF, kept in the driver store's repository.
bool copy_to_repository(const std::string &source_folder, const std::string &inf_name) {
  std::string system = host_of(windows_folder() + "\\System32\\DriverStore\\FileRepository");
  std::string target = system + "/" + lower(inf_name) + "_amd64";
  if (!make_folders(target)) return false;
  DIR *dir = opendir(source_folder.c_str());
  if (!dir) return false;
  bool ok = true;
  while (dirent *item = readdir(dir)) {
    std::string name = item->d_name;
    struct stat st {};
    if (stat((source_folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string content;
    ok = ok && read_file(source_folder + "/" + name, content) && write_file(target + "/" + name, content);
  }
  closedir(dir);
  return ok;
}

bool set_text(HKEY key, const char *name, const std::string &value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// Binds the package's driver to a device node: reuses the node's driver key when it has one,
// else takes the first free four-digit key under the class key.
bool bind(compat::device_node_s &node, const package_s &package, const model_s &model, const std::string &service,
          const std::string &published) {
  std::string class_key = "SYSTEM\\CurrentControlSet\\Control\\Class\\" + package.class_guid;
  std::string instance;
  std::string prefix = lower(package.class_guid) + "\\";
  if (lower(node.driver).rfind(prefix, 0) == 0) instance = node.driver.substr(prefix.size());
  HKEY classes = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, class_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  for (int number = 0; instance.empty() && number < 10000; ++number) {
    char name[8];
    snprintf(name, sizeof name, "%04d", number);
    HKEY probe = nullptr;
    if (RegOpenKeyExA(classes, name, 0, KEY_READ, &probe) == ERROR_SUCCESS) {
      RegCloseKey(probe);
      continue;
    }
    instance = name;
  }
  HKEY driver = nullptr;
  bool ok = !instance.empty() &&
            RegCreateKeyExA(classes, instance.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &driver, nullptr) ==
                ERROR_SUCCESS;
  RegCloseKey(classes);
  if (!ok) return false;
  // The platform keeps the matching id in lower case.
  ok = set_text(driver, "DriverDesc", model.description) && set_text(driver, "ProviderName", package.provider) &&
       set_text(driver, "DriverDate", package.driver_date) &&
       set_text(driver, "DriverVersion", package.driver_version) && set_text(driver, "InfPath", published) &&
       set_text(driver, "InfSection", model.install_section) &&
       set_text(driver, "MatchingDeviceId", lower(model.hardware_id));
  RegCloseKey(driver);
  if (!ok) return false;
  node.driver = package.class_guid + "\\" + instance;
  node.service = service;
  node.class_name = package.class_name;
  node.class_guid = package.class_guid;
  if (node.description.empty()) node.description = model.description;
  return compat::save_device_node(node);
}

const model_s *matching_model(const compat::device_node_s &node, const package_s &package) {
  for (auto *ids : {&node.hardware_ids, &node.compatible_ids}) {
    for (auto &id : *ids) {
      for (auto &model : package.models) {
        if (strcasecmp(model.hardware_id.c_str(), id.c_str()) == 0) return &model;
      }
    }
  }
  return nullptr;
}

int usage() {
  puts("Microsoft PnP Utility\n\nPNPUTIL /add-driver <filename.inf> [/subdirs] [/install] [/reboot]");
  return exit_invalid_parameter;
}

bool forced_exit_code(unsigned &code) {
  std::string text;
  if (!read_file(std::string(compat_root()) + "/pnputil/exit_code", text)) return false;
  code = static_cast<unsigned>(strtoul(trim(text).c_str(), nullptr, 0));
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string inf;
  bool add = false, install = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = lower(argv[i]);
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

  std::string source = host_of(inf);
  std::string content;
  printf("Adding driver package:  %s\n", inf.c_str());
  if (source.empty() || !read_file(source, content)) {
    puts("Failed to add driver package: The system cannot find the file specified.");
    return exit_file_not_found;
  }
  inf_sections sections = parse_inf(content);
  package_s package;
  if (!read_package(sections, package)) {
    puts("Failed to add driver package: The INF is not a valid driver package.");
    return exit_invalid_data;
  }
  std::string inf_folder = host_of(windows_folder() + "\\INF");
  if (inf_folder.empty() || !make_folders(inf_folder)) {
    puts("Failed to add driver package: The system cannot find the path specified.");
    return 3;
  }
  std::string published = publish_inf(inf_folder, content);
  size_t slash = source.rfind('/');
  if (published.empty() || !copy_to_repository(slash == std::string::npos ? "." : source.substr(0, slash), published)) {
    puts("Failed to add driver package: Access is denied.");
    return exit_access_denied;
  }
  puts("Driver package added successfully.");
  printf("Published Name:         %s\n", published.c_str());

  if (install) {
    int installed = 0;
    for (auto &node : compat::load_device_nodes()) {
      if (!node.present) continue;
      const model_s *model = matching_model(node, package);
      if (!model) continue;
      if (!bind(node, package, *model, service_of(sections, lower(model->install_section)), published)) {
        puts("Failed to install driver package on a device: Access is denied.");
        return exit_access_denied;
      }
      ++installed;
    }
    if (installed > 0) {
      puts("Driver package installed on matching devices.");
    } else {
      puts("Driver package is staged; no matching device is present.");
    }
  }
  return has_forced ? static_cast<int>(forced) : 0;
}
