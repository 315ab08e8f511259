// Partition images and storage descriptions for the burn engine's item writers: Android sparse
// images made by hand (also malformed ones, chunk by chunk), a FAT16 image head for partitions
// with the FAT flag, the "SYS" boot-stage placement record, the SPI-NAND chip library with its
// chip records and the "SPND" NFTL parameter record. Sparse images of real file systems come from
// img2simg; these makers cover what it never writes.
#pragma once

#include "engine_items.h"
#include "pkgtool_lib.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pkgtool {

// One sparse chunk as written: type, blocks of the expanded image and the bytes after the 12-byte
// chunk header (raw: blocks x block size; fill and CRC: 4 bytes). total_size 0: 12 + data size.
struct sparse_chunk {
    uint16_t type = 0xCAC1;
    uint32_t blocks = 0;
    bytes data;
    uint32_t total_size = 0;
};
constexpr uint16_t sparse_raw = 0xCAC1, sparse_fill = 0xCAC2, sparse_dont_care = 0xCAC3, sparse_crc = 0xCAC4;

// An image of the chunks as given; total_blocks 0: the chunks' sum.
bytes sparse_image_of(uint32_t block_size, const std::vector<sparse_chunk> &chunks, uint32_t total_blocks = 0);
// raw (a whole number of blocks) as a sparse image: blocks of one repeated word become fill
// chunks (zero blocks don't-care chunks), runs of other blocks raw chunks.
bytes sparse_image(const bytes &raw, uint32_t block_size);
// The expanded image of a sparse image (don't-care blocks as zeros); false for a malformed one.
bool sparse_expand(const bytes &image, bytes &raw, std::string *error);

// An empty FAT file system of size bytes (at least 4096) in sectors of sector_size bytes: boot
// sector with its parameter block, two FATs and a root folder; FAT16 when it has the clusters
// for it, else FAT12.
bytes fat_image(uint32_t size, uint32_t sector_size = 512);

// "SYS": ten placement words per storage group (SPI-NAND, SPI-NOR, MMC, NAND), each {GPT start,
// GPT length, prevoke start, step, copies, tailgon start, alignment step, copies, 0, 0}.
struct boot_layout {
    uint32_t gpt_start = 0, gpt_len = 0;
    uint32_t prevoke_start = 0, prevoke_step = 0, prevoke_copies = 0;
    uint32_t tailgon_start = 0, tailgon_align = 0, tailgon_copies = 0;
};
param_section sys_section(const boot_layout &spi_nand, const boot_layout &spi_nor, const boot_layout &mmc,
                          const boot_layout &nand = {});

// One 1024-byte record of the SPI-NAND chip library: name, ids, spare and page size; the other
// chip words a pattern of their index.
bytes spnd_chip_record(const std::string &name, uint32_t id, uint32_t ext_id, uint32_t oob_size, uint32_t page_size);
// "spnd_lib_item": the records back to back.
item_spec spnd_lib_item(const std::vector<bytes> &records);
// "SPND": the NFTL parameters, the first value the parameter version.
param_section spnd_section(const std::vector<uint32_t> &values);

}  // namespace pkgtool
