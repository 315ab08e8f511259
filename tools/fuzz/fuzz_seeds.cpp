// fuzz_seeds.exe FOLDER: the seed inputs of every fuzz target, one folder per target, made with
// the package tool's makers (packages, configuration items, partition tables, programs, sparse
// and FAT images, chip libraries) and by hand where a target reads a device's replies. A target
// starts from inputs that pass its first checks, so fuzzing reaches the code behind them; the
// build replays them as tests. Each seed is a file named after what it holds.
#include <engine_items.h>
#include <pkgtool_lib.h>
#include <storage_items.h>
#include <tagged_program.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pkgtool::bytes;

// The seeds of one target: (file name, content).
using seeds = std::vector<std::pair<std::string, bytes>>;

bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }

bytes pattern(size_t n, uint32_t seed) {
  bytes out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto &b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

void put32(bytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bytes package(const pkgtool::package_spec &spec) {
  bytes out;
  std::string error;
  if (!pkgtool::build_package(spec, out, &error)) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
    std::exit(1);
  }
  return out;
}

// A 13-byte status block with its check code and status.
bytes status_block(uint32_t check_code, uint8_t status) {
  bytes out;
  put32(out, 0);
  put32(out, 0);
  put32(out, check_code);
  out.push_back(status);
  return out;
}

uint32_t word_code(const bytes &data) {
  uint32_t sum = 0;
  size_t whole = data.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4)
    sum += static_cast<uint32_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 | data[i + 3] << 24);
  for (size_t i = whole; i < data.size(); ++i) sum += data[i];
  return sum;
}

const pkgtool::imbr_table &mmc_table() {
  static const pkgtool::imbr_table table{false,
                                         {{"kernel", 2 | pkgtool::imbr_kind(1), 16384, 8192},
                                          {"rootfs", 3 | pkgtool::imbr_kind(1), 24576, 16384},
                                          {"cache", 1 | pkgtool::imbr_kind(1), 40960, 4096}}};
  return table;
}

// The package reader: packages of both codecs, with a gzip item, many items, a signature block.
seeds pkgread() {
  pkgtool::package_spec rotation;
  rotation.header_text = "seed";
  rotation.items = {pkgtool::data_item("dorvat", pattern(3000, 1)), pkgtool::data_item("param_cfg", text("{}"), 3)};
  pkgtool::package_spec substitution = rotation;
  substitution.codec = pkgtool::codec_kind::substitution;
  pkgtool::package_spec gzip;
  pkgtool::item_spec zipped = pkgtool::data_item("rootfs", bytes(20000, 0x41));
  zipped.gzip = true;
  gzip.items = {zipped};
  pkgtool::package_spec many;
  for (int i = 0; i < 20; ++i)
    many.items.push_back(pkgtool::data_item("item" + std::to_string(i), pattern(100 + i, i)));
  return {{"rotation.pkg", package(rotation)},
          {"substitution.pkg", package(substitution)},
          {"gzip_item.pkg", package(gzip)},
          {"twenty_items.pkg", package(many)}};
}

// The ELF reader: tagged programs with several sections and one of size 0.
seeds elf() {
  return {{"one_section.elf", pkgtool::tagged_elf_program(0x80100000, "VELKSIM none")},
          {"three_sections.elf", pkgtool::tagged_elf_program(0x80200000, "VELKSIM start_main", {0xAA, 0xBB},
                                                             {{0x80210000, bytes(100, 0x5A)}, {0x80220000, {}}})}};
}

// The gzip reader: a piece-size byte, then a gzip file.
seeds gzip() {
  const bytes zipped = pkgtool::gzip_compress(pattern(50000, 3));
  const bytes runs = pkgtool::gzip_compress(bytes(200000, 0x11));
  return {{"small_pieces.gz", cat({{1}, zipped})}, {"large_pieces.gz", cat({{200}, runs})}};
}

// The IMBR reader: table files of 15 and of 31 entries, UBI and NFTL partitions.
seeds imbr() {
  pkgtool::imbr_table extended{true, {}};
  for (uint32_t i = 0; i < 20; ++i)
    extended.parts.push_back({"p" + std::to_string(i), pkgtool::imbr_kind(1), 2048 + i * 64, 64});
  const pkgtool::imbr_table ubi{false,
                                {{"boot", pkgtool::imbr_kind(1), 2048, 512},
                                 {"ubi1", pkgtool::imbr_kind(3), 2560, 512},
                                 {"ubi2", pkgtool::imbr_kind(3), 3072, 512},
                                 {"nftl", pkgtool::imbr_kind(2) | 0x200, 4096, 2048}}};
  return {{"mmc.imbr", pkgtool::imbr_file(mmc_table())},
          {"extended.imbr", pkgtool::imbr_file(extended)},
          {"ubi_nftl.imbr", pkgtool::imbr_file(ubi)}};
}

// The plug configuration: the required keys, and the keys of every flow.
seeds plug_cfg() {
  pkgtool::key_values all = pkgtool::plug_cfg_required_keys();
  all.insert(all.end(), {{"imbr_dwn_addr", 0x80400000},
                         {"misc_cfg_val", 3},
                         {"dram_id_addr", 0x0800005C},
                         {"net_dram_base", 0x80000000},
                         {"net_imbr_offset", 0x400000},
                         {"spnd_lib_addr", 0x80500000},
                         {"pmc_sys_stat_addr", 0x08000100},
                         {"pmc_lock_ctl_addr", 0x08000104}});
  return {{"required.json", pkgtool::plug_cfg_item(pkgtool::plug_cfg_required_keys()).data},
          {"every_flow.json", pkgtool::plug_cfg_item(all).data}};
}

// The parameter configuration: the loader stage's records, the main stage's boot placement and
// the SPI-NAND parameters.
seeds param_cfg() {
  std::vector<uint32_t> dram(32), cpu(4);
  for (uint32_t i = 0; i < 32; ++i) dram[i] = 0xD0000000 + i;
  for (uint32_t i = 0; i < 4; ++i) cpu[i] = 0xC0000000 + i;
  pkgtool::boot_layout mmc{0, 32, 64, 1024, 2, 4096, 2048, 2};
  pkgtool::boot_layout nand{0, 32, 0, 0x100, 3, 0x400, 0x100, 2};
  return {
      {"loader.json", pkgtool::param_cfg_item({pkgtool::opt_section(0, 0, 0, 1), {"DRAM", dram}, {"CPU", cpu}}).data},
      {"main.json", pkgtool::param_cfg_item({pkgtool::opt_section(1, 0), pkgtool::sys_section(nand, {}, mmc)}).data},
      {"spi_nand.json",
       pkgtool::param_cfg_item({pkgtool::opt_section(1, 0), pkgtool::spnd_section({0, 64, 2048, 4})}).data}};
}

// The sparse writer: a piece byte and a room byte (64 MiB), then an image of every chunk kind.
seeds sparse() {
  const bytes image = pkgtool::sparse_image_of(4096, {{pkgtool::sparse_raw, 2, pattern(8192, 5)},
                                                      {pkgtool::sparse_dont_care, 10, {}},
                                                      {pkgtool::sparse_fill, 3, {0x78, 0x56, 0x34, 0x12}},
                                                      {pkgtool::sparse_crc, 0, {0, 0, 0, 0}},
                                                      {pkgtool::sparse_raw, 1, pattern(4096, 6)}});
  return {{"every_chunk.simg", cat({{0, 14}, image})},
          {"from_raw.simg", cat({{40, 14}, pkgtool::sparse_image(cat({pattern(8192, 7), bytes(8192, 0)}), 4096)})}};
}

// The SPI-NAND chip library: ids and the model flag, then a library of two chips.
seeds spnd() {
  const bytes library = pkgtool::spnd_lib_item({pkgtool::spnd_chip_record("GD5F1GQ4", 0xC8, 0xD1, 64, 2048),
                                                pkgtool::spnd_chip_record("W25N01GV", 0xEF, 0xAA21, 64, 2048)})
                            .data;
  bytes by_id, by_model;
  put32(by_id, 0xC8);
  put32(by_id, 0xD1);
  by_id.push_back(0);
  put32(by_model, 0xEF);
  put32(by_model, 0xAA21);
  by_model.push_back(1);
  return {{"chip_by_id.lib", cat({by_id, library})}, {"chip_by_model.lib", cat({by_model, library})}};
}

// The item writers: the piece, length and kind bytes, then a package whose item "part" is plain,
// gzip-coded, a sparse image or a FAT image.
seeds item_writer() {
  auto with_part = [](pkgtool::item_spec part) {
    pkgtool::package_spec spec;
    part.name = "part";
    spec.items = {part};
    return package(spec);
  };
  pkgtool::item_spec gz = pkgtool::data_item("part", bytes(100000, 0x22));
  gz.gzip = true;
  const bytes sparse =
      pkgtool::sparse_image_of(4096, {{pkgtool::sparse_raw, 4, pattern(16384, 8)}, {pkgtool::sparse_dont_care, 8, {}}});
  return {{"plain.pkg", cat({{1, 10, 1}, with_part(pkgtool::data_item("part", pattern(100000, 9)))})},
          {"gzip.pkg", cat({{3, 10, 1}, with_part(gz)})},
          {"sparse.pkg", cat({{2, 20, 1}, with_part(pkgtool::data_item("part", sparse))})},
          {"fat.pkg", cat({{0, 20, 9}, with_part(pkgtool::data_item("part", pkgtool::fat_image(65536)))})}};
}

// The serial line: the selector byte (protocol version in bits 0-2, exchange in bits 0-1,
// direction in bit 3, transfer size), then what the device sends.
seeds uart() {
  bytes info(32, 0);
  info[8] = 3;  // protocol version
  info[9] = 2;  // main stage
  info[12] = 0x00, info[13] = 0x04;
  bytes old_info = info;
  old_info[8] = 2;
  const bytes data_status = {0xCC, 0, 0, 0};
  const bytes read_piece = pattern(10, 10);
  return {
      {"connect_and_info.line", cat({{4}, status_block(0, 4), status_block(0, 0), info})},
      {"connect_and_info_version_2.line", cat({{0}, status_block(0, 4), status_block(0, 0), old_info, data_status})},
      {"loader_write.line", cat({{1}, status_block(0, 0), data_status, status_block(0, 0)})},
      {"loader_read.line",
       cat({{9}, status_block(0, 0), read_piece, data_status, status_block(word_code(read_piece), 0)})},
      {"main_write.line", cat({{2}, status_block(0, 0), data_status, status_block(0, 0)})},
      {"check_code_and_baud_rate.line", cat({{3}, status_block(0x1234, 0), data_status})}};
}

// The network: the selector byte (exchange in bits 0-1, FIFO size), then the device's replies,
// each a length byte and a DATA packet.
seeds net() {
  auto reply = [](const bytes &payload) {
    bytes packet = {0, 3, 0, 1};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return cat({{static_cast<uint8_t>(packet.size())}, packet});
  };
  bytes info;
  for (uint32_t word : {0x50415241u, 0u, 3u, 0x80000u, 0u, 0u, 512u, 4096u, 0u}) put32(info, word);
  const bytes read_piece = pattern(4, 11);
  return {{"information.net", cat({{0}, reply(info)})},
          {"storage_init.net", cat({{1}, reply(status_block(0, 0))})},
          {"write.net", cat({{2}, reply(status_block(0, 0)), reply(status_block(0, 0))})},
          {"read.net",
           cat({{3}, reply(status_block(0, 0)), reply(read_piece), reply(status_block(word_code(read_piece), 0))})},
          {"write_tried_twice.net",
           cat({{2}, reply(status_block(0, 1)), reply(status_block(0, 0)), reply(status_block(0, 0))})}};
}

// compat's INI reader: the buffer size (two bytes), then a file.
seeds private_profile() {
  const bytes file = text("[TOOLS]\r\nname=VelkBurn\r\nver=T1\r\n\r\n[empty]\r\n[keys]\r\na=1\r\nb = two \r\n;c=3\r\n");
  return {{"tools_small_buffer.ini", cat({{8, 0}, file})}, {"tools_large_buffer.ini", cat({{0, 4}, file})}};
}

// The frame block: the reader's last frame number, then a block with a small frame.
seeds frame_block() {
  auto block = [](uint32_t counter, int32_t width, int32_t height, int32_t active) {
    bytes out;
    put32(out, 0);  // the reader has seen no frame
    for (uint32_t word : {0x56454C4Bu, 1u, counter, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 30u,
                          static_cast<uint32_t>(active)})
      put32(out, word);
    out.resize(4 + 64, 0);
    const bytes pixels = pattern(static_cast<size_t>(width) * height * 3, counter);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  };
  return {{"new_frame.block", block(1, 16, 8, 1)}, {"producer_gone.block", block(7, 4, 4, 0)}};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds.exe FOLDER\n");
    return 2;
  }
  const std::vector<std::pair<const char *, std::function<seeds()>>> targets = {
      {"pkgread_fuzz", pkgread},
      {"elf_fuzz", elf},
      {"gzip_fuzz", gzip},
      {"imbr_fuzz", imbr},
      {"plug_cfg_fuzz", plug_cfg},
      {"param_cfg_fuzz", param_cfg},
      {"sparse_fuzz", sparse},
      {"spnd_fuzz", spnd},
      {"item_writer_fuzz", item_writer},
      {"uart_fuzz", uart},
      {"net_fuzz", net},
      {"private_profile_fuzz", private_profile},
      {"frame_block_fuzz", frame_block}};
  for (const auto &[target, make] : targets) {
    const fs::path folder = fs::path(argv[1]) / target;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    for (const auto &[name, content] : make()) {
      if (!pkgtool::write_file((folder / name).string(), content)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (folder / name).c_str());
        return 1;
      }
    }
  }
  return 0;
}
