// GUID texts: the platform's form, both ways, and the texts that are not GUIDs.
#include <gtest/gtest.h>
#include <objbase.h>
#include <compat/guid_text.h>

#include <string>

namespace {

// These tests pin down how GUIDs turn into text and back, first through the compat helpers and
// then through the OLE calls that do the same job. One table of GUID and text pairs drives both
// directions, so each row proves formatting and parsing against the same literal. The helpers
// accept the form without braces, while the OLE parsers insist on braces and report failure
// through result codes.
const GUID filter_clsid = {0x8E14549B, 0xDB61, 0x4309, {0xAF, 0xA1, 0x35, 0x78, 0xE9, 0x27, 0xE9, 0x35}};
const GUID video_input_category = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const GUID all_ones = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// Every byte differs, so a swapped or misplaced byte shows up in the text. The first three fields
// print as numbers, 0x0506 giving 0506, while the eight trailing bytes print in array order and
// split after the second: 090A, then 0B0C0D0E0F10.
const GUID byte_order = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

struct text_row {
  GUID guid;
  const char *text;
};

const text_row known[] = {
    {filter_clsid, "{8E14549B-DB61-4309-AFA1-3578E927E935}"},
    {video_input_category, "{860BB310-5D01-11D0-BD3B-00A0C911CE86}"},
    {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
    {all_ones, "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
    {byte_order, "{01020304-0506-0708-090A-0B0C0D0E0F10}"},
};

// Widens one char at a time, which is correct only for ASCII; GUID texts contain nothing else.
std::u16string wide(const char *text) { return std::u16string(text, text + strlen(text)); }

TEST(guid_text, formats_upper_case_with_braces_and_reads_back) {
  for (const text_row &row : known) {
    EXPECT_EQ(compat::guid_to_text(row.guid), row.text);
    EXPECT_EQ(compat::guid_to_wide_text(row.guid), wide(row.text));
    auto back = compat::guid_from_text(std::string(row.text));
    // The optional must hold a value before the next line dereferences it, so a failure here ends
    // the test.
    ASSERT_TRUE(back.has_value()) << row.text;
    EXPECT_TRUE(IsEqualGUID(*back, row.guid)) << row.text;
  }
}

TEST(guid_text, reads_either_case_and_the_bare_form) {
  // The category is written in mixed case in the registry; it is the same identifier.
  for (const char *text : {"{860BB310-5D01-11d0-BD3B-00A0C911CE86}", "{860bb310-5d01-11d0-bd3b-00a0c911ce86}",
                           "860BB310-5D01-11d0-BD3B-00A0C911CE86"}) {
    auto parsed = compat::guid_from_text(std::string(text));
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_TRUE(IsEqualGUID(*parsed, video_input_category)) << text;
  }
}

// Most rows differ from a valid text in one respect. The dash rows keep the full 38 characters, so
// a length check alone would let them through, and the plus sign is there because number parsers
// such as strtoul accept a leading sign.
const char *const not_guids[] = {
    "",
    "{}",
    "{8E14549B-DB61-4309-AFA1-3578E927E935",    // no closing brace
    "8E14549B-DB61-4309-AFA1-3578E927E935}",    // no opening brace
    "{8E14549B-DB61-4309-AFA1-3578E927E93}",    // one digit short
    "{8E14549B-DB61-4309-AFA1-3578E927E9355}",  // one digit too many
    "{8E14549BDDB61-4309-AFA1-3578E927E935}",   // dash replaced
    "{8E14549B-DB61-4309-AFA13578E927E9355}",   // dash moved
    "{8E14549G-DB61-4309-AFA1-3578E927E935}",   // not hexadecimal
    "(8E14549B-DB61-4309-AFA1-3578E927E935)",
    "{8E14549B-DB61-4309-AFA1-3578E927E935} ",
    "{+E14549B-DB61-4309-AFA1-3578E927E935}",
};

TEST(guid_text, refuses_texts_that_are_not_guids) {
  for (const char *text : not_guids) EXPECT_FALSE(compat::guid_from_text(std::string(text)).has_value()) << text;
}

TEST(guid_ole, string_from_guid2_writes_39_characters_or_nothing) {
  OLECHAR buffer[64];
  // The count includes the terminator: 32 digits, 4 dashes and 2 braces make 38 characters, plus
  // the zero. The size argument counts characters, not bytes.
  EXPECT_EQ(StringFromGUID2(filter_clsid, buffer, 64), 39);
  EXPECT_EQ(std::u16string(buffer), u"{8E14549B-DB61-4309-AFA1-3578E927E935}");
  EXPECT_EQ(StringFromGUID2(filter_clsid, buffer, 39), 39);
  // A marker that shows the failing call leaves the start of the buffer untouched.
  buffer[0] = u'x';
  EXPECT_EQ(StringFromGUID2(filter_clsid, buffer, 38), 0);  // no room for the terminating zero
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(StringFromGUID2(filter_clsid, nullptr, 64), 0);
}

TEST(guid_ole, string_from_clsid_gives_task_memory) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(video_input_category, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"{860BB310-5D01-11D0-BD3B-00A0C911CE86}");
  // The caller owns the returned string and must release it with the task allocator.
  CoTaskMemFree(text);
  EXPECT_EQ(StringFromCLSID(filter_clsid, nullptr), E_INVALIDARG);
}

TEST(guid_ole, clsid_and_iid_from_string_need_the_braced_form) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(u"{8e14549b-db61-4309-afa1-3578e927e935}", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, filter_clsid));
  IID iid{};
  EXPECT_EQ(IIDFromString(u"{00000001-0000-0000-C000-000000000046}", &iid), S_OK);
  EXPECT_TRUE(IsEqualGUID(iid, IID_IClassFactory));

  for (const char16_t *bad :
       {u"8E14549B-DB61-4309-AFA1-3578E927E935", u"{8E14549B-DB61-4309-AFA1-3578E927E93Z}", u""}) {
    clsid = filter_clsid;
    // The same bad text yields a different error code from each function, so callers can't test
    // for one shared value.
    EXPECT_EQ(CLSIDFromString(bad, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(IIDFromString(bad, &iid), E_INVALIDARG);
  }
  EXPECT_EQ(CLSIDFromString(u"{8E14549B-DB61-4309-AFA1-3578E927E935}", nullptr), E_INVALIDARG);
  // A null text is not an error: it succeeds and yields the null GUID, whereas a null output
  // pointer fails.
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, GUID_NULL));
}

}  // namespace
