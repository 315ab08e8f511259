// The device-node store: one small text file per node under the machine root (the format is
// described in compat/device_nodes.h).
#include "internal.h"

#include <compat/device_nodes.h>
#include <compat/guid_text.h>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace compat {

namespace {

// Flattens an id into one file name: "USB\VID_1\5" becomes "USB#VID_1#5.node". Both kinds of slash
// are replaced, so an id cannot name a subfolder. Letter case is kept, so two spellings of one id
// give two names; save_device_node and remove_device_node therefore look up the stored spelling
// first.
std::string file_name_of(const std::string &instance_id) {
  std::string name = instance_id;
  std::replace(name.begin(), name.end(), '\\', '#');
  std::replace(name.begin(), name.end(), '/', '#');
  return name + ".node";
}

// Single-valued keys take the last line that names them, while the id and interface keys add to
// their lists in file order. Unknown keys and lines without "=" are skipped. The result is false
// when no instance id was read, since nothing could look such a node up.
bool parse_node(std::istream &in, device_node_s &node) {
  std::string line;
  while (std::getline(in, line)) {
    // Files with CRLF line ends would otherwise carry the "\r" into every value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first "=" separates, so a value may contain more of them.
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "instance_id")
      node.instance_id = value;
    else if (key == "parent")
      node.parent = value;
    else if (key == "hardware_id")
      node.hardware_ids.push_back(value);
    else if (key == "compatible_id")
      node.compatible_ids.push_back(value);
    else if (key == "class")
      node.class_name = value;
    else if (key == "class_guid")
      node.class_guid = value;
    else if (key == "description")
      node.description = value;
    else if (key == "friendly_name")
      node.friendly_name = value;
    else if (key == "address")
      node.address = static_cast<DWORD>(strtoul(value.c_str(), nullptr, 10));
    else if (key == "present")
      node.present = value != "0";
    else if (key == "service")
      node.service = value;
    else if (key == "driver")
      node.driver = value;
    else if (key == "interface") {
      // The value is "<guid> <path>", cut at the first blank so that the path itself may hold
      // blanks. A line with no blank or an unreadable GUID is dropped and the rest of the node is
      // kept.
      size_t blank = value.find(' ');
      if (blank == std::string::npos) continue;
      auto guid = guid_from_text(std::string_view(value).substr(0, blank));
      if (!guid) continue;
      node.interfaces.push_back({*guid, value.substr(blank + 1)});
    }
  }
  return !node.instance_id.empty();
}

// The node is reset before parsing because the list keys append; a file that cannot be opened
// leaves it untouched.
bool read_node_file(const std::string &path, device_node_s &node) {
  std::ifstream in(path);
  if (!in) return false;
  node = device_node_s{};
  return parse_node(in, node);
}

}  // namespace

std::string device_nodes_folder() {
  std::string folder = std::string(compat_root()) + "/devices/nodes";
  make_folders(folder, ordinary_folder_mode);
  return folder;
}

// Files that do not parse are left out, and a folder that cannot be opened gives an empty list.
std::vector<device_node_s> load_device_nodes() {
  std::vector<device_node_s> nodes;
  std::string folder = device_nodes_folder();
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      // Six characters means at least one before ".node". The suffix test also passes over "." and
      // ".." and the ".node.tmp<pid>" files of a save in progress.
      if (name.size() < 6 || name.compare(name.size() - 5, 5, ".node") != 0) continue;
      device_node_s node;
      if (read_node_file(folder + "/" + name, node)) nodes.push_back(std::move(node));
    }
    closedir(dir);
  }
  // readdir promises no order; sorting gives callers the same sequence each time.
  std::sort(nodes.begin(), nodes.end(), [](const device_node_s &a, const device_node_s &b) {
    return strcasecmp(a.instance_id.c_str(), b.instance_id.c_str()) < 0;
  });
  return nodes;
}

// Compares the ids inside the files, so it reads the whole store for one node. Without a match,
// the caller's node is unchanged.
bool load_device_node(const std::string &instance_id, device_node_s &node) {
  // File names keep the case they were saved with; the platform compares ids without case.
  for (auto &candidate : load_device_nodes()) {
    if (strcasecmp(candidate.instance_id.c_str(), instance_id.c_str()) == 0) {
      node = std::move(candidate);
      return true;
    }
  }
  return false;
}

bool save_device_node(const device_node_s &node) {
  if (node.instance_id.empty()) return false;
  std::string folder = device_nodes_folder();
  device_node_s existing;
  // Saving "usb\x" over a stored "USB\x" would leave two files for one id, so the file under the
  // old spelling goes first.
  if (load_device_node(node.instance_id, existing) && existing.instance_id != node.instance_id) {
    unlink((folder + "/" + file_name_of(existing.instance_id)).c_str());
  }
  // The keys mirror parse_node, and list order is kept because driver matching tries the ids in
  // that order. Empty texts are omitted and read back as empty.
  std::ostringstream out;
  out << "instance_id=" << node.instance_id << "\n";
  if (!node.parent.empty()) out << "parent=" << node.parent << "\n";
  for (auto &id : node.hardware_ids) out << "hardware_id=" << id << "\n";
  for (auto &id : node.compatible_ids) out << "compatible_id=" << id << "\n";
  if (!node.class_name.empty()) out << "class=" << node.class_name << "\n";
  if (!node.class_guid.empty()) out << "class_guid=" << node.class_guid << "\n";
  if (!node.description.empty()) out << "description=" << node.description << "\n";
  if (!node.friendly_name.empty()) out << "friendly_name=" << node.friendly_name << "\n";
  out << "address=" << node.address << "\n";
  out << "present=" << (node.present ? 1 : 0) << "\n";
  if (!node.service.empty()) out << "service=" << node.service << "\n";
  if (!node.driver.empty()) out << "driver=" << node.driver << "\n";
  for (auto &item : node.interfaces) {
    out << "interface=" << guid_to_text(item.interface_class) << " " << item.path << "\n";
  }
  // The temporary file sits in the same folder so that rename can replace the target in one step:
  // a reader sees the old file or the new one, not half of either.
  std::string target = folder + "/" + file_name_of(node.instance_id);
  std::string temporary = target + ".tmp" + std::to_string(getpid());
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << out.str();
    // Flushing here brings a write error to light before the rename could replace a good file.
    if (!file.flush()) return false;
  }
  return rename(temporary.c_str(), target.c_str()) == 0;
}

bool remove_device_node(const std::string &instance_id) {
  device_node_s existing;
  if (!load_device_node(instance_id, existing)) return false;
  return unlink((device_nodes_folder() + "/" + file_name_of(existing.instance_id)).c_str()) == 0;
}

}  // namespace compat
