// The common library's helpers; built once per generation (MODULE_COMMON_GEN_A or _B).
#include <gtest/gtest.h>
#include <compat/compat.h>

#include "crc32_fold.h"
#include "file_pieces.h"
#include "module_common.h"
#include "child_process.h"
#include "random_bytes.h"

#include <fstream>
#include <string>
#include <vector>
#include <type_traits>

namespace {

// Test names carry the generation, as both programs run under one ctest.
#if defined(MODULE_COMMON_GEN_A)
#define GEN(suite) suite##_a
#else
#define GEN(suite) suite##_b
#endif

#if defined(MODULE_COMMON_GEN_A)
void *Alloc(size_t size) { return __MemAlloc(size, "test", __LINE__); }
int Free(void *p) { return __MemFree(p, "test", __LINE__); }
static_assert(std::is_same_v<decltype(GetFileLength("")), DWORD>, "generation A: 32-bit file length");
#else
void *Alloc(size_t size) { return __MemAlloc(size); }
int Free(void *p) { return __MemFree(p); }
static_assert(std::is_same_v<decltype(GetFileLength("")), ULONGLONG>, "generation B: 64-bit file length");
#endif

std::string root_file(const char *name, const std::string &content, bool create = true) {
  std::string host = std::string(compat_root()) + "/" + name;
  if (create) std::ofstream(host, std::ios::binary) << content;
  return compat::platform_path(host);
}

TEST(GEN(common_numbers), digit_parsers_take_only_digits_and_keep_32_bits) {
  struct {
    const char *text;
    UINT dec;
    UINT hex;
  } cases[] = {
      {"0042", 42, 0x42},
      {"12a", 0, 0x12a},
      {"-5", 0, 0},
      {"", 0, 0},
      {"1F", 0, 31},
      {"0x1F", 0, 0},  // callers skip the prefix themselves
      {" 7", 0, 0},
      {"4294967295", 4294967295u, 0x94967295u},
      {"4294967296", 0, 0x94967296u},  // both wrap modulo 2^32 instead of overflowing
      {"FFFFFFFF", 0, 0xFFFFFFFFu},
      {"123456789", 123456789, 0x23456789},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DecStrToInt(c.text), c.dec) << c.text;
    EXPECT_EQ(HexStrToInt(c.text), c.hex) << c.text;
  }
  EXPECT_EQ(DecStrToInt(nullptr), 0u);
  EXPECT_EQ(HexStrToInt(nullptr), 0u);
}

TEST(GEN(common_numbers), library_conversions_saturate_at_32_bits) {
  struct {
    const char *text;
    ULONG dec;
    ULONG hex;
  } cases[] = {
      {"42", 42, 0x42},
      {"12ab", 12, 0x12ab},
      {"0x1F", 0, 0x1F},
      {"  7", 7, 7},
      {"4294967295", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"4294967296", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"99999999999999999999999", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"FFFFFFFFF", 0, 0xFFFFFFFFu},
      {"-1", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {" -4294967295", 1, 0xFFFFFFFFu},
      {"-4294967296", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"-0x10", 0, 0xFFFFFFF0u},
      {"xyz", 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DecStrToUL(c.text), c.dec) << c.text;
    EXPECT_EQ(HexStrToUL(c.text), c.hex) << c.text;
  }
}

TEST(GEN(common_numbers), text_checks) {
  struct {
    const char *text;
    int dec;
  } dec_cases[] = {
      {"12345678", 1}, {"123456789", 0}, {"1", 1}, {"", 0}, {"12a", 0}, {"-1", 0},
  };
  for (const auto &c : dec_cases) EXPECT_EQ(IsDecStr(c.text), c.dec) << c.text;
  EXPECT_EQ(IsDecStr(nullptr), 0);

#if defined(MODULE_COMMON_GEN_A)
  // 1 for bare hexadecimal text of 1 to 8 characters.
  struct {
    const char *text;
    int answer;
  } hex_cases[] = {
      {"DEADbeef", 1}, {"0", 1}, {"", 0}, {"123456789", 0}, {"0x1F", 0}, {"12G", 0},
  };
#else
  // The other sense: 0 for "0x"/"0X" text of at most 10 characters, 1 for anything else.
  struct {
    const char *text;
    int answer;
  } hex_cases[] = {
      {"0xDEADbeef", 0}, {"0X1", 0}, {"0x123456789", 1}, {"1F", 1}, {"", 1}, {"0x", 1}, {"0x1G", 1},
  };
#endif
  for (const auto &c : hex_cases) EXPECT_EQ(IsHexStr(c.text), c.answer) << c.text;
}

TEST(GEN(common_strings), case_changes_and_formatting) {
  char text[] = "Velk-Cam 01";
  EXPECT_EQ(StrToUpper(text), 0);
  EXPECT_STREQ(text, "VELK-CAM 01");
  EXPECT_EQ(StrToLower(text), 0);
  EXPECT_STREQ(text, "velk-cam 01");

  char out[400];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(FormatToBuffer(out, "%s=%d", "cnt", 12), 0);
  EXPECT_STREQ(out, "cnt=12");
  // A result that does not fit the 400-byte work buffer fails and leaves the destination alone.
  memset(out, 'x', sizeof out);
  std::string long_text(400, 'a');
  EXPECT_NE(FormatToBuffer(out, "%s", long_text.c_str()), 0);
  EXPECT_EQ(out[0], 'x');

#if !defined(MODULE_COMMON_GEN_A)
  const char *hay = "Z:\\tools\\Tarnwick.exe$1";
  EXPECT_EQ(StrStr(hay, "Tarnwick"), hay + 9);
  EXPECT_EQ(StrStr(hay, "tarnwick"), nullptr);
#endif
}

TEST(GEN(common_files), length_and_existence) {
  std::string sized = root_file("sized.bin", std::string(1234, '\0'));
  std::string empty = root_file("empty.bin", "");
  std::string missing = root_file("missing.bin", "", false);

  EXPECT_EQ(GetFileLength(sized.c_str()), 1234u);
  EXPECT_EQ(IsFileExist(sized.c_str()), 0);
  EXPECT_EQ(GetFileLength(empty.c_str()), 0u);
  EXPECT_EQ(IsFileExist(empty.c_str()), 0);
  EXPECT_NE(IsFileExist(missing.c_str()), 0);
  EXPECT_NE(IsFileExist(nullptr), 0);

  compat_debug_capture(1);
  EXPECT_EQ(GetFileLength(missing.c_str()), 0u);
  std::string log = compat::debug_take();
  // One line: "Err: GetFileLength <line> file not exist <path>".
  EXPECT_EQ(log.rfind("Err: GetFileLength ", 0), 0u) << log;
  EXPECT_NE(log.find(" file not exist " + missing), std::string::npos) << log;
  EXPECT_EQ(log.find("Err:", 1), std::string::npos) << log;

  for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
    EXPECT_EQ(GetFileLength(bad), 0u);
    EXPECT_EQ(compat::debug_take().rfind("ERR:GetFileLength ", 0), 0u);
  }
  compat_debug_capture(0);
}

TEST(GEN(common_files), module_dir_is_the_program_folder_without_trailing_backslash) {
  char dir[MAX_PATH];
  memset(dir, 'x', sizeof dir);
  ASSERT_EQ(GetModuleDir(dir), 0);
  EXPECT_EQ(std::string(dir), compat::platform_path(test_support::program_folder()));
  EXPECT_NE(dir[strlen(dir) - 1], '\\');
  EXPECT_NE(GetModuleDir(nullptr), 0);
}

TEST(GEN(common_files), program_file_paths_lie_beside_the_program_unless_they_carry_a_drive) {
  const std::string dir = compat::platform_path(test_support::program_folder());
  char path[MAX_PATH];
  ASSERT_EQ(ProgramFilePath("cfgini.dll", path), 0);
  EXPECT_EQ(std::string(path), dir + "\\cfgini.dll");
  ASSERT_EQ(ProgramFilePath("Z:\\data\\param.json", path), 0);
  EXPECT_STREQ(path, "Z:\\data\\param.json");
  EXPECT_NE(ProgramFilePath(std::string(MAX_PATH, 'a').c_str(), path), 0);
  EXPECT_STREQ(path, "");
  EXPECT_NE(ProgramFilePath(nullptr, path), 0);
}

TEST(GEN(common_log), levelled_and_plain_messages) {
  compat_debug_capture(1);
  LogError("f", "s", 12, "%s", "m");
  EXPECT_EQ(compat::debug_take(), "ERROR:s[12]\nFUNC:f:m\n");
  LogWarn("Open", "cfg.c", 7, "%d items", 3);
  EXPECT_EQ(compat::debug_take(), "WARN:cfg.c[7]\nFUNC:Open:3 items\n");
  LogDebug("g", "t.c", 0, "x");
  EXPECT_EQ(compat::debug_take(), "DEBUG:t.c[0]\nFUNC:g:x\n");
  LogPrint("Err: %s %d\n", "GetIF", 42);
  EXPECT_EQ(compat::debug_take(), "Err: GetIF 42\n");

  // Messages are cut to their buffers: 2047 characters, a level text to 4095.
  std::string huge(5000, 'q');
  LogPrint("%s", huge.c_str());
  EXPECT_EQ(compat::debug_take(), std::string(2047, 'q'));
  std::string file(3000, 'f');
  LogError("fn", file.c_str(), 1, "%s", huge.c_str());
  std::string level = compat::debug_take();
  EXPECT_EQ(level.size(), 4095u);
  EXPECT_EQ(level.rfind("ERROR:" + file + "[1]\nFUNC:fn:qq", 0), 0u);
  compat_debug_capture(0);
}

TEST(GEN(common_memory), zero_filled_allocation_and_logged_null_free) {
  unsigned char *p = static_cast<unsigned char *>(Alloc(4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(Free(p), 0);

  compat_debug_capture(1);
  EXPECT_NE(Free(nullptr), 0);
  EXPECT_EQ(compat::debug_take().rfind("Err:__MemFree ", 0), 0u);
  // A request the allocator cannot meet fails with its log line (the sanitizer presets let their
  // allocators answer it with a null pointer too, as the C library's does).
  EXPECT_EQ(Alloc(SIZE_MAX / 2), nullptr);
  EXPECT_EQ(compat::debug_take().rfind("Err:__MemAlloc ", 0), 0u);
  compat_debug_capture(0);
}

// ---- CRC-32: one implementation, every path equal to the bit-at-a-time definition ----

uint32_t bitwise_crc32(uint32_t crc, const uint8_t *p, size_t len) {
  for (size_t i = 0; i < len; i++) {
    crc ^= p[i];
    for (int b = 0; b < 8; b++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

struct crc32_tables {
  uint32_t t[8][256];
  crc32_tables() {
    for (uint32_t i = 0; i < 256; i++) t[0][i] = table_entry(i);
    for (int k = 1; k < 8; k++)
      for (int i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  static uint32_t table_entry(uint32_t i) {
    for (int b = 0; b < 8; b++) i = (i & 1) ? (i >> 1) ^ 0xEDB88320u : i >> 1;
    return i;
  }
};

TEST(GEN(common_crc32), folding_and_both_table_paths_equal_the_definition_for_every_alignment) {
  static const crc32_tables tables;
  const std::vector<uint8_t> data = test_support::random_bytes(70000, 5);
  SCOPED_TRACE(crc32_fold_has_clmul() ? "with carry-less multiplication" : "table paths only");
  // Lengths on both sides of the folding threshold and its 16- and 64-byte steps.
  const size_t lengths[] = {0, 1, 7, 15, 16, 63, 64, 127, 128, 129, 143, 191, 192, 255, 256, 1000, 4096, 65537};
  for (size_t align = 0; align < 16; align++) {
    for (size_t len : lengths) {
      const uint8_t *p = data.data() + align;
      const uint32_t want = bitwise_crc32(0xFFFFFFFFu, p, len);
      const uint32_t n = static_cast<uint32_t>(len);
      EXPECT_EQ(crc32_fold_update(0xFFFFFFFFu, p, n, tables.t[0]), want) << align << " " << len;
      EXPECT_EQ(crc32_fold_update_slice8(0xFFFFFFFFu, p, n, tables.t), want) << align << " " << len;
      EXPECT_EQ(crc32_table_update(0xFFFFFFFFu, p, n, tables.t[0]), want) << align << " " << len;
      EXPECT_EQ(crc32_slice8_update(0xFFFFFFFFu, p, n, tables.t), want) << align << " " << len;
    }
  }
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(~crc32_fold_update(0xFFFFFFFFu, check, 9, tables.t[0]), 0xCBF43926u);
  EXPECT_EQ(crc32_fold_update(0x12345678u, nullptr, 0, tables.t[0]), 0x12345678u);
}

// ---- a whole file through the piece loop ----

void xor_piece(void *buffer, uint32_t length, uint32_t parameter, int direction) {
  auto *p = static_cast<uint8_t *>(buffer);
  for (uint32_t i = 0; i < length; i++) p[i] = static_cast<uint8_t>(p[i] ^ parameter ^ direction);
}

TEST(GEN(common_files), a_file_is_converted_piece_by_piece_and_failures_name_their_step) {
  std::string text(FILE_PIECE_SIZE * 2 + 3, 'x');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>(i * 7);
  std::string source = root_file("source.bin", text);
  std::string target = root_file("target.bin", "", false);
  file_pieces_report report;
  ASSERT_EQ(ConvertFileInPieces(source.c_str(), target.c_str(), xor_piece, 0x5A, 1, &report), 0);
  EXPECT_EQ(report.source_close_failed + report.target_close_failed, 0);
  std::ifstream in(std::string(compat_root()) + "/target.bin", std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(out.size(), text.size());
  for (size_t i = 0; i < text.size(); i++)
    ASSERT_EQ(static_cast<uint8_t>(out[i]), static_cast<uint8_t>(text[i] ^ 0x5B)) << i;

  // An empty or missing source, a target that cannot be made: distinct non-zero results, and no
  // target for a source that has nothing to convert.
  std::string empty = root_file("empty.bin", "");
  std::string never = root_file("never.bin", "", false);
  int empty_ret = ConvertFileInPieces(empty.c_str(), never.c_str(), xor_piece, 0, 0, nullptr);
  int missing_ret =
      ConvertFileInPieces(root_file("missing.bin", "", false).c_str(), never.c_str(), xor_piece, 0, 0, nullptr);
  int folder_ret =
      ConvertFileInPieces(source.c_str(), root_file("no/such/folder.bin", "", false).c_str(), xor_piece, 0, 0, nullptr);
  EXPECT_NE(empty_ret, 0);
  EXPECT_NE(missing_ret, 0);
  EXPECT_NE(folder_ret, 0);
  EXPECT_NE(folder_ret, empty_ret);
  EXPECT_FALSE(std::ifstream(std::string(compat_root()) + "/never.bin").good());
  EXPECT_NE(ConvertFileInPieces(nullptr, target.c_str(), xor_piece, 0, 0, nullptr), 0);
  EXPECT_NE(ConvertFileInPieces(source.c_str(), target.c_str(), nullptr, 0, 0, nullptr), 0);
}

}  // namespace
