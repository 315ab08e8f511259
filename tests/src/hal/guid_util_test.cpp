// GUID texts and bytes.
#include <gtest/gtest.h>

#include "hal/guid_util.h"

namespace {

const GUID sample = {0x9D1638E3, 0x1E6E, 0x71FB, {0x91, 0xED, 0xC4, 0xC0, 0xDF, 0x70, 0xFF, 0x37}};

TEST(guid_util, text_round_trip_in_braced_upper_case) {
  EXPECT_EQ(hal::guid_to_text(sample), QLatin1String("{9D1638E3-1E6E-71FB-91ED-C4C0DF70FF37}"));
  const GUID small = {0x1, 0x2, 0x3, {0, 1, 2, 3, 4, 5, 6, 0xA}};
  EXPECT_EQ(hal::guid_to_text(small), QLatin1String("{00000001-0002-0003-0001-02030405060A}"));

  GUID parsed{};
  ASSERT_TRUE(hal::guid_from_text(QStringLiteral("  {9d1638e3-1e6e-71fb-91ed-c4c0df70ff37}\n"), parsed));
  EXPECT_EQ(parsed, sample);
}

TEST(guid_util, texts_that_are_not_a_whole_guid_are_refused_without_touching_the_result) {
  for (const char *text : {"", "{9D1638E3-1E6E-71FB-91ED-C4C0DF70FF}", "9D1638E3-1E6E-71FB-91ED-C4C0DF70FF37",
                           "{9D1638E3-1E6E-71FB-91ED-C4C0DF70FFxx}", "{9D1638E3}"}) {
    GUID guid = sample;
    EXPECT_FALSE(hal::guid_from_text(QString::fromLatin1(text), guid)) << text;
    EXPECT_EQ(guid, sample);
  }
}

TEST(guid_util, memory_form_and_unit_naming) {
  EXPECT_EQ(hal::guid_to_bytes(sample).toHex(), QByteArray("e338169d6e1efb7191edc4c0df70ff37"));
  EXPECT_TRUE(hal::guid_names_unit(sample));
  const GUID tail_only = {0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_FALSE(hal::guid_names_unit(tail_only));
  EXPECT_FALSE(hal::guid_is_zero(tail_only));
  EXPECT_TRUE(hal::guid_is_zero(GUID{}));
}

}  // namespace
