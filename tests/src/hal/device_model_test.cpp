// Recognising the camera model from what the system reports, and each model's profile.
#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QMetaType>

#include "hal/device_description.h"
#include "hal/device_model.h"
#include "hal/device_profile.h"
#include "hal/guid_util.h"
#include "hal/meta_types.h"
#include "hal/xu_types.h"
#include "test_name.h"

namespace {

using hal::device_model_e;

struct recognition_case {
  const char *text;
  device_model_e expected;
};

class model_recognition : public testing::TestWithParam<recognition_case> {};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of recognition_case. Without it a failing case would be printed as raw bytes, pointer values
// included, which say nothing about the text.
void PrintTo(const recognition_case &c, std::ostream *os) { *os << test_support::test_name_from(c.text); }

// Gives the lower-case suffix of a test's name. The default branch takes UNKNOWN as well as values
// outside the enumeration, so a name always comes out.
std::string model_name(device_model_e model) {
  switch (model) {
    case device_model_e::B717: return "b717";
    case device_model_e::C614: return "c614";
    case device_model_e::D473: return "d473";
    default: return "unknown";
  }
}

TEST_P(model_recognition, finds_the_model_or_unknown) {
  const recognition_case &c = GetParam();
  const QString text = QString::fromUtf8(c.text);
  EXPECT_EQ(hal::device_model_of(text), c.expected);
  // The path helpers agree with the recognition.
  const bool known = c.expected != device_model_e::UNKNOWN;
  // The expected flag comes from the table and not from the result above, so the helpers are
  // checked even when the recognition itself is wrong. UNKNOWN has to make both of them false.
  EXPECT_EQ(hal::is_known_model_path(text), known);
  EXPECT_EQ(hal::model_has_xu(hal::device_model_of(text)), known);
}

// The hexadecimal rows pin the number's form: leading zeros do not matter, so 0x00007A51B717 is
// B717, but one more significant digit does, so 0x17A51D473 is unknown. The 0x prefix and the
// vendor half are both required, and a bad digit or a space spoils the whole text.
INSTANTIATE_TEST_SUITE_P(
    texts, model_recognition,
    testing::Values(
        recognition_case{"\\\\?\\usb#vid_7a51&pid_b717&mi_00#6&1a2b&0&0000#{65e8773d-8f56-11d0-"
                         "a3b9-00a0c9223196}\\global",
                         device_model_e::B717},
        recognition_case{"\\\\?\\USB#VID_7A51&PID_B717&MI_00#6&1A2B&0&0000#{65E8773D-8F56-11D0-"
                         "A3B9-00A0C9223196}\\GLOBAL",
                         device_model_e::B717},
        recognition_case{"usb#vid_7a51&pid_c614#5&0", device_model_e::C614},
        recognition_case{"Vid_7A51&Pid_d473", device_model_e::D473},
        recognition_case{"usb#vid_7a51&pid_c615#5&0", device_model_e::UNKNOWN},
        recognition_case{"usb#vid_7a52&pid_b717#5&0", device_model_e::UNKNOWN},
        // Only the first vendor/product pair counts.
        recognition_case{"vid_046d&pid_085e then vid_7a51&pid_b717", device_model_e::UNKNOWN},
        recognition_case{"0x7A51D473", device_model_e::D473}, recognition_case{"0X7a51d473", device_model_e::D473},
        recognition_case{"0x7a51c614", device_model_e::C614}, recognition_case{"0x00007A51B717", device_model_e::B717},
        recognition_case{"0xD473", device_model_e::UNKNOWN}, recognition_case{"0x17A51D473", device_model_e::UNKNOWN},
        recognition_case{"0x7A51D47G", device_model_e::UNKNOWN},
        recognition_case{"0x 7A51D473", device_model_e::UNKNOWN}, recognition_case{"0x", device_model_e::UNKNOWN},
        recognition_case{"7A51D473", device_model_e::UNKNOWN}, recognition_case{"Velk Camera", device_model_e::UNKNOWN},
        recognition_case{"", device_model_e::UNKNOWN}),
    [](const testing::TestParamInfo<recognition_case> &info) {
      // GoogleTest accepts only unique names made of letters, digits and underscores, so paths
      // with backslashes and '#' have to be converted first.
      return test_support::test_name_from(info.param.text) + "_is_" + model_name(info.param.expected);
    });

TEST(device_profile, the_three_models_and_nothing_else_have_profiles) {
  struct row_s {
    device_model_e model;
    const char *guid;
    int fallback, ptz_mode, desktop_top_view, inverted_mount;
  };
  // The last four columns are where the models differ: only C614 has the fallback and ptz mode 1,
  // and only D473 has the inverted mount, without the desktop top view.
  const row_s rows[] = {
      {device_model_e::C614, "{9F8C7B6D-1E4A-3C2D-5B6A-7E8F9D0C1B2A}", 1, 1, 1, 0},
      {device_model_e::B717, "{9D1638E3-1E6E-71FB-91ED-C4C0DF70FF37}", 0, 6, 1, 0},
      {device_model_e::D473, "{2DD3A84E-BCE2-2BE0-7A52-DE1198CF142F}", 0, 6, 0, 1},
  };
  for (const auto &row : rows) {
    const hal::device_profile_s *profile = hal::device_profile_for_model(row.model);
    // A fatal check, because the next lines dereference the pointer; it also ends the test for the
    // remaining rows.
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->model, int(row.model));
    // The text form is compared with case, so guid_to_text has to give braces and upper-case
    // digits.
    EXPECT_EQ(hal::guid_to_text(profile->xu_guid), QLatin1String(row.guid));
    EXPECT_EQ(profile->xu_enabled, 1);
    EXPECT_EQ(profile->second_unit_fallback, row.fallback);
    EXPECT_EQ(profile->xu_unit_index, -1);
    EXPECT_EQ(profile->ptz_mode, row.ptz_mode);
    EXPECT_EQ(profile->desktop_top_view, row.desktop_top_view);
    EXPECT_EQ(profile->inverted_mount, row.inverted_mount);
  }
  EXPECT_EQ(hal::device_profile_for_model(device_model_e::UNKNOWN), nullptr);
  // Values cast from outside the enumeration, below and above the known models, must give null and
  // not some neighbouring profile.
  EXPECT_EQ(hal::device_profile_for_model(device_model_e(-1)), nullptr);
  EXPECT_EQ(hal::device_profile_for_model(device_model_e(4)), nullptr);
  EXPECT_FALSE(hal::model_has_xu(device_model_e(4)));
}

TEST(device_model_key, is_the_enumerator_name_of_the_namespace_meta_enumeration) {
  EXPECT_EQ(hal::device_model_key(device_model_e::C614), QLatin1String("C614"));
  EXPECT_EQ(hal::device_model_key(device_model_e::B717), QLatin1String("B717"));
  EXPECT_EQ(hal::device_model_key(device_model_e::D473), QLatin1String("D473"));
  EXPECT_EQ(hal::device_model_key(device_model_e::UNKNOWN), QLatin1String("UNKNOWN"));
  // A number without an enumerator falls back to the UNKNOWN key, so callers get a usable name for
  // any value.
  EXPECT_EQ(hal::device_model_key(device_model_e(42)), QLatin1String("UNKNOWN"));

  const QMetaEnum meta = QMetaEnum::fromType<device_model_e>();
  EXPECT_STREQ(meta.name(), "device_model_e");
  // The number matters as well as the name: models are also passed on as plain integers, for
  // example to create_uvc_extension.
  EXPECT_EQ(meta.keyToValue("D473"), 2);
}

TEST(device_description, new_record_and_model_resolution_from_the_open_path) {
  hal::device_description_s description;
  EXPECT_EQ(description.model, device_model_e::UNKNOWN);
  EXPECT_EQ(description.spare_flag, 1);

  description.device_path = QStringLiteral("usb#vid_7a51&pid_c614");
  // A device path that names a C614 is not enough: while the open path is empty the model stays
  // UNKNOWN.
  EXPECT_EQ(description.resolve_model(), device_model_e::UNKNOWN);
  description.open_path = QStringLiteral("usb#vid_7a51&pid_d473");
  // The two paths now name different models, and the open path wins. The call both returns the
  // model and stores it in the record.
  EXPECT_EQ(description.resolve_model(), device_model_e::D473);
  EXPECT_EQ(description.model, device_model_e::D473);
}

TEST(meta_types, records_that_travel_in_queued_signals_are_known_by_name) {
  hal::register_meta_types();
  for (const char *name : {"hal::uvc_control_code_e", "hal::xu_feature_id_e", "hal::follow_mode_e",
                           "hal::portrait_screen_mode_e", "hal::client_settings_status_s", "hal::xu_capabilities_s",
                           "hal::device_model_e", "hal::uvc_control_info_s", "QList<hal::uvc_control_info_s>"}) {
    EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
  }
  // A capability record survives the copy a queued signal makes.
  hal::xu_capabilities_s caps;
  // One byte is set so that the record differs from a fresh one; a copy that was merely
  // default-constructed would fail the comparison.
  caps.bytes[17] = 1;
  const QMetaType type = QMetaType::fromName("hal::xu_capabilities_s");
  void *copy = type.create(&caps);
  EXPECT_EQ(*static_cast<hal::xu_capabilities_s *>(copy), caps);
  // create() allocated the copy on the heap, and only the same meta type can release it from a
  // void pointer.
  type.destroy(copy);
}

}  // namespace
