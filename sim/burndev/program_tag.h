// What the simulated device does when it is told to run an address. It cannot execute the
// programs a package carries; instead a test program starts, at the address that is run, with a
// tag: a zero-terminated text naming the behaviour the device performs in its place.
//
//   "VELKSIM set_flag at=ADDR data=HEX [delay_ms=N] [arg=N] [records=ADDR:NAME,NAME...] [image=ADDR]"
//       writes the bytes `data` (hexadecimal text) to memory at `at` once `delay_ms` of the
//       device's clock have passed since the run. Conditions, each checked at the run: `arg`
//       the run argument; `records` the parameter records lying at ADDR in that order (16-byte
//       header {name[12], u16 padded length, u16 count}, then the values); `image` a legacy boot
//       image at ADDR whose header and data CRC-32s hold. A condition that fails writes nothing.
//   "VELKSIM start_main [arg=N]"
//       starts the main program: after its next disconnect the device comes back in its main
//       stage.
//   "VELKSIM option name=NAME [arg=N]"
//       a device option program (burndev/burn_options.h): "efuse" opens the security store,
//       "reset" and "power_off" end the device's work, other names are storage drivers.
// An address without a tag, or with a tag the device does not understand, does nothing.
#pragma once

#include "burndev/burn_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace burndev {

inline constexpr char program_tag_prefix[] = "VELKSIM ";
inline constexpr std::size_t program_tag_max = 256;  // including the terminating zero

struct program_tag_s {
  enum class behaviour_e { set_flag, start_main, option } behaviour = behaviour_e::set_flag;
  std::uint32_t at = 0;
  std::vector<std::uint8_t> data;
  std::uint64_t delay_ms = 0;
  bool has_arg = false;
  std::uint32_t arg = 0;
  bool has_records = false;
  std::uint32_t records_at = 0;
  std::vector<std::string> record_names;
  bool has_image = false;
  std::uint32_t image_at = 0;
  std::string option_name;  // option: the program's name
};

// The tag's text (without the terminating zero).
std::string program_tag_text(const program_tag_s &tag);
// A tag text read back; false with a reason when it is not one the device understands.
bool parse_program_tag(const std::string &text, program_tag_s &tag, std::string &error);
// The tag at an address of memory, when one is there.
bool read_program_tag(const byte_store &memory, std::uint32_t address, program_tag_s &tag);

// The loader's run flag as a set_flag tag writes it: {magic, 1} (little-endian words).
std::vector<std::uint8_t> run_flag_bytes(std::uint32_t magic, std::uint32_t flag = 1);

// One parameter record as it lies in memory.
struct parameter_record_s {
  std::string name;
  std::vector<std::uint32_t> values;
};
// The records lying back to back from address, up to `limit` bytes; it stops at the first header
// whose name is empty or not terminated or whose lengths do not agree.
std::vector<parameter_record_s> read_parameter_records(const byte_store &memory, std::uint32_t address,
                                                       std::uint32_t limit = 8192);

// True when a legacy boot image lies at address: the 64-byte big-endian header's CRC-32 (byte 4,
// computed with that field zero) and the data's (byte 24, over the size at byte 12) both hold.
bool legacy_image_valid(const byte_store &memory, std::uint32_t address);

}  // namespace burndev
