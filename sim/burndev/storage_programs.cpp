/*
 * Writes and parses the tags of the storage programs and builds the report such a program leaves
 * behind. A tag is read from memory, checked for its prefix and parsed into an action, an address
 * and a magic number; the report is then computed from the action and the storage configuration
 * alone. Erasing for a format and placing the report at its address are left to the caller.
 */
#include "burndev/storage_programs.h"

#include <charconv>
#include <cstring>
#include <sstream>

namespace burndev {

namespace {

constexpr std::size_t tag_max = 256;

// Only a lower-case 0x selects base 16 here. Trailing characters, an empty text or a number beyond
// 32 bits make it fail.
bool number(const std::string &text, std::uint32_t &value) {
  int base = 10;
  std::string digits = text;
  if (text.rfind("0x", 0) == 0) {
    base = 16;
    digits = text.substr(2);
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
}

void put32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

const char *action_name(storage_program_s::action_e action) {
  switch (action) {
    case storage_program_s::action_e::format: return "format";
    case storage_program_s::action_e::spnd_cap: return "spnd_cap";
    default: return "scan";
  }
}

}  // namespace

std::string storage_program_text(const storage_program_s &program) {
  return std::string(storage_program_prefix) + action_name(program.action) + " at=" + std::to_string(program.at) +
         " magic=" + std::to_string(program.magic);
}

bool parse_storage_program(const std::string &text, storage_program_s &program) {
  if (text.rfind(storage_program_prefix, 0) != 0) return false;
  std::istringstream in(text.substr(strlen(storage_program_prefix)));
  std::string action;
  if (!(in >> action)) return false;
  if (action == "scan")
    program.action = storage_program_s::action_e::scan;
  else if (action == "format")
    program.action = storage_program_s::action_e::format;
  else if (action == "spnd_cap")
    program.action = storage_program_s::action_e::spnd_cap;
  else
    return false;
  bool has_at = false, has_magic = false;
  // The keys may come in either order. An unknown key or an unreadable number rejects the tag, and
  // a missing key does so at the end, though program may already be partly filled by then.
  for (std::string word; in >> word;) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = word.substr(0, equals), value = word.substr(equals + 1);
    if (key == "at")
      has_at = number(value, program.at);
    else if (key == "magic")
      has_magic = number(value, program.magic);
    else
      return false;
  }
  return has_at && has_magic;
}

bool read_storage_program(const byte_store &memory, std::uint32_t address, storage_program_s &program) {
  char text[tag_max] = {};
  // The last byte is left out of the read and stays zero from the initialisation, so the string
  // functions below find an end even if the memory holds no zero.
  if (!memory.read(address, reinterpret_cast<std::uint8_t *>(text), sizeof text - 1)) return false;
  if (strncmp(text, storage_program_prefix, strlen(storage_program_prefix)) != 0) return false;
  return parse_storage_program(std::string(text, strnlen(text, sizeof text)), program);
}

std::vector<std::uint8_t> storage_program_report(const storage_program_s &program, const storage_config_s &config) {
  std::vector<std::uint8_t> out(32, 0);
  put32(out, 0, program.magic);
  // The two 16-bit marks at offsets 4 and 6 need only their low bytes set; the high ones are zero
  // from the start.
  out[4] = 1;
  out[6] = 1;
  put32(out, 8, storage_type_of(config.kind));
  const bool cap = program.action == storage_program_s::action_e::spnd_cap;
  // The unit changes with the action. With the default configuration a scan gives 256 MiB / 512 =
  // 524288 sectors, and spnd_cap gives 64 MiB / 2048 = 32768. The page size must not be 0 for
  // spnd_cap.
  const std::uint64_t capacity = cap ? config.nftl_capacity / config.page_size : config.capacity / 512;
  put32(out, 12, static_cast<std::uint32_t>(capacity));
  put32(out, 16, config.id0);
  put32(out, 20, config.id1);
  put32(out, 24, cap ? config.page_size : 512);
  out[28] = config.spnd_ver;
  return out;
}

}  // namespace burndev
