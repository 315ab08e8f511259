// parmjson.dll and parmini.dll: parameter records built from JSON and INI files.
#include "module_table.h"

#include "param_if.h"
#include "child_process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Checks the two builders against expected bytes assembled here by hand. A test writes an input
// with root_file, has build() run the builder into a poisoned buffer, and compares the result with
// what record() lays out. Failing inputs must give a nonzero result and leave no .bin file behind.
// The last test turns the direction round: it assembles a set with record() and has both modules
// look records up in it by name.
class param_test : public captured_log_test {
 protected:
  module_table<param_if> json{"parmjson.dll", PARMJSON_GUID};
  module_table<param_if> ini{"parmini.dll", PARMINI_GUID};
};

// Turns file text into the same type build() and record() return, so file output and buffer output
// can be compared directly.
std::vector<unsigned char> bytes(const std::string &s) { return {s.begin(), s.end()}; }

// The expected bytes of one record.
std::vector<unsigned char> record(const std::string &name, const std::vector<UINT32> &values, bool padding = true) {
  // The name area is 12 bytes and at most 11 are copied over the zeros, so a terminating zero
  // remains even for a cut name.
  std::vector<unsigned char> out(12, 0);
  memcpy(out.data(), name.data(), name.size() < 11 ? name.size() : 11);
  // Rounds the value bytes up to a multiple of 16: two values give 8, stored as 16; five give 20,
  // stored as 32; none give 0, which leaves a bare 16-byte header.
  UINT16 padded = static_cast<UINT16>((values.size() * 4 + 15) & ~15u);
  UINT16 count = static_cast<UINT16>(values.size());
  out.push_back(padded & 0xFF);
  out.push_back(padded >> 8);
  out.push_back(count & 0xFF);
  out.push_back(count >> 8);
  for (UINT32 v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  // Without padding the length field still holds the rounded size while the bytes stop after the
  // last value: five values give 36 bytes instead of 48, with 32 in the field both times.
  if (padding) out.resize(16 + padded, 0);
  return out;
}

// Runs the buffer form of the builder and returns just the bytes it reported. A failed build
// returns an empty vector, so callers that expect failure look at ret instead.
std::vector<unsigned char> build(const param_if *table, const root_file &input, int *ret = nullptr) {
  // The 0xAA fill makes the check for a cleared tail meaningful, since a byte the builder never
  // wrote would still show up as nonzero.
  std::vector<unsigned char> buffer(PARAM_FILE_BUFFER, 0xAA);
  int length = -1;
  int result = table->ParamParserToBuffer(input.path(), buffer.data(), static_cast<int>(buffer.size()), &length);
  if (ret) *ret = result;
  if (result != 0) return {};
  EXPECT_GE(length, 0);
  // Everything after the records is cleared.
  for (size_t i = static_cast<size_t>(length); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0) << i;
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

TEST_F(param_test, json_members_become_records) {
  ASSERT_NE(json.get(), nullptr);
  root_file one("opt.json", "{ \"OPT\": { \"p0\": \"0x10\", \"p1\": \"5\" } }");
  std::vector<unsigned char> set = build(json.get(), one);
  // The explicit length of 12 is needed because a string built from the literal alone would stop
  // at the first zero after OPT.
  std::vector<unsigned char> expected = bytes(std::string("OPT\0\0\0\0\0\0\0\0\0", 12));
  // Written out byte by byte so that record() itself is not the only reference: padded length 16,
  // count 2, the values 16 and 5, then 8 zero bytes filling the 16.
  for (unsigned char b : {16, 0, 2, 0, 16, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) expected.push_back(b);
  EXPECT_EQ(set, expected);

  // Sections in file order; keys in any case; a long name keeps 11 characters; an array member
  // gives the keys of its first element and counts its elements.
  std::string text =
      "{ \"DRAM\": {\"P0\": \"1\", \"p1\": \"2\", \"p2\": \"3\", \"p3\": \"4\", \"p4\": \"0xFFFFFFFF\"},"
      "  \"ABCDEFGHIJKLMNO\": {},"
      "  \"ARR\": [ {\"p0\": \"7\", \"p1\": \"8\"}, {\"p0\": \"9\"} ] }";
  root_file many("many.json", text);
  set = build(json.get(), many);
  std::vector<unsigned char> want = record("DRAM", {1, 2, 3, 4, 0xFFFFFFFF});
  // An empty object still produces a record, made of a header with length 0 and count 0.
  std::vector<unsigned char> b = record("ABCDEFGHIJK", {});
  // The 9 from the second array element must not appear: the values come from the first element
  // alone.
  std::vector<unsigned char> c = record("ARR", {7, 8});
  want.insert(want.end(), b.begin(), b.end());
  want.insert(want.end(), c.begin(), c.end());
  EXPECT_EQ(set, want);
}

// Each input breaks one rule: a missing p1 between p0 and p2, malformed JSON, and eleven sections.
// Both the buffer and the file form have to refuse it.
TEST_F(param_test, json_build_failures_write_no_file) {
  struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"gap.json", "{ \"OPT\": { \"p0\": \"1\", \"p2\": \"3\" } }"},
      {"bad.json", "{ \"OPT\": { \"p0\": \"1\", } ,,, }"},
      {"eleven.json",
       "{\"a\":{},\"b\":{},\"c\":{},\"d\":{},\"e\":{},\"f\":{},\"g\":{},\"h\":{},\"i\":{},\"j\":{},\"k\":{}}"},
  };
  for (const auto &c : cases) {
    root_file input(c.name, c.text);
    int ret = 0;
    build(json.get(), input, &ret);
    EXPECT_NE(ret, 0) << c.name;
    EXPECT_NE(json->ParamParserToFile(input.path(), ""), 0) << c.name;
    // Cuts the five characters of ".json" to get the name the file form would have used for its
    // default output.
    std::string bin = input.host.substr(0, input.host.size() - 5) + ".bin";
    EXPECT_FALSE(std::filesystem::exists(bin)) << c.name;
  }
  // More than 128 values in one record.
  std::string text = "{ \"BIG\": {";
  // Writes p0 to p128 without a gap, which is 129 values, so the count is the one thing wrong with
  // this input.
  for (int i = 0; i < 129; ++i) text += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":\"1\"";
  root_file big("big.json", text + "} }");
  int ret = 0;
  build(json.get(), big, &ret);
  EXPECT_NE(ret, 0);
  // Records larger than the caller's buffer fail without writing past it.
  root_file opt("opt.json", "{ \"OPT\": { \"p0\": \"1\", \"p1\": \"2\" } }");
  // Two values need 16 + 16 = 32 bytes, so a stated capacity of 31 is one byte short. The 8 bytes
  // behind it are guards that must keep 0xEE.
  std::vector<unsigned char> small(31 + 8, 0xEE);
  int length = -1;
  EXPECT_NE(json->ParamParserToBuffer(opt.path(), small.data(), 31, &length), 0);
  for (size_t i = 31; i < small.size(); ++i) EXPECT_EQ(small[i], 0xEE) << i;
  // A failed build sets the length to 0, unlike a failed lookup with GetParamByName, which leaves
  // the caller's value alone.
  EXPECT_EQ(length, 0);
}

TEST_F(param_test, json_file_output_beside_the_input_or_named) {
  namespace fs = std::filesystem;
  fs::create_directories(std::string(compat_root()) + "/boards");
  root_file input("boards/board.json", "{ \"OPT\": { \"p0\": \"0x10\", \"p1\": \"5\" } }");
  // An empty output name selects the default: the input's path with its extension replaced by
  // .bin.
  EXPECT_EQ(json->ParamParserToFile(input.path(), ""), 0) << log();
  root_file bin("boards/board.bin");
  EXPECT_EQ(bytes(bin.read()), build(json.get(), input));
  std::string text = log();
  EXPECT_NE(text.find("json_file=" + input.platform + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("json_path=" + input.platform + "\n"), std::string::npos) << text;

  // An explicit output path is used as given, and the contents must not depend on which way the
  // file was named.
  root_file named("named.bin");
  EXPECT_EQ(json->ParamParserToFile(input.path(), named.path()), 0);
  EXPECT_EQ(named.read(), bin.read());
}

TEST_F(param_test, ini_sections_become_records) {
  ASSERT_NE(ini.get(), nullptr);
  // The head section announces how many numbered sections follow, and cnt how many p keys each one
  // holds. Values may be hexadecimal, decimal or negative; -1 is stored as 0xFFFFFFFF.
  root_file input("p.ini",
                  "[head]\nsection_cnt=2\n"
                  "[section0]\nname=OPT\ncnt=2\np0=0x10\np1=5\n"
                  "[section1]\nname=VERYLONGNAME15X\ncnt=5\np0=1\np1=2\np2=3\np3=4\np4=-1\n");
  std::vector<unsigned char> set = build(ini.get(), input);
  std::vector<unsigned char> want = record("OPT", {16, 5});
  // The 15-character name is cut to its first 11 characters, as in the JSON builder.
  std::vector<unsigned char> second = record("VERYLONGNAM", {1, 2, 3, 4, 0xFFFFFFFF});
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(set, want);

  EXPECT_EQ(ini->ParamParserToFile(input.path(), ""), 0);
  EXPECT_EQ(bytes(root_file("p.bin").read()), want);
}

TEST_F(param_test, ini_build_failures) {
  // The inputs cover a section beyond the announced count, no head section, a cnt larger than the
  // keys present, an empty value, a section without a name, and a cnt of 129.
  struct {
    const char *name;
    const char *text;
  } cases[] = {
      {"count.ini", "[head]\nsection_cnt=2\n[section0]\nname=A\ncnt=0\n[section1]\nname=B\ncnt=0\n[extra]\n"},
      {"nohead.ini", "[section0]\nname=A\ncnt=0\n"},
      {"gap.ini", "[head]\nsection_cnt=1\n[section0]\nname=A\ncnt=2\np0=1\n"},
      {"text.ini", "[head]\nsection_cnt=1\n[section0]\nname=A\ncnt=1\np0=\n"},
      {"noname.ini", "[head]\nsection_cnt=1\n[section0]\ncnt=1\np0=1\n"},
      {"toomany.ini", "[head]\nsection_cnt=1\n[section0]\nname=A\ncnt=129\n"},
  };
  for (const auto &c : cases) {
    root_file input(c.name, c.text);
    int ret = 0;
    build(ini.get(), input, &ret);
    EXPECT_NE(ret, 0) << c.name;
    EXPECT_NE(ini->ParamParserToFile(input.path(), ""), 0) << c.name;
    std::string bin = input.host.substr(0, input.host.size() - 4) + ".bin";
    EXPECT_FALSE(std::filesystem::exists(bin)) << c.name;
  }
  EXPECT_NE(log().find("Err: ret = "), std::string::npos);
  // No content is given here, so the builder is handed the path of a file that does not exist and
  // must report that as a failure too.
  root_file missing("missing.ini");
  int ret = 0;
  build(ini.get(), missing, &ret);
  EXPECT_NE(ret, 0);
}

TEST_F(param_test, a_builder_loaded_from_elsewhere_finds_its_configuration_module_beside_the_program) {
  // Copies of the builders in a folder without the configuration modules: these must come from
  // the running program's folder, not the builder's.
  namespace fs = std::filesystem;
  fs::path folder = fs::path(compat_root()) / "mods";
  fs::create_directories(folder);
  root_file json_input("in.json", "{ \"OPT\": { \"p0\": \"0x10\", \"p1\": \"5\" } }");
  root_file ini_input("in.ini", "[head]\nsection_cnt=1\n[section0]\nname=OPT\ncnt=2\np0=16\np1=5\n");
  struct {
    const char *dll;
    const char *guid;
    const root_file *input;
  } cases[] = {{"parmjson.dll", PARMJSON_GUID, &json_input}, {"parmini.dll", PARMINI_GUID, &ini_input}};
  for (const auto &c : cases) {
    // This form of copy_file throws if the target already exists, so the folder must not hold a
    // copy from before.
    fs::copy_file(fs::path(test_support::program_folder()) / c.dll, folder / c.dll);
    // Loading by full path makes sure the copy in the folder is the one under test, not the module
    // beside the program.
    std::string copy = compat::platform_path((folder / c.dll).string());
    module_table<param_if> table(copy.c_str(), c.guid);
    ASSERT_NE(table.get(), nullptr) << c.dll;
    EXPECT_EQ(build(table.get(), *c.input), record("OPT", {16, 5}, true)) << c.dll << log();
  }
}

TEST_F(param_test, records_are_found_by_exact_name_within_the_callers_capacity) {
  // The set is 32 bytes for OPT plus 48 for the second record, 80 in all. Placing the long record
  // last lets the shortened set further down cut into it.
  std::vector<unsigned char> set = record("OPT", {16, 5});
  std::vector<unsigned char> dram = record("ABCDEFGHIJK", {1, 2, 3, 4, 5});
  set.insert(set.end(), dram.begin(), dram.end());
  const int set_len = static_cast<int>(set.size());

  struct {
    const param_if *table;
    // The modules differ in what a lookup returns: the JSON one gives header and values, 36 bytes
    // for five values, while the INI one includes the padding, 48 bytes.
    bool padding;
  } modules[] = {{json.get(), false}, {ini.get(), true}};
  for (const auto &m : modules) {
    std::vector<unsigned char> out(64, 0xCC);
    int length = -1;
    ASSERT_EQ(m.table->GetParamByName("ABCDEFGHIJK", set.data(), set_len, out.data(), 64, &length), 0);
    std::vector<unsigned char> want = record("ABCDEFGHIJK", {1, 2, 3, 4, 5}, m.padding);
    ASSERT_EQ(length, static_cast<int>(want.size())) << m.padding;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    for (size_t i = want.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xCC) << i;

    // A name that is not there is no failure and touches nothing.
    std::fill(out.begin(), out.end(), 0xCC);
    // Since a missing name also returns 0, the untouched length is what tells a caller that
    // nothing was found.
    length = -1;
    EXPECT_EQ(m.table->GetParamByName("SYS", set.data(), set_len, out.data(), 64, &length), 0);
    EXPECT_EQ(m.table->GetParamByName("opt", set.data(), set_len, out.data(), 64, &length), 0);
    // A ten-character prefix of a stored name must not match, nor may the letter case differ.
    EXPECT_EQ(m.table->GetParamByName("ABCDEFGHIJ", set.data(), set_len, out.data(), 64, &length), 0);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(out, std::vector<unsigned char>(64, 0xCC));

    // The full name of a record stored cut to 11 characters can never match.
    EXPECT_NE(m.table->GetParamByName("ABCDEFGHIJKLMNO", set.data(), set_len, out.data(), 64, &length), 0);
    // Twelve characters is the shortest name that is refused; eleven still fits the name area with
    // its terminating zero.
    EXPECT_NE(m.table->GetParamByName("ABCDEFGHIJKL", set.data(), set_len, out.data(), 64, &length), 0);

    // A record larger than the caller's area fails and writes nothing.
    int need = static_cast<int>(want.size());
    // One byte short of the need, 35 or 47 depending on the module, tests the exact limit. The
    // area still holds 0xCC from the fill above.
    EXPECT_NE(m.table->GetParamByName("ABCDEFGHIJK", set.data(), set_len, out.data(), need - 1, &length), 0);
    EXPECT_EQ(out, std::vector<unsigned char>(64, 0xCC));
    EXPECT_EQ(length, -1);

    // A set whose last record is cut short is refused rather than read past its end.
    EXPECT_NE(m.table->GetParamByName("ABCDEFGHIJK", set.data(), set_len - 4, out.data(), 64, &length), 0);
    // A null name is an error, whereas a valid name that is absent is not.
    EXPECT_NE(m.table->GetParamByName(nullptr, set.data(), set_len, out.data(), 64, &length), 0);
  }
  EXPECT_NE(log().find("Err GetParamByName "), std::string::npos);
}

}  // namespace
