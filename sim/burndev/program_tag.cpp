/*
 * Converts program tags between text and program_tag_s, and looks in a device's memory for the
 * things a tag's conditions speak of. A tag is read from memory as a fixed block, cut at its zero
 * and handed to the text parser, which accepts it only if each word is understood. Parameter
 * records and legacy images are decoded straight from the byte store, with lengths checked before
 * the bytes they describe are read. Nothing here writes to memory or performs a behaviour.
 */
#include "burndev/program_tag.h"

#include "burndev/le_bytes.h"

#include <zlib.h>

#include <charconv>
#include <cstring>
#include <map>
#include <sstream>

namespace burndev {

namespace {

// Accepts decimal or 0x-prefixed text. The prefix is cut off first because from_chars does not
// take one, and the text must be used up to its end: "12x" fails although value has by then become
// 12, and "0x" fails for want of digits.
template <typename T>
bool number(const std::string &text, T &value) {
  int base = 10;
  std::string digits = text;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
    base = 16;
    digits = digits.substr(2);
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
}

std::string hex_of(const std::vector<std::uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Two digits make one byte, so "01ff" gives 0x01, 0xFF. An odd length or empty text fails at once
// with out untouched; a bad digit fails later, with the bytes before it already in out.
bool bytes_of_hex(const std::string &text, std::vector<std::uint8_t> &out) {
  if (text.empty() || text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t b = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    out.push_back(b);
  }
  return true;
}

std::string hex32(std::uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::uint32_t big32(const std::uint8_t *p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// Writes the words in the form parse_program_tag reads. Names go in as they are, so they must hold
// no space, and record names no comma either, or the parser would split them.
std::string program_tag_text(const program_tag_s &tag) {
  std::string text = program_tag_prefix;
  if (tag.behaviour == program_tag_s::behaviour_e::start_main) {
    text += "start_main";
  } else if (tag.behaviour == program_tag_s::behaviour_e::option) {
    text += "option name=" + tag.option_name;
  } else {
    text += "set_flag at=" + hex32(tag.at) + " data=" + hex_of(tag.data);
    // A zero delay is left out because the parser starts from zero anyway. The run argument has
    // its own flag instead, so that "arg=0" stays different from no condition.
    if (tag.delay_ms) text += " delay_ms=" + std::to_string(tag.delay_ms);
  }
  if (tag.has_arg) text += " arg=" + std::to_string(tag.arg);
  if (tag.has_records) {
    text += " records=" + hex32(tag.records_at) + ":";
    for (size_t i = 0; i < tag.record_names.size(); ++i) text += (i ? "," : "") + tag.record_names[i];
  }
  if (tag.has_image) text += " image=" + hex32(tag.image_at);
  return text;
}

bool parse_program_tag(const std::string &text, program_tag_s &tag, std::string &error) {
  // Starting from a fresh tag keeps fields of an earlier parse from leaking in. After a failure
  // the tag may hold the words read before the bad one, so its content counts only when the result
  // is true.
  tag = program_tag_s{};
  if (text.rfind(program_tag_prefix, 0) != 0) {
    error = "no tag prefix";
    return false;
  }
  std::istringstream in(text.substr(strlen(program_tag_prefix)));
  std::string behaviour;
  in >> behaviour;
  if (behaviour == "set_flag")
    tag.behaviour = program_tag_s::behaviour_e::set_flag;
  else if (behaviour == "start_main")
    tag.behaviour = program_tag_s::behaviour_e::start_main;
  else if (behaviour == "option")
    tag.behaviour = program_tag_s::behaviour_e::option;
  else {
    error = "unknown behaviour \"" + behaviour + "\"";
    return false;
  }
  bool has_at = false;
  for (std::string word; in >> word;) {
    size_t equals = word.find('=');
    if (equals == std::string::npos) {
      error = "\"" + word + "\" is not key=value";
      return false;
    }
    const std::string key = word.substr(0, equals), value = word.substr(equals + 1);
    bool ok = false;
    if (key == "at") {
      // The presence flag follows the parse result, since an address of 0 is valid and could not
      // be told from a missing one.
      ok = has_at = number(value, tag.at);
    } else if (key == "data") {
      ok = bytes_of_hex(value, tag.data);
    } else if (key == "delay_ms") {
      ok = number(value, tag.delay_ms);
    } else if (key == "arg") {
      ok = tag.has_arg = number(value, tag.arg);
    } else if (key == "image") {
      ok = tag.has_image = number(value, tag.image_at);
    } else if (key == "name") {
      ok = !value.empty() && value.size() < 32;
      tag.option_name = value;
    } else if (key == "records") {
      size_t colon = value.find(':');
      ok = colon != std::string::npos && number(value.substr(0, colon), tag.records_at);
      std::istringstream names(colon == std::string::npos ? "" : value.substr(colon + 1));
      for (std::string name; ok && std::getline(names, name, ',');) {
        // The name field of a record in memory has 12 bytes including its zero, so a name of 12 or
        // more characters could never match one.
        ok = !name.empty() && name.size() < 12;
        tag.record_names.push_back(name);
      }
      ok = ok && !tag.record_names.empty();
      tag.has_records = ok;
    }
    if (!ok) {
      error = "bad option \"" + word + "\"";
      return false;
    }
  }
  if (tag.behaviour == program_tag_s::behaviour_e::set_flag && (!has_at || tag.data.empty())) {
    error = "set_flag needs at= and data=";
    return false;
  }
  if (tag.behaviour == program_tag_s::behaviour_e::option && tag.option_name.empty()) {
    error = "option needs name=";
    return false;
  }
  return true;
}

bool read_program_tag(const byte_store &memory, std::uint32_t address, program_tag_s &tag) {
  char text[program_tag_max];
  // The full 256 bytes are read whatever the tag's length, so an address closer than that to the
  // end of the memory yields no tag.
  if (!memory.read(address, reinterpret_cast<std::uint8_t *>(text), sizeof text)) return false;
  const void *end = memchr(text, '\0', sizeof text);
  if (!end) return false;
  std::string error;
  return parse_program_tag(std::string(text, static_cast<const char *>(end) - text), tag, error);
}

std::vector<std::uint8_t> run_flag_bytes(std::uint32_t magic, std::uint32_t flag) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t word : {magic, flag})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  return out;
}

// Collects records until one does not fit or make sense and returns those before it; a bad header
// is the normal end of the list, not an error. The offset moves by 16 plus the padded length.
std::vector<parameter_record_s> read_parameter_records(const byte_store &memory, std::uint32_t address,
                                                       std::uint32_t limit) {
  std::vector<parameter_record_s> records;
  std::uint32_t offset = 0;
  while (offset + 16 <= limit) {
    std::uint8_t header[16];
    if (!memory.read(static_cast<std::uint64_t>(address) + offset, header, sizeof header)) break;
    const void *end = memchr(header, '\0', 12);
    const std::uint16_t padded = le::u16(header + 12);
    const std::uint16_t count = le::u16(header + 14);
    // The padded length must be a multiple of 16, hold the values and stay within the limit. Three
    // values need 12 bytes, so a padded length of 16 passes and the next header lies 32 bytes on;
    // five values need 20, so 16 would end the list.
    if (!end || end == header || padded % 16 || padded < count * 4u || offset + 16u + padded > limit) break;
    parameter_record_s record;
    record.name.assign(reinterpret_cast<const char *>(header), static_cast<const std::uint8_t *>(end) - header);
    std::vector<std::uint8_t> values(count * 4u);
    if (!memory.read(static_cast<std::uint64_t>(address) + offset + 16, values.data(), values.size())) break;
    for (std::uint16_t i = 0; i < count; ++i) record.values.push_back(le::u32(values.data() + 4 * i));
    records.push_back(std::move(record));
    offset += 16u + padded;
  }
  return records;
}

bool legacy_image_valid(const byte_store &memory, std::uint32_t address) {
  std::uint8_t header[64];
  if (!memory.read(address, header, sizeof header)) return false;
  const std::uint32_t header_crc = big32(header + 4), size = big32(header + 12), data_crc = big32(header + 24);
  // The stored checksum is taken out before this, because the CRC is computed with its own field
  // zero.
  memset(header + 4, 0, 4);
  if (crc32(0L, header, sizeof header) != header_crc) return false;
  // The size comes from the image itself, so it is bounded to 64 MiB before a buffer of that size
  // is allocated.
  if (size > (64u << 20)) return false;
  std::vector<std::uint8_t> data(size);
  if (!memory.read(static_cast<std::uint64_t>(address) + 64, data.data(), data.size())) return false;
  return crc32(0L, data.data(), static_cast<uInt>(data.size())) == data_crc;
}

}  // namespace burndev
