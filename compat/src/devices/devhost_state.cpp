// The device host's published state: a line-oriented text, one "key value" per line, one block
// per device. The host writes it whole into a new file and renames it over the old one, so a
// reader sees either the old or the new set of devices, never half of one.
#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/guid_text.h>
#include <compat/processes.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace compat::devhost {

namespace {

constexpr const char *magic = "devhost-state 1";

const char *node_name(topology_node_e node) {
  switch (node) {
    case topology_node_e::camera_terminal: return "camera_terminal";
    case topology_node_e::processing_unit: return "processing_unit";
    case topology_node_e::extension_unit: return "extension_unit";
    case topology_node_e::selector_unit: return "selector_unit";
  }
  return "camera_terminal";
}

std::optional<topology_node_e> node_from_name(const std::string &name) {
  for (auto node : {topology_node_e::camera_terminal, topology_node_e::processing_unit, topology_node_e::extension_unit,
                    topology_node_e::selector_unit}) {
    if (name == node_name(node)) return node;
  }
  return std::nullopt;
}

// Values are single lines: a line break inside one would end the record.
std::string one_line(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string hex_bytes(const std::vector<uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out.empty() ? "-" : out;
}

std::optional<std::vector<uint8_t>> bytes_from_hex(const std::string &text) {
  std::vector<uint8_t> out;
  if (text == "-") return out;
  if (text.size() % 2) return std::nullopt;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

template <typename T>
bool number(const std::string &text, T &value, int base = 10) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

bool parse_camera_line(camera_s &camera, const std::string &key, const std::string &value) {
  if (key == "name")
    camera.name = value;
  else if (key == "path")
    camera.path = value;
  else if (key == "serial")
    camera.serial = value;
  else if (key == "source_format")
    camera.source_format = value;
  else if (key == "source")
    camera.source = value;
  else if (key == "plug")
    return number(value, camera.plug);
  else if (key == "usb") {
    auto w = words(value);
    return w.size() == 2 && number(w[0], camera.vid, 16) && number(w[1], camera.pid, 16);
  } else if (key == "topology") {
    for (const std::string &word : words(value)) {
      auto node = node_from_name(word);
      if (!node) return false;
      camera.topology.push_back(*node);
    }
  } else if (key == "xu") {
    auto w = words(value);
    extension_unit_s unit;
    auto guid = w.size() == 4 ? compat::guid_from_text(w[0]) : std::nullopt;
    auto controls = w.size() == 4 ? bytes_from_hex(w[3]) : std::nullopt;
    if (!guid || !controls || !number(w[1], unit.unit_id) || !number(w[2], unit.num_controls)) return false;
    unit.guid = *guid;
    unit.controls = *controls;
    camera.extension_units.push_back(std::move(unit));
  } else if (key == "format") {
    auto w = words(value);
    video_format_s format;
    if (w.size() < 5 || (w[3] != "vi" && w[3] != "vi2")) return false;
    format.subtype = w[0];
    format.video_info2 = w[3] == "vi2";
    if (!number(w[1], format.width) || !number(w[2], format.height)) return false;
    for (size_t i = 4; i < w.size(); ++i) {
      int64_t interval = 0;
      if (!number(w[i], interval)) return false;
      format.intervals.push_back(interval);
    }
    camera.formats.push_back(std::move(format));
  }
  return true;  // keys this reader does not know belong to later extensions
}

bool parse_microphone_line(microphone_s &microphone, const std::string &key, const std::string &value) {
  if (key == "name")
    microphone.name = value;
  else if (key == "path")
    microphone.path = value;
  else if (key == "audio") {
    auto w = words(value);
    audio_format_s format;
    if (w.size() != 3 || !number(w[0], format.channels) || !number(w[1], format.sample_rate) ||
        !number(w[2], format.bits))
      return false;
    microphone.formats.push_back(format);
  }
  return true;
}

}  // namespace

std::string folder() { return std::string(compat_root()) + "/devhost"; }
std::string state_path() { return folder() + "/state"; }
std::string socket_path() { return folder() + "/host.sock"; }

std::string format_state(const state_s &state) {
  std::ostringstream out;
  out << magic << "\n";
  out << "generation " << state.generation << "\n";
  out << "host_pid " << state.host_pid << "\n";
  out << "host_start " << state.host_start << "\n";
  for (const camera_s &camera : state.cameras) {
    out << "camera\n";
    out << "name " << one_line(camera.name) << "\n";
    out << "path " << one_line(camera.path) << "\n";
    out << "serial " << one_line(camera.serial) << "\n";
    char usb[16];
    snprintf(usb, sizeof usb, "%04x %04x", camera.vid, camera.pid);
    out << "usb " << usb << "\n";
    out << "source_format " << one_line(camera.source_format) << "\n";
    out << "source " << one_line(camera.source) << "\n";
    out << "plug " << camera.plug << "\n";
    out << "topology";
    for (topology_node_e node : camera.topology) out << " " << node_name(node);
    out << "\n";
    for (const extension_unit_s &unit : camera.extension_units) {
      out << "xu " << compat::guid_to_text(unit.guid) << " " << unit.unit_id << " " << unit.num_controls << " "
          << hex_bytes(unit.controls) << "\n";
    }
    for (const video_format_s &format : camera.formats) {
      out << "format " << format.subtype << " " << format.width << " " << format.height << " "
          << (format.video_info2 ? "vi2" : "vi");
      for (int64_t interval : format.intervals) out << " " << interval;
      out << "\n";
    }
    out << "end\n";
  }
  for (const microphone_s &microphone : state.microphones) {
    out << "microphone\n";
    out << "name " << one_line(microphone.name) << "\n";
    out << "path " << one_line(microphone.path) << "\n";
    for (const audio_format_s &format : microphone.formats)
      out << "audio " << format.channels << " " << format.sample_rate << " " << format.bits << "\n";
    out << "end\n";
  }
  return out.str();
}

std::optional<state_s> parse_state(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != magic) return std::nullopt;
  state_s state;
  enum class block { none, camera, microphone } current = block::none;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (current == block::none) {
      if (key == "camera") {
        state.cameras.emplace_back();
        current = block::camera;
      } else if (key == "microphone") {
        state.microphones.emplace_back();
        current = block::microphone;
      } else if (key == "generation") {
        if (!number(value, state.generation)) return std::nullopt;
      } else if (key == "host_pid") {
        if (!number(value, state.host_pid)) return std::nullopt;
      } else if (key == "host_start") {
        if (!number(value, state.host_start)) return std::nullopt;
      }
      continue;
    }
    if (key == "end") {
      current = block::none;
      continue;
    }
    bool ok = current == block::camera ? parse_camera_line(state.cameras.back(), key, value)
                                       : parse_microphone_line(state.microphones.back(), key, value);
    if (!ok) return std::nullopt;
  }
  if (current != block::none) return std::nullopt;  // cut short
  return state;
}

bool publish_state(const state_s &state) {
  std::string target = state_path();
  std::string temporary = target + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    state_s named = state;
    if (named.host_start == 0 && named.host_pid > 0)
      named.host_start = compat_process_start_time(static_cast<DWORD>(named.host_pid));
    out << format_state(named);
    if (!out.flush()) return false;
  }
  return rename(temporary.c_str(), target.c_str()) == 0;
}

std::optional<state_s> read_state() {
  std::ifstream in(state_path(), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto state = parse_state(text.str());
  if (!state || state->host_pid <= 0) return std::nullopt;
  // A host that died (or is ending) without removing its state serves nothing, nor does a later
  // process that got its pid.
  DWORD pid = static_cast<DWORD>(state->host_pid);
  bool running =
      state->host_start ? compat_process_running(pid, state->host_start) != 0 : compat_process_start_time(pid) != 0;
  if (!running) return std::nullopt;
  return state;
}

std::optional<GUID> interface_class_of_path(const std::string &path) {
  size_t close = path.rfind('}');
  if (close == std::string::npos) return std::nullopt;
  size_t open = path.rfind('{', close);
  if (open == std::string::npos) return std::nullopt;
  return compat::guid_from_text(std::string_view(path).substr(open, close - open + 1));
}

}  // namespace compat::devhost
