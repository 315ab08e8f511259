// The storage programs a simulated burn-mode device pretends to run: a test program starts, at
// the address that is run, with a zero-terminated tag
//
//   "VELKSIM storage ACTION at=ADDR magic=N"
//
// ACTION "scan" reports the storage, "format" erases it and reports it again, "spnd_cap" reports
// the SPI-NAND's NFTL area. The report is the main-stage run flag written at ADDR (32 bytes,
// little-endian): {magic, u16 1 (reported), u16 1 (finished), u32 storage type, u32 capacity,
// u32 id0, u32 id1, u32 sector size, u8 parameter version, 0...}. The capacity counts 512-byte
// sectors after a scan or a format and page-sized sectors after "spnd_cap"; the sector size is
// the page size for "spnd_cap" and 512 otherwise.
#pragma once

#include "burndev/burn_storage.h"
#include "burndev/burn_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace burndev {

inline constexpr char storage_program_prefix[] = "VELKSIM storage ";

struct storage_program_s {
  enum class action_e { scan, format, spnd_cap } action = action_e::scan;
  std::uint32_t at = 0;
  std::uint32_t magic = 0;
};

// The tag text (without its terminating zero).
std::string storage_program_text(const storage_program_s &program);
bool parse_storage_program(const std::string &text, storage_program_s &program);
// The storage program at an address of memory, when one is there.
bool read_storage_program(const byte_store &memory, std::uint32_t address, storage_program_s &program);
// The 32-byte report the program leaves for the storage as configured.
std::vector<std::uint8_t> storage_program_report(const storage_program_s &program, const storage_config_s &config);

}  // namespace burndev
