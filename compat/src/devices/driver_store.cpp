// The driver store and driver binding (compat/driver_store.h): INF files are read as far as
// binding needs them ([Version], [Manufacturer], the models, AddService, [Strings]).
#include "internal.h"

#include <compat/driver_store.h>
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

namespace compat {

namespace {

// Removes one pair of enclosing quotes. The length test keeps a lone quote from counting as both
// ends.
std::string unquote(const std::string &text) {
  std::string value = trim(text);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Empty fields between separators are kept, so "a,,b" gives three parts and positions stay
// meaningful. Empty text gives no parts at all, so callers check the size before they index.
std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(trim(part));
  return parts;
}

// Binary mode keeps the bytes exact, which publish_inf relies on when it compares packages.
bool read_file(const std::string &path, std::string &content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  content = out.str();
  return true;
}

// A failed open or write leaves the stream in a failed state, so the one test after the flush
// covers both.
bool write_file(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

// The INF's sections: lower-case section name -> its lines, comments removed.
using inf_sections = std::map<std::string, std::vector<std::string>>;

// Section names are stored in lower case, so lookups must use lower-case names. Lines ahead of the
// first section are dropped, and a section that appears twice collects the lines of both.
inf_sections parse_inf(const std::string &text) {
  inf_sections sections;
  std::string current;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A ";" inside quotes is text: in "a;b" ; note, only the second one starts a comment. The
    // quote state begins anew on each line.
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
      // Enters the section even if no lines follow, so an empty section can still be found.
      sections[current];
      continue;
    }
    if (!current.empty()) sections[current].push_back(line);
  }
  return sections;
}

// "%Name%" tokens replaced from [Strings].
std::string expand(const std::string &text, const inf_sections &sections) {
  // A "%" with no partner is copied as it is, and a token not found in the strings section becomes
  // empty text. If a name is defined twice, the later line wins. Replaced text is not expanded
  // again.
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

// Returns the first line with the key, compared without case, after expanding tokens and then
// removing quotes, so quotes around a token go too. The section name must already be in lower
// case. A missing section or key gives empty text.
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

// One id of one model line; a line that lists three ids makes three of these.
struct model_s {
  std::string description;
  std::string install_section;
  std::string hardware_id;
};

// The parsed sections stay with the package because service_of reads them again at binding time.
// The published name is filled in by load_published, not by read_package.
struct package_s {
  std::string published;
  std::string class_name;
  std::string class_guid;
  std::string provider;
  std::string driver_date;
  std::string driver_version;
  std::vector<model_s> models;
  inf_sections sections;
};

// The models of the 64-bit platform: "[Manufacturer]" names a models section and its
// decorations; the "NTamd64" one is used when listed, else the undecorated one.
bool read_package(const std::string &text, package_s &package) {
  package.sections = parse_inf(text);
  const inf_sections &sections = package.sections;
  package.class_name = entry(sections, "version", "Class");
  package.class_guid = entry(sections, "version", "ClassGuid");
  package.provider = entry(sections, "version", "Provider");
  std::vector<std::string> version = split(entry(sections, "version", "DriverVer"), ',');
  if (!version.empty()) package.driver_date = version[0];
  if (version.size() > 1) package.driver_version = version[1];
  auto manufacturer = sections.find("manufacturer");
  // The class GUID is required because bind builds the registry path from it.
  if (package.class_guid.empty() || manufacturer == sections.end()) return false;
  for (auto &line : manufacturer->second) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::vector<std::string> names = split(line.substr(equals + 1), ',');
    if (names.empty()) continue;
    // "Acme,NTamd64" leads to the section "acme.ntamd64", and plain "Acme" to "acme".
    std::string models = lower(names[0]);
    for (size_t i = 1; i < names.size(); ++i) {
      if (lower(names[i]) == "ntamd64") models += ".ntamd64";
    }
    auto section = sections.find(models);
    // A manufacturer whose models section is absent is skipped; the others can still supply
    // models.
    if (section == sections.end()) continue;
    for (auto &model : section->second) {
      size_t model_equals = model.find('=');
      if (model_equals == std::string::npos) continue;
      std::vector<std::string> fields = split(model.substr(model_equals + 1), ',');
      // The first field is the install section and the ids follow it. With fewer than two fields
      // there is no id that could match a device.
      if (fields.size() < 2) continue;
      std::string description = unquote(expand(model.substr(0, model_equals), sections));
      for (size_t i = 1; i < fields.size(); ++i) {
        if (!fields[i].empty()) package.models.push_back({description, fields[0], fields[i]});
      }
    }
  }
  // An INF without a single usable model counts as unreadable, which add_driver_package reports as
  // ERROR_INVALID_DATA.
  return !package.models.empty();
}

// Tries the decorated services sections before the plain one and takes the first with an
// AddService line. Of "mydrv,0x2,mydrv_Inst" only the service name "mydrv" is returned. Empty text
// means that the driver names no service.
std::string service_of(const package_s &package, const std::string &install_section) {
  std::string base = lower(install_section);
  for (const std::string &name : {base + ".nt.services", base + ".ntamd64.services", base + ".services"}) {
    std::string value = entry(package.sections, name, "AddService");
    if (!value.empty()) return split(value, ',')[0];
  }
  return {};
}

std::string windows_folder() {
  char buffer[MAX_PATH] = {};
  UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
  // A length of MAX_PATH or more means that the buffer was too small and does not hold the path.
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(buffer, length);
}

std::string inf_folder() { return host_path(windows_folder() + "\\INF"); }

// More than seven characters means at least one between "oem" and ".inf", so "oem0.inf" passes and
// "oem.inf" does not.
bool is_published_name(const std::string &name) {
  std::string low = lower(name);
  return low.rfind("oem", 0) == 0 && low.size() > 7 && low.compare(low.size() - 4, 4, ".inf") == 0;
}

// Published packages, newest (highest number) first.
std::vector<std::string> published_packages() {
  // Sorted by the number after "oem", not by name, since as text "oem10.inf" would come before
  // "oem9.inf".
  std::vector<std::pair<long, std::string>> found;
  if (DIR *dir = opendir(inf_folder().c_str())) {
    while (dirent *item = readdir(dir)) {
      if (is_published_name(item->d_name)) found.emplace_back(strtol(item->d_name + 3, nullptr, 10), item->d_name);
    }
    closedir(dir);
  }
  std::sort(found.begin(), found.end(), [](auto &a, auto &b) { return a.first > b.first; });
  std::vector<std::string> names;
  for (auto &item : found) names.push_back(item.second);
  return names;
}

// The package is complete only when this returns true; bind writes the published name to the
// registry as InfPath.
bool load_published(const std::string &published, package_s &package) {
  std::string text;
  if (!read_file(inf_folder() + "/" + published, text) || !read_package(text, package)) return false;
  package.published = published;
  return true;
}

// Publishes the INF as "oemN.inf": the name it already has when the same package is in the
// store, else the first free number.
std::string publish_inf(const std::string &folder, const std::string &content) {
  // The names are compared in lower case, so "OEM3.INF" also occupies number 3.
  std::vector<std::string> taken;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *item = readdir(dir)) taken.push_back(lower(item->d_name));
    closedir(dir);
  }
  for (auto &name : taken) {
    if (!is_published_name(name)) continue;
    std::string existing;
    // Only identical content counts as the same package, so adding an INF again gives back its
    // earlier name.
    if (read_file(folder + "/" + name, existing) && existing == content) return name;
  }
  for (int number = 0;; ++number) {
    std::string name = "oem" + std::to_string(number) + ".inf";
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
    return write_file(folder + "/" + name, content) ? name : std::string();
  }
}

// The package's files beside the INF, kept in the driver store's repository.
bool copy_to_repository(const std::string &source_folder, const std::string &published) {
  // Each published name has its own folder, such as "oem3.inf_amd64", so files of different
  // packages with equal names stay apart.
  std::string target =
      host_path(windows_folder() + "\\System32\\DriverStore\\FileRepository") + "/" + lower(published) + "_amd64";
  if (!make_folders(target, ordinary_folder_mode)) return false;
  DIR *dir = opendir(source_folder.c_str());
  if (!dir) return false;
  bool ok = true;
  while (dirent *item = readdir(dir)) {
    std::string name = item->d_name;
    struct stat st {};
    // Only regular files are copied; subfolders are passed over.
    if (stat((source_folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string content;
    // After the first failure "ok" stops further copying, but the loop still runs out so that the
    // folder is closed below.
    ok = ok && read_file(source_folder + "/" + name, content) && write_file(target + "/" + name, content);
  }
  closedir(dir);
  return ok;
}

// The node's ids lead the search, hardware ids before compatible ids and each list in its stored
// order. A match on the node's first id therefore wins even if that model stands last in the INF.
// The result points into the package's models, so the package must outlive it.
const model_s *matching_model(const device_node_s &node, const package_s &package) {
  for (auto *ids : {&node.hardware_ids, &node.compatible_ids}) {
    for (auto &id : *ids) {
      for (auto &model : package.models) {
        if (strcasecmp(model.hardware_id.c_str(), id.c_str()) == 0) return &model;
      }
    }
  }
  return nullptr;
}

// The size includes the terminating zero, as REG_SZ values require.
bool set_text(HKEY key, const char *name, const std::string &value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// Binds the package's driver to a node: reuses the node's driver key when it has one under the
// class key, else takes the first free four-digit key.
DWORD bind(device_node_s &node, const package_s &package, const model_s &model) {
  std::string class_key = "SYSTEM\\CurrentControlSet\\Control\\Class\\" + package.class_guid;
  std::string instance;
  std::string prefix = lower(package.class_guid) + "\\";
  // The class is compared without case. With a driver value of "{guid}\0003" the instance becomes
  // "0003", and the search for a free number below does not run.
  if (lower(node.driver).rfind(prefix, 0) == 0) instance = node.driver.substr(prefix.size());
  HKEY classes = nullptr;
  LONG status =
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, class_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // A key that opens is taken. If 0000 to 9999 are all in use, the instance stays empty and the
  // result is ERROR_NO_MORE_ITEMS.
  for (int number = 0; instance.empty() && number < 10000; ++number) {
    char name[16];
    snprintf(name, sizeof name, "%04d", number);
    HKEY probe = nullptr;
    if (RegOpenKeyExA(classes, name, 0, KEY_READ, &probe) == ERROR_SUCCESS) {
      RegCloseKey(probe);
      continue;
    }
    instance = name;
  }
  HKEY driver = nullptr;
  status = instance.empty()
               ? ERROR_NO_MORE_ITEMS
               : RegCreateKeyExA(classes, instance.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &driver, nullptr);
  // Closed before the status is checked, so the failing path releases it as well.
  RegCloseKey(classes);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // The platform keeps the matching id in lower case.
  bool ok = set_text(driver, "DriverDesc", model.description) && set_text(driver, "ProviderName", package.provider) &&
            set_text(driver, "DriverDate", package.driver_date) &&
            set_text(driver, "DriverVersion", package.driver_version) &&
            set_text(driver, "InfPath", package.published) && set_text(driver, "InfSection", model.install_section) &&
            set_text(driver, "MatchingDeviceId", lower(model.hardware_id));
  RegCloseKey(driver);
  // The node's fields change only after all registry values are written, so a failure up to here
  // leaves the caller's node as it was.
  if (!ok) return ERROR_ACCESS_DENIED;
  node.driver = package.class_guid + "\\" + instance;
  node.service = service_of(package, model.install_section);
  node.class_name = package.class_name;
  node.class_guid = package.class_guid;
  // A description that the node already has is kept; the model's only fills a gap.
  if (node.description.empty()) node.description = model.description;
  return save_device_node(node) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

// The INF is parsed before anything is written, so one that cannot be used does not reach the
// store. The published name is non-empty only on success.
DWORD add_driver_package(const std::string &inf_path, std::string &published) {
  published.clear();
  std::string source = host_path(inf_path);
  std::string content;
  if (source.empty() || !read_file(source, content)) return ERROR_FILE_NOT_FOUND;
  package_s package;
  if (!read_package(content, package)) return ERROR_INVALID_DATA;
  std::string folder = inf_folder();
  if (folder.empty() || !make_folders(folder, ordinary_folder_mode)) return ERROR_PATH_NOT_FOUND;
  published = publish_inf(folder, content);
  size_t slash = source.rfind('/');
  // The package's other files are expected beside the INF. A source path without a slash means the
  // current folder.
  if (published.empty() || !copy_to_repository(slash == std::string::npos ? "." : source.substr(0, slash), published)) {
    published.clear();
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// Binds the package to the nodes that are present and match. The first failure ends the run, and
// "bound" then holds the number of nodes finished before it. The loop works on its own copy of the
// nodes, so the saves inside bind do not disturb it.
DWORD install_driver_package(const std::string &published, int &bound) {
  bound = 0;
  package_s package;
  if (!load_published(published, package)) return ERROR_FILE_NOT_FOUND;
  for (auto &node : load_device_nodes()) {
    if (!node.present) continue;
    const model_s *model = matching_model(node, package);
    if (!model) continue;
    DWORD status = bind(node, package, *model);
    if (status != ERROR_SUCCESS) return status;
    ++bound;
  }
  return ERROR_SUCCESS;
}

// The newest package with any match wins. Ids are ranked within a package, not across packages, so
// a newer package that matches on a compatible id comes before an older one that matches on a
// hardware id. Packages that cannot be read are skipped.
DWORD bind_staged_driver(device_node_s &node) {
  for (const std::string &published : published_packages()) {
    package_s package;
    if (!load_published(published, package)) continue;
    if (const model_s *model = matching_model(node, package)) return bind(node, package, *model);
  }
  return ERROR_NOT_FOUND;
}

}  // namespace compat
