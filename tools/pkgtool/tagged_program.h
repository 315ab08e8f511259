// Device programs for test packages. The simulated burn-mode device cannot execute what a
// package carries, so a test program begins, at the address the engine runs, with a tag: a
// zero-terminated text naming the behaviour the device performs in its place (the device's
// vocabulary is sim/burndev/program_tag.h; this writer takes the text as it is).
//   - ELF programs (32-bit, little-endian): the entry point is the tagged address and the first
//     section starts there with the tag; further sections follow as given.
//   - Plain programs that run at a fixed address: the tag at byte 0.
//   - Legacy boot images (the DRAM set-up program): a 64-byte big-endian header with the data
//     size, load address and both CRC-32s, then the data.
#pragma once

#include "pkgtool_lib.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pkgtool {

struct program_section {
    uint32_t address = 0;
    bytes data;  // empty: a section header of size 0
};

// The ELF file; the tag's section holds the tag, its terminating zero and then body.
bytes tagged_elf_program(uint32_t entry, const std::string &tag, const bytes &body = {},
                         const std::vector<program_section> &more = {});
// A plain program: the tag, its terminating zero, then body.
bytes tagged_plain_program(const std::string &tag, const bytes &body = {});
// A legacy boot image of data loaded at load_address; the name goes into the header's 32-byte
// name field (cut to 31 characters).
bytes legacy_boot_image(const bytes &data, uint32_t load_address, const std::string &name = "dram");

// The package builder's hook: a package item holding a tagged ELF program.
item_spec tagged_program_item(const std::string &name, uint32_t entry, const std::string &tag);

}  // namespace pkgtool
