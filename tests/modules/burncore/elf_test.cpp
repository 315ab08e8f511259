// ELF program reader: objects and executables built by gcc (-m32 for class 1) read back the
// entry, section facts and bytes that readelf and objcopy report; malformed files fail without
// being read outside their bytes.
#include <gtest/gtest.h>

#include <compat/compat.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Elfile.h"
#include "address_space.h"
#include "tool_run.h"

namespace {

using burncore_test::quote;
using burncore_test::run;

// Each object is there for a section: the const table for read-only data, the filled one for data,
// the 8192 zeros for .bss, which takes no room in the file. The function uses all three and serves
// as the entry point, since the programs are linked without a C library.
const char kProgram[] = R"(
const unsigned char table_ro[40] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44};
unsigned char table_rw[52] = {1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0x55};
unsigned char zeroed[8192];
int start_here(void) { return table_rw[3] + zeroed[7] + table_ro[1]; }
)";

// One row of readelf's section table. The numbers are 64 bits wide so that addresses above 4 GB
// survive and the test can cut them itself.
struct section_fact {
  std::string name;
  std::string type;
  uint64_t address = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// count comes from the ELF header and sections from the printed table, so comparing the two shows
// whether a row was missed.
struct readelf_facts {
  uint64_t entry = 0;
  unsigned count = 0;
  std::vector<section_fact> sections;
};

// Takes the facts from readelf's text and not from the reader under test, so a mistake in the
// reader cannot hide in the expected values.
readelf_facts read_facts(const std::string &readelf, const std::string &file) {
  readelf_facts facts;
  // -W keeps each entry on one line. Without it readelf splits the rows of 64-bit files in two and
  // the row pattern would miss half of the columns.
  auto header = run(readelf + " -h -W " + quote(file));
  std::smatch m;
  if (std::regex_search(header.output, m, std::regex(R"(Entry point address:\s+0x([0-9a-fA-F]+))")))
    facts.entry = std::stoull(m[1], nullptr, 16);
  if (std::regex_search(header.output, m, std::regex(R"(Number of section headers:\s+(\d+))")))
    facts.count = std::stoul(m[1]);
  auto table = run(readelf + " -S -W " + quote(file));
  std::istringstream lines(table.output);
  std::string line;
  std::regex row(R"(^\s*\[\s*(\d+)\]\s+(.*)$)");
  while (std::getline(lines, line)) {
    // Skips the headings and the legend: the column heading [Nr] has no digits between its
    // brackets, so it does not match.
    if (!std::regex_match(line, m, row)) continue;
    std::istringstream cols(m[2].str());
    std::vector<std::string> t;
    for (std::string c; cols >> c;) t.push_back(c);
    section_fact s;
    size_t at = 0;
    // Without a name the columns of section 0 move one place to the left, and its type stands
    // where the others have their name. The running index at takes care of that.
    if (std::stoul(m[1]) != 0) s.name = t.at(at++);  // section 0 has no name
    s.type = t.at(at++);
    // Address, offset and size are printed in hexadecimal without 0x, so the base is given. A row
    // with too few columns makes t.at throw instead of giving wrong facts.
    s.address = std::stoull(t.at(at++), nullptr, 16);
    s.offset = std::stoull(t.at(at++), nullptr, 16);
    s.size = std::stoull(t.at(at++), nullptr, 16);
    facts.sections.push_back(s);
  }
  return facts;
}

struct build_case {
  const char *name;
  const char *flags;
  uint8_t cls;
};

void PrintTo(const build_case &c, std::ostream *os) { *os << c.name; }

// Returns a value, so it cannot use ASSERT macros, which need a void function. It records failures
// with EXPECT and still returns the path; callers have to check for a failure themselves.
std::string build(const build_case &c) {
  std::string gcc = burncore_test::find_tool("gcc");
  EXPECT_FALSE(gcc.empty()) << "gcc is not installed (scripts/setup installs it)";
  std::string dir = burncore_test::work_dir();
  std::string src = dir + "/prog.c";
  std::string out = dir + "/" + c.name;
  // The - 1 leaves out the string's closing zero byte, which would otherwise end up in the C
  // source.
  burncore_test::write_file(src, std::vector<uint8_t>(kProgram, kProgram + sizeof(kProgram) - 1));
  auto r = run(gcc + " -O1 " + c.flags + " " + quote(src) + " -o " + quote(out));
  EXPECT_EQ(r.exit_code, 0) << "gcc " << c.flags << " (gcc-multilib for -m32): " << r.output;
  return out;
}

class burncore_elf_read : public testing::TestWithParam<build_case> {};

// Compares the reader with two outside sources: readelf for the numbers, and the file itself plus
// objcopy for the contents.
TEST_P(burncore_elf_read, matches_readelf_and_objcopy) {
  const build_case &c = GetParam();
  REQUIRE_TOOL(readelf, "readelf", "binutils");
  REQUIRE_TOOL(objcopy, "objcopy", "binutils");
  std::string file = build(c);
  // build only records its failures, so this stops the test before it reads a file that may not
  // exist.
  ASSERT_FALSE(testing::Test::HasFailure());
  const std::vector<uint8_t> bytes = burncore_test::read_file(file);
  readelf_facts facts = read_facts(readelf, file);
  ASSERT_EQ(facts.sections.size(), facts.count);

  // The engine names its work files in the platform's form ("Z:\\...").
  const std::string platform = compat::platform_path(file);
  // rfind with position 0 tests whether the path starts with Z:\, so the reader is really given
  // the platform's form.
  ASSERT_EQ(platform.rfind("Z:\\", 0), 0u) << platform;
  uint8_t cls = 0;
  ASSERT_EQ(ELFile_GetType(platform.c_str(), &cls), 0);
  EXPECT_EQ(cls, c.cls);
  elf_handle *h = ELFile_Open(platform.c_str());
  ASSERT_NE(h, nullptr);
  uint16_t count = 0;
  uint32_t entry = 0;
  ASSERT_EQ(ELFile_GetEInfo(h, &count, &entry), 0);
  EXPECT_EQ(count, facts.count);
  // The reader gives the entry as 32 bits. An address such as 0x1234500000 comes back as
  // 0x34500000, and the expected value is cut in the same way.
  EXPECT_EQ(entry, static_cast<uint32_t>(facts.entry)) << "low 32 bits of 0x" << std::hex << facts.entry;

  // The identification bytes, as a section at offset 0 would copy them.
  std::vector<uint8_t> ident(16);
  // ELFile_GetSectionData takes a file offset and a length, not a section number, so it can read
  // any range inside the file, headers included.
  ASSERT_EQ(ELFile_GetSectionData(h, 0, ident.data(), 16), 0);
  EXPECT_TRUE(std::equal(ident.begin(), ident.end(), bytes.begin()));

  std::map<std::string, int> seen;
  // Names may occur more than once in an object. objcopy picks a section by name, so only names
  // counted once here can be compared with its dump.
  for (const auto &s : facts.sections) seen[s.name]++;
  int compared = 0;
  int dumped = 0;
  for (unsigned i = 0; i < facts.sections.size(); i++) {
    const section_fact &s = facts.sections[i];
    uint32_t size = 0, address = 0, offset = 0;
    ASSERT_EQ(ELFile_GetSInfo(h, &size, &address, &offset, static_cast<int>(i)), 0) << s.name;
    EXPECT_EQ(size, s.size) << s.name;
    EXPECT_EQ(address, static_cast<uint32_t>(s.address)) << s.name;
    EXPECT_EQ(offset, s.offset) << s.name;
    uint32_t type = 0;
    ASSERT_EQ(ELFile_GetSType(h, &type, static_cast<int>(i)), 0) << s.name;
    const std::map<std::string, uint32_t> types = {{"NULL", 0},   {"PROGBITS", 1}, {"SYMTAB", 2},
                                                   {"STRTAB", 3}, {"RELA", 4},     {"NOTE", 7},
                                                   {"NOBITS", 8}, {"REL", 9},      {"GROUP", 17}};
    // Types outside the table, which other toolchain versions may add, are not compared by number;
    // their size, address, offset and bytes still are.
    if (types.count(s.type)) {
      EXPECT_EQ(type, types.at(s.type)) << s.name;
    }
    // These have no bytes to compare. A NOBITS section still names a size, 8192 or more for the
    // zeros here, and reading that much at its offset would give unrelated bytes or run past the
    // end.
    if (s.type == "NOBITS" || s.type == "NULL" || s.size == 0) continue;
    std::vector<uint8_t> got(size);
    ASSERT_EQ(ELFile_GetSectionData(h, offset, got.data(), size), 0) << s.name;
    // The bytes readelf places there; for contents objcopy can dump, also what it dumps (it
    // rebuilds symbol, string and relocation tables, so those are compared with the file).
    ASSERT_LE(s.offset + s.size, bytes.size()) << s.name;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + s.offset)) << s.name;
    if (s.type == "PROGBITS" && seen[s.name] == 1) {
      std::string dump = burncore_test::work_dir() + "/section";
      // The second file name receives objcopy's rewritten ELF. Without it objcopy would write over
      // its input, which the later sections are still compared with.
      auto r = run(objcopy + " --dump-section " + quote(s.name + "=" + dump) + " " + quote(file) + " " +
                   quote(dump + ".elf"));
      ASSERT_EQ(r.exit_code, 0) << s.name << ": " << r.output;
      EXPECT_EQ(got, burncore_test::read_file(dump)) << s.name;
      dumped++;
    }
    compared++;
  }
  // Guards against a loop that skips everything: without these minimums a wrong filter would let
  // the test pass with nothing compared.
  EXPECT_GE(compared, 4);
  EXPECT_GE(dumped, 3) << "text, data and rodata at least";
  EXPECT_EQ(ELFile_Close(h), 0);
}

// Objects made with -c have no entry and addresses of 0; the linked programs have real ones, so
// both kinds are needed. With -nostdlib there is no _start, and the linker is told to use
// start_here.
INSTANTIATE_TEST_SUITE_P(
    gcc, burncore_elf_read,
    testing::Values(build_case{"object32", "-m32 -c", ELFILE_CLASS_32},
                    build_case{"program32", "-m32 -static -nostdlib -no-pie -Wl,-e,start_here", ELFILE_CLASS_32},
                    build_case{"object64", "-c", ELFILE_CLASS_64},
                    build_case{"program64", "-static -nostdlib -no-pie -Wl,-e,start_here", ELFILE_CLASS_64},
                    // Loaded above 4 GB: only the low 32 bits of entry and addresses are kept.
                    build_case{"program64high",
                               "-static -nostdlib -no-pie -Wl,-e,start_here -Wl,-Ttext-segment=0x1234500000",
                               ELFILE_CLASS_64}),
    [](const testing::TestParamInfo<build_case> &info) { return info.param.name; });

// The base for the tests below, which edit its bytes. They rely on the ELF64 layout: a file header
// of 64 bytes and section headers of 64 bytes each.
std::string object64() { return build(build_case{"object64", "-c", ELFILE_CLASS_64}); }

// Reads width bytes with the lowest first, by starting at the highest and shifting. It works for
// up to 8 bytes and does not check the range.
uint64_t le(const std::vector<uint8_t> &b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = (v << 8) | b[at + i];
  return v;
}

// The counterpart of le. Bits of v above the given width are dropped.
void put_le(std::vector<uint8_t> &b, size_t at, int width, uint64_t v) {
  for (int i = 0; i < width; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(burncore_elf, malformed_files_fail_to_open) {
  const std::vector<uint8_t> good = burncore_test::read_file(object64());
  ASSERT_GT(good.size(), 64u);
  // In ELF64 the 8 bytes at offset 40 give the place of the section header table and the 2 bytes
  // at 60 the number of its entries.
  const uint64_t shoff = le(good, 40, 8);
  const uint64_t table_end = shoff + le(good, 60, 2) * 64;
  ASSERT_LE(table_end, good.size());

  struct bad_case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *log;
  };
  std::vector<bad_case> cases;
  // Makes a file from the first len bytes of the good one. An empty log text is found in any
  // string, so cases without one are held to the general ELFile_Open message alone.
  auto cut = [&](const char *name, size_t len, const char *log = "") {
    cases.push_back({name, std::vector<uint8_t>(good.begin(), good.begin() + len), log});
  };
  cut("empty", 0, "Err: get file length is 0");
  cut("shorter than the identification", 10);
  cut("shorter than the header", 40);
  // One byte short of the table's end, the closest miss for a check of the table against the file
  // size.
  cut("section table cut", table_end - 1);
  // 70 bytes hold one whole section header of 64 and 6 bytes of the next, so reading the first
  // entry works and the table is still incomplete.
  cut("section table half there", shoff + 70);
  std::vector<uint8_t> class3 = good;
  // Byte 4 of the identification is the class. ELF defines 1 for 32 and 2 for 64 bits, so 3 names
  // no known header layout.
  class3[4] = 3;
  cases.push_back({"class 3", class3, "class 3"});
  std::vector<uint8_t> far_table = good;
  // A reader that kept just 32 bits of the offset would land on the real table and accept the
  // file. The refusal shows that the upper half is looked at.
  put_le(far_table, 40, 8, 0x100000000ull + shoff);  // low half points into the file
  cases.push_back({"section table above 4 GB", far_table, ""});
  std::vector<uint8_t> many = good;
  // 65535 headers of 64 bytes need about 4 MiB, far more than the object has behind its table
  // offset.
  put_le(many, 60, 2, 0xFFFF);
  cases.push_back({"section count beyond the file", many, ""});

  for (const auto &c : cases) {
    std::string path = burncore_test::work_dir() + "/bad.o";
    burncore_test::write_file(path, c.bytes);
    compat_debug_capture(1);
    elf_handle *h = ELFile_Open(path.c_str());
    std::string log = compat::debug_take();
    compat_debug_capture(0);
    EXPECT_EQ(h, nullptr) << c.name;
    // Frees the handle if a bad file was opened after all, so the failure does not leak into the
    // next case.
    if (h != nullptr) ELFile_Close(h);
    EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
    EXPECT_NE(log.find("err: ELFile_Open"), std::string::npos) << c.name << ": " << log;
  }
  std::string path = burncore_test::work_dir() + "/class3.o";
  burncore_test::write_file(path, class3);
  uint8_t cls = 0;
  // Asking for the type reports the class byte as it stands and succeeds with 3; turning down
  // unknown classes is left to ELFile_Open.
  EXPECT_EQ(ELFile_GetType(path.c_str(), &cls), 0);
  EXPECT_EQ(cls, 3);
  EXPECT_EQ(ELFile_Open((burncore_test::work_dir() + "/missing.o").c_str()), nullptr);
  EXPECT_NE(ELFile_GetType((burncore_test::work_dir() + "/missing.o").c_str(), &cls), 0);
}

// Opening checks the header and the section table, not where the sections lie, so a file with one
// misplaced section opens and the error comes when that section is asked for.
TEST(burncore_elf, section_outside_the_file_is_refused) {
  std::vector<uint8_t> bytes = burncore_test::read_file(object64());
  const uint64_t shoff = le(bytes, 40, 8);
  const unsigned count = static_cast<unsigned>(le(bytes, 60, 2));
  // The first PROGBITS section with data gets an offset 4 bytes before the end of the file.
  int victim = -1;
  for (unsigned i = 1; i < count && victim < 0; i++) {
    size_t sh = shoff + i * 64;
    // The type stands at + 4 and the size at + 32 of a section header. The size must be above 4,
    // because the section will start 4 bytes before the end and has to reach past it.
    if (le(bytes, sh + 4, 4) == 1 && le(bytes, sh + 32, 8) > 4) victim = static_cast<int>(i);
  }
  ASSERT_GE(victim, 0);
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  // + 24 is the section's file offset. Nothing else changes, so the refusal below can only come
  // from offset plus size passing the end of the file.
  put_le(bytes, shoff + victim * 64 + 24, 8, length - 4);
  std::string path = burncore_test::work_dir() + "/moved.o";
  burncore_test::write_file(path, bytes);

  elf_handle *h = ELFile_Open(path.c_str());
  ASSERT_NE(h, nullptr) << "the headers themselves are sound";
  uint32_t size = 0, address = 0, offset = 0;
  EXPECT_NE(ELFile_GetSInfo(h, &size, &address, &offset, victim), 0);
  // Section 0 is still read, so one bad section does not block the others. The valid indexes run
  // from 0 to count - 1; count itself and -1 are the nearest wrong ones.
  EXPECT_EQ(ELFile_GetSInfo(h, &size, &address, &offset, 0), 0);
  EXPECT_NE(ELFile_GetSInfo(h, &size, &address, &offset, static_cast<int>(count)), 0);
  EXPECT_NE(ELFile_GetSInfo(h, &size, &address, &offset, -1), 0);
  uint32_t type = 0;
  EXPECT_NE(ELFile_GetSType(h, &type, static_cast<int>(count)), 0);

  std::vector<uint8_t> buf(16);
  // The last four bytes end exactly at the end of the file and must be given; the first range
  // below asks for one byte more.
  EXPECT_EQ(ELFile_GetSectionData(h, length - 4, buf.data(), 4), 0);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 4, bytes.end() - 4));
  // The last two ranges overflow 32 bits: 0xFFFFFFF0 + 0x20 wraps to 0x10 and 1 + 0xFFFFFFFF wraps
  // to 0. Compared as 32-bit sums both would seem to lie inside the file.
  struct range {
    uint32_t offset, len;
  } outside[] = {{length - 4, 5}, {length, 1}, {0xFFFFFFF0u, 0x20}, {1, 0xFFFFFFFFu}};
  for (const auto &r : outside) {
    std::vector<uint8_t> big(64);
    EXPECT_NE(ELFile_GetSectionData(h, r.offset, big.data(), std::min<uint32_t>(r.len, 0) + r.len), 0)
        << r.offset << "+" << r.len;
  }
  // A null handle or buffer gives an error and a log line naming the condition that failed, so the
  // caller gets a result back and the process goes on.
  compat_debug_capture(1);
  EXPECT_NE(ELFile_GetSectionData(nullptr, 0, buf.data(), 1), 0);
  EXPECT_NE(ELFile_GetSectionData(h, 0, nullptr, 1), 0);
  EXPECT_NE(ELFile_Close(nullptr), 0);
  std::string log = compat::debug_take();
  compat_debug_capture(0);
  EXPECT_NE(log.find("NULL != handle"), std::string::npos) << log;
  EXPECT_NE(log.find("NULL != buffer"), std::string::npos) << log;
  EXPECT_EQ(ELFile_Close(h), 0);
}

// What a loader receives of a section: the file's bytes in one piece, and for a section without
// bytes in the file (.bss) zeros in pieces, whatever size it names: that size is not bounded by
// the file, so it is never taken as one buffer.
TEST(burncore_elf, a_section_without_file_bytes_goes_whole_as_zeros_in_pieces) {
  std::vector<uint8_t> bytes = burncore_test::read_file(object64());
  const uint64_t shoff = le(bytes, 40, 8);
  const unsigned count = static_cast<unsigned>(le(bytes, 60, 2));
  int bss = -1, data = -1;
  for (unsigned i = 1; i < count; i++) {
    const size_t sh = shoff + i * 64;
    // Takes the first section of each kind: one without file bytes, and one PROGBITS section that
    // has some. The index stays -1 if there is none, which the checks after the loop catch.
    if (bss < 0 && le(bytes, sh + 4, 4) == ELFILE_SHT_NOBITS) bss = static_cast<int>(i);
    if (data < 0 && le(bytes, sh + 4, 4) == 1 && le(bytes, sh + 32, 8) > 0) data = static_cast<int>(i);
  }
  ASSERT_GE(bss, 0);
  ASSERT_GE(data, 0);
  // With pieces of 4096 bytes this makes 17825792 / 4096 = 4352 full pieces and one of a single
  // byte, 4353 in all. The odd byte shows that the rest is not dropped or rounded up.
  const uint32_t named = (17u << 20) + 1;  // 17 MiB and a last piece of one byte
  // Changes just the size field of .bss. The file does not grow, and it still opens because a
  // NOBITS section takes no bytes from it.
  put_le(bytes, shoff + bss * 64 + 32, 8, named);
  const std::string path = burncore_test::work_dir() + "/big_bss.o";
  burncore_test::write_file(path, bytes);
  elf_handle *h = ELFile_Open(path.c_str());
  ASSERT_NE(h, nullptr);

  // What the callback gathers over one walk. fail_at counts from 1, so its default of 0 matches no
  // piece and nothing is refused.
  struct seen_s {
    uint64_t total = 0;
    uint32_t largest = 0, pieces = 0, fail_at = 0;
    bool zeros = true, in_order = true;
    std::vector<uint8_t> first;
  };
  // Captures nothing and gets its state through ctx, so one callback serves all three walks.
  auto put = [](void *ctx, uint32_t at, void *piece, uint32_t n) {
    auto *seen = static_cast<seen_s *>(ctx);
    const auto *b = static_cast<const uint8_t *>(piece);
    // at is the piece's place within the section and must equal the bytes received so far. A gap,
    // an overlap or a swapped pair would break that.
    if (at != seen->total) seen->in_order = false;
    if (seen->first.empty()) seen->first.assign(b, b + n);
    // Looks at the two ends of each piece, so n must be at least 1.
    if (b[0] != 0 || b[n - 1] != 0) seen->zeros = false;
    seen->total += n;
    seen->largest = std::max(seen->largest, n);
    // Counts the piece first and then compares, so the refused piece is included in pieces. A
    // result other than 0 tells the walk to stop.
    return ++seen->pieces == seen->fail_at ? 1 : 0;
  };
  seen_s zeros;
  // Taken right before the call, so that memory used by earlier tests is not charged to this walk.
  const uint64_t peak = test_support::peak_address_space_kib();
  ASSERT_EQ(ELFile_PutSection(h, bss, 4096, put, &zeros), 0);
  EXPECT_LT(test_support::peak_address_space_kib() - peak, 64u * 1024) << "no buffer of the named size";
  EXPECT_EQ(zeros.total, named);
  EXPECT_EQ(zeros.largest, 4096u);
  EXPECT_EQ(zeros.pieces, named / 4096 + 1);
  EXPECT_TRUE(zeros.zeros);
  EXPECT_TRUE(zeros.in_order);

  seen_s file_bytes;
  // The piece size of 16 does not cut a section that has bytes in the file; it applies to the
  // zeros only.
  ASSERT_EQ(ELFile_PutSection(h, data, 16, put, &file_bytes), 0);
  const size_t sh = shoff + data * 64;
  EXPECT_EQ(file_bytes.pieces, 1u) << "a section in the file comes whole";
  EXPECT_TRUE(std::equal(file_bytes.first.begin(), file_bytes.first.end(), bytes.begin() + le(bytes, sh + 24, 8)));
  EXPECT_EQ(file_bytes.first.size(), le(bytes, sh + 32, 8));

  seen_s refused;
  // The third call returns 1, so the walk must end after 8192 bytes and give an error instead of
  // going through the remaining 4350 pieces.
  refused.fail_at = 3;
  EXPECT_NE(ELFile_PutSection(h, bss, 4096, put, &refused), 0);
  EXPECT_EQ(refused.pieces, 3u) << "a refused piece ends the walk";
  // With pieces of 0 bytes the walk over the zeros could not move forward, so the size is refused.
  EXPECT_NE(ELFile_PutSection(h, bss, 0, put, &refused), 0) << "zeros need a piece size";
  EXPECT_EQ(ELFile_Close(h), 0);
}

// Before a loader sends a program, every section must fit the devices' 32-bit address space once
// moved by the load offset, and its size must fit 32 bits; a .bss may name any memory inside that
// space, and a section of size 0 names nothing.
TEST(burncore_elf, a_program_whose_section_ends_past_4_GiB_is_refused_before_loading) {
  const std::vector<uint8_t> built = burncore_test::read_file(object64());
  const uint64_t shoff = le(built, 40, 8);
  const unsigned count = static_cast<unsigned>(le(built, 60, 2));
  int bss = -1;
  // The edits go to .bss because its size is not tied to the file's length: any address and size
  // can be written there without the file itself becoming too short.
  for (unsigned i = 1; i < count && bss < 0; i++)
    if (le(built, shoff + i * 64 + 4, 4) == ELFILE_SHT_NOBITS) bss = static_cast<int>(i);
  ASSERT_GE(bss, 0);
  // address and size are written to the section header and base is the load offset passed to the
  // check. Both header fields are 64 bits wide, so a size beyond 32 bits can be stated.
  struct case_s {
    uint64_t address, size;
    uint32_t base;
    bool good;
  };
  // The rule is base + address + size <= 0x100000000, worked out in more than 32 bits. The third
  // row shows why: 0xFFFFF000 + 0xFFFF0000 is 0x1FFFEF000, which cut to 32 bits gives 0xFFFEF000
  // and would look as if it fitted. In the fourth, 0xFFFFE000 + 0x1000 + 0x1000 ends exactly at
  // the limit.
  const case_s cases[] = {
      {0xFFFFF000u, 0x1000, 0, true},           // ends exactly at 4 GiB
      {0xFFFFF000u, 0x1001, 0, false},          // one byte past it
      {0xFFFFF000u, 0xFFFF0000u, 0, false},     // would wrap to address 0 and on
      {0x1000, 0x1000, 0xFFFFE000u, true},      // moved by the load offset, still inside
      {0x1000, 0x1000, 0xFFFFF000u, false},     // the load offset moves it past the end
      {0x84000000u, 17u << 20, 0, true},        // a .bss of 17 MiB
      {0x80000000u, 256u << 20, 0, true},       // and of 256 MiB
      {0x80000000u, 0x80000000u, 0, true},      // up to the end of the space
      {0x80000000u, 0x80000001u, 0, false},     // one byte past it
      {0xFFFFFFFFu, 0, 0, true},                // nothing named
      {0x80000000u, 0x100000000ull, 0, false},  // a 64-bit size beyond 32 bits
      {0, 0x100000000ull, 0, false},            // the whole space, a size 32 bits cannot hold
  };
  const std::string path = burncore_test::work_dir() + "/placed.o";
  for (const case_s &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << "+" << c.size << " base " << c.base);
    // Starts from the unchanged object each time, so the values of one case do not carry over to
    // the next.
    std::vector<uint8_t> bytes = built;
    // In an ELF64 section header the address stands at + 16 and the size at + 32.
    put_le(bytes, shoff + bss * 64 + 16, 8, c.address);
    put_le(bytes, shoff + bss * 64 + 32, 8, c.size);
    burncore_test::write_file(path, bytes);
    elf_handle *h = ELFile_Open(path.c_str());
    // Even the bad placements open. Whether a program fits depends on the load offset, which is
    // not known until ELFile_CheckLoad is called.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ELFile_CheckLoad(h, c.base) == 0, c.good);
    EXPECT_EQ(ELFile_Close(h), 0);
  }
  EXPECT_NE(ELFile_CheckLoad(nullptr, 0), 0);
}

}  // namespace
