// Scenario files, read with cJSON.
#include "devhost/scenario.h"

#include "devhost/json_fields.h"

#include <compat/guid_text.h>

#include <cJSON.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace devhost {

namespace {

using compat::devhost::camera_s;
using compat::devhost::microphone_s;
using compat::devhost::topology_node_e;

using json_ptr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;
using kind = json_kind_e;

std::string text_of(const cJSON *object, const char *key, const std::string &fallback = {}) {
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsString(item) && item->valuestring ? std::string(item->valuestring) : fallback;
}

bool int_of(const cJSON *object, const char *key, int &value) {
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (!cJSON_IsNumber(item)) return false;
  value = item->valueint;
  return true;
}

bool present_of(const cJSON *object) {
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, "present");
  return !cJSON_IsBool(item) || cJSON_IsTrue(item);
}

bool hex_id(const cJSON *object, const char *key, uint16_t &value) {
  std::string text = text_of(object, key);
  if (text.empty() || text.size() > 4) return false;
  unsigned parsed = 0;
  for (char c : text) {
    int digit = isdigit(static_cast<unsigned char>(c))     ? c - '0'
                : (tolower(c) >= 'a' && tolower(c) <= 'f') ? tolower(c) - 'a' + 10
                                                           : -1;
    if (digit < 0) return false;
    parsed = parsed * 16 + static_cast<unsigned>(digit);
  }
  value = static_cast<uint16_t>(parsed);
  return true;
}

bool hex_bytes(const std::string &text, std::vector<uint8_t> &out) {
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char *end = nullptr;
    unsigned long value = strtoul(pair, &end, 16);
    if (*end) return false;
    out.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// A USB camera's capture interface, as the platform names it.
std::string default_camera_path(const camera_s &camera) {
  uint32_t instance = 0x811C9DC5u;
  for (char c : camera.serial + camera.name) instance = (instance ^ static_cast<uint8_t>(c)) * 16777619u;
  char path[160];
  snprintf(path, sizeof path,
           "\\\\?\\usb#vid_%04x&pid_%04x&mi_00#7&%08x&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
           camera.vid, camera.pid, instance);
  return path;
}

std::string default_source(const camera_s &camera, std::string &format) {
  int width = 1280, height = 720, fps = 30;
  if (!camera.formats.empty()) {
    width = camera.formats.front().width;
    height = camera.formats.front().height;
    int64_t interval = camera.formats.front().intervals.empty() ? 0 : camera.formats.front().intervals.front();
    if (interval > 0) fps = static_cast<int>((interval / 2 + 10000000) / interval);
  }
  format = "lavfi";
  char graph[200];
  snprintf(graph, sizeof graph, "testsrc2=size=%dx%d:rate=%d[out0];sine=frequency=440:sample_rate=48000[out1]", width,
           height, fps);
  return graph;
}

bool parse_topology(const cJSON *list, camera_s &camera, std::string &error) {
  const cJSON *item = nullptr;
  cJSON_ArrayForEach(item, list) {
    std::string name = cJSON_IsString(item) ? item->valuestring : "";
    if (name == "camera_terminal")
      camera.topology.push_back(topology_node_e::camera_terminal);
    else if (name == "processing_unit")
      camera.topology.push_back(topology_node_e::processing_unit);
    else if (name == "extension_unit")
      camera.topology.push_back(topology_node_e::extension_unit);
    else if (name == "selector_unit")
      camera.topology.push_back(topology_node_e::selector_unit);
    else {
      error = "camera \"" + camera.name + "\": unknown topology node \"" + name + "\"";
      return false;
    }
  }
  return true;
}

bool parse_formats(const cJSON *list, camera_s &camera, std::string &error) {
  const cJSON *item = nullptr;
  cJSON_ArrayForEach(item, list) {
    if (!check_fields(item,
                      {{"subtype", kind::text},
                       {"format_block", kind::text},
                       {"width", kind::number},
                       {"height", kind::number},
                       {"fps", kind::list, kind::number},
                       {"intervals", kind::list, kind::number}},
                      "camera \"" + camera.name + "\": a format", error))
      return false;
    compat::devhost::video_format_s format;
    format.subtype = text_of(item, "subtype");
    format.video_info2 = text_of(item, "format_block", "VideoInfo") == "VideoInfo2";
    const cJSON *fps = cJSON_GetObjectItemCaseSensitive(item, "fps");
    const cJSON *intervals = cJSON_GetObjectItemCaseSensitive(item, "intervals");
    const cJSON *value = nullptr;
    cJSON_ArrayForEach(value, fps) {
      if (cJSON_IsNumber(value) && value->valueint > 0) format.intervals.push_back(interval_of_fps(value->valueint));
    }
    cJSON_ArrayForEach(value, intervals) {
      if (cJSON_IsNumber(value) && value->valuedouble > 0)
        format.intervals.push_back(static_cast<int64_t>(value->valuedouble));
    }
    if (format.subtype.size() != 4 || !int_of(item, "width", format.width) || !int_of(item, "height", format.height) ||
        format.width <= 0 || format.height <= 0 || format.intervals.empty()) {
      error =
          "camera \"" + camera.name + "\": a format needs a four-letter subtype, width, height and fps or intervals";
      return false;
    }
    camera.formats.push_back(std::move(format));
  }
  return true;
}

bool parse_camera(const cJSON *item, int index, served_s<camera_s> &served, std::string &error) {
  camera_s &camera = served.device;
  if (!check_fields(item, {{"name", kind::text}}, "\"cameras\"[" + std::to_string(index) + "]", error)) return false;
  camera.name = text_of(item, "name");
  if (camera.name.empty()) {
    error = "a camera without a name";
    return false;
  }
  if (!check_fields(item,
                    {{"vid", kind::text},
                     {"pid", kind::text},
                     {"serial", kind::text},
                     {"path", kind::text},
                     {"present", kind::boolean},
                     {"source", kind::object},
                     {"topology", kind::list, kind::text},
                     {"extension_units", kind::list, kind::object},
                     {"formats", kind::list, kind::object},
                     {"storage", kind::object}},
                    "camera \"" + camera.name + "\"", error))
    return false;
  if (!hex_id(item, "vid", camera.vid) || !hex_id(item, "pid", camera.pid)) {
    error = "camera \"" + camera.name + "\": vid and pid must be hexadecimal texts";
    return false;
  }
  camera.serial = text_of(item, "serial");
  served.present = present_of(item);

  const cJSON *unit = nullptr;
  cJSON_ArrayForEach(unit, cJSON_GetObjectItemCaseSensitive(item, "extension_units")) {
    if (!check_fields(
            unit,
            {{"guid", kind::text}, {"unit_id", kind::number}, {"num_controls", kind::number}, {"controls", kind::text}},
            "camera \"" + camera.name + "\": an extension unit", error))
      return false;
    compat::devhost::extension_unit_s xu;
    auto guid = compat::guid_from_text(text_of(unit, "guid"));
    if (!guid || !int_of(unit, "unit_id", xu.unit_id) || !hex_bytes(text_of(unit, "controls"), xu.controls)) {
      error = "camera \"" + camera.name + "\": an extension unit needs a guid, a unit_id and hexadecimal controls";
      return false;
    }
    xu.guid = *guid;
    int_of(unit, "num_controls", xu.num_controls);
    camera.extension_units.push_back(std::move(xu));
  }

  const cJSON *topology = cJSON_GetObjectItemCaseSensitive(item, "topology");
  if (topology) {
    if (!parse_topology(topology, camera, error)) return false;
  } else {
    camera.topology = {topology_node_e::camera_terminal, topology_node_e::processing_unit};
    camera.topology.insert(camera.topology.end(), camera.extension_units.size(), topology_node_e::extension_unit);
  }
  if (!parse_formats(cJSON_GetObjectItemCaseSensitive(item, "formats"), camera, error)) return false;

  camera.path = text_of(item, "path");
  if (camera.path.empty()) camera.path = default_camera_path(camera);
  const cJSON *source = cJSON_GetObjectItemCaseSensitive(item, "source");
  if (!check_fields(source, {{"file", kind::text}, {"format", kind::text}, {"input", kind::text}},
                    "camera \"" + camera.name + "\": the source", error))
    return false;
  if (source && !text_of(source, "file").empty()) {
    camera.source = text_of(source, "file");
  } else if (source && !text_of(source, "input").empty()) {
    camera.source_format = text_of(source, "format", "lavfi");
    camera.source = text_of(source, "input");
  } else {
    camera.source = default_source(camera, camera.source_format);
  }
  return true;
}

// A camera's "storage" object, when it has one: one letter D to Y that no other camera shows.
bool parse_storage(const cJSON *item, const camera_s &camera, scenario_s &scenario, std::string &error) {
  const cJSON *storage = cJSON_GetObjectItemCaseSensitive(item, "storage");
  if (!storage) return true;
  if (!check_fields(storage, {{"letter", kind::text}, {"version", kind::text}},
                    "camera \"" + camera.name + "\": the storage", error))
    return false;
  const std::string letter = text_of(storage, "letter");
  const char upper = letter.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))) : 0;
  if (upper < 'D' || upper > 'Y') {
    error = "camera \"" + camera.name + "\": a storage needs a drive letter from D to Y";
    return false;
  }
  for (const auto &other : scenario.storages) {
    if (other.letter == upper) {
      error = "camera \"" + camera.name + "\": drive " + letter + ": belongs to another camera";
      return false;
    }
  }
  scenario.storages.push_back({camera.path, upper, text_of(storage, "version", "V1.0.0")});
  return true;
}

bool parse_microphone(const cJSON *item, int index, served_s<microphone_s> &served, std::string &error) {
  microphone_s &microphone = served.device;
  if (!check_fields(item, {{"name", kind::text}}, "\"microphones\"[" + std::to_string(index) + "]", error))
    return false;
  microphone.name = text_of(item, "name");
  if (microphone.name.empty()) {
    error = "a microphone without a name";
    return false;
  }
  if (!check_fields(item, {{"path", kind::text}, {"present", kind::boolean}, {"formats", kind::list, kind::object}},
                    "microphone \"" + microphone.name + "\"", error))
    return false;
  microphone.path = text_of(item, "path");
  served.present = present_of(item);
  const cJSON *format = nullptr;
  cJSON_ArrayForEach(format, cJSON_GetObjectItemCaseSensitive(item, "formats")) {
    if (!check_fields(format, {{"channels", kind::number}, {"rate", kind::number}, {"bits", kind::number}},
                      "microphone \"" + microphone.name + "\": a format", error))
      return false;
    compat::devhost::audio_format_s audio;
    if (!int_of(format, "channels", audio.channels) || !int_of(format, "rate", audio.sample_rate) ||
        !int_of(format, "bits", audio.bits)) {
      error = "microphone \"" + microphone.name + "\": a format needs channels, rate and bits";
      return false;
    }
    microphone.formats.push_back(audio);
  }
  if (microphone.formats.empty()) microphone.formats.push_back({2, 48000, 16});
  return true;
}

}  // namespace

int64_t interval_of_fps(int fps) { return fps > 0 ? 10000000 / fps : 0; }

bool parse_scenario(const std::string &text, scenario_s &scenario, std::string &error) {
  json_ptr root(cJSON_Parse(text.c_str()), &cJSON_Delete);
  if (!root || !cJSON_IsObject(root.get())) {
    error = "not a JSON object";
    return false;
  }
  scenario = {};
  if (!check_fields(root.get(), {{"cameras", kind::list, kind::object}, {"microphones", kind::list, kind::object}}, "",
                    error))
    return false;
  const cJSON *item = nullptr;
  int index = 0;
  cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "cameras")) {
    served_s<camera_s> camera;
    if (!parse_camera(item, index++, camera, error)) return false;
    if (!parse_storage(item, camera.device, scenario, error)) return false;
    scenario.cameras.push_back(std::move(camera));
  }
  index = 0;
  cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "microphones")) {
    served_s<microphone_s> microphone;
    if (!parse_microphone(item, index++, microphone, error)) return false;
    scenario.microphones.push_back(std::move(microphone));
  }
  return true;
}

bool load_scenario(const std::string &file, scenario_s &scenario, std::string &error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (!parse_scenario(text.str(), scenario, error)) {
    error = file + ": " + error;
    return false;
  }
  return true;
}

}  // namespace devhost
