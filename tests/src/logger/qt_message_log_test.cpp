// The Qt message log: one plain-text entry per Qt message in <data>/VelkClient/dmp/logYYYYMMDD.txt,
// and the size check that empties a day's file grown past its limit.
#include <gtest/gtest.h>

#include <QFile>
#include <QtGlobal>

#include <filesystem>
#include <regex>

#include "child_process.h"
#include "log_test_files.h"
#include "logger/qt_message_log.h"

namespace fs = std::filesystem;

namespace {

fs::path day_file(const std::string &data) {
  return fs::path(data) / "VelkClient" / "dmp" / ("log" + log_test::local_date(0, "%Y%m%d") + ".txt");
}

std::string file_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(qt_message_log, writes_each_message_with_time_type_and_location_to_the_day_file) {
  const std::string data = log_test::root() + "/data";
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data));
  struct case_s {
    QtMsgType type;
    const char *label;
  };
  const case_s cases[] = {{QtDebugMsg, "[Debug]"},
                          {QtInfoMsg, "[Information]"},
                          {QtWarningMsg, "[Warning]"},
                          {QtCriticalMsg, "[Critical]"}};
  for (const case_s &c : cases) {
    fs::remove(day_file(data));
    QMessageLogContext context("/src/core/recorder/ffmpeg_encoder.cpp", 417, "bool encoder::open(int)", "cat");
    qt_message_handler(c.type, context, QStringLiteral("编码器 opened"));
    const std::string text = file_text(day_file(data));
    const std::regex entry(std::string(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (Mon|Tue|Wed|Thu|Fri|Sat|Sun)\] )") +
                           std::regex_replace(c.label, std::regex(R"([\[\]])"), R"(\$&)") +
                           R"( \( ffmpeg_encoder:417, bool encoder::open\(int\) \) \r\n编码器 opened\r\n \r\n$)");
    EXPECT_TRUE(std::regex_match(text, entry)) << text;
  }

  // A context without location (release builds of Qt) still gives a complete entry.
  fs::remove(day_file(data));
  qt_message_handler(QtWarningMsg, QMessageLogContext(), QStringLiteral("plain"));
  EXPECT_NE(file_text(day_file(data)).find("[Warning] ( :0,  ) \r\nplain\r\n \r\n"), std::string::npos);
}

CHILD_ROLE(qt_log_size_check) {
  const std::string data = args.at(0);
  const qint64 extra = std::stoll(args.at(1));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data));
  QMessageLogContext context("probe.cpp", 7, "void probe()", "default");
  qt_message_handler(QtWarningMsg, context, QStringLiteral("x"));  // message 1 gives the entry size
  const fs::path file = day_file(data);
  const auto entry = static_cast<qint64>(fs::file_size(file));
  const qint64 checked = logger::qt_message_check_interval;  // messages 2 .. 5001
  QFile day(QString::fromStdString(file.string()));
  if (!day.resize(logger::qt_message_log_limit - checked * entry + extra)) return 2;
  for (qint64 i = 0; i < checked; ++i) qt_message_handler(QtWarningMsg, context, QStringLiteral("x"));
  return 0;
}

TEST(qt_message_log, empties_a_day_file_past_its_limit_at_the_5001st_message) {
  struct case_s {
    qint64 extra;
    std::uintmax_t size_after;
  };
  const case_s cases[] = {{0, static_cast<std::uintmax_t>(logger::qt_message_log_limit)}, {1, 0}};
  for (const case_s &c : cases) {
    const std::string data = log_test::root() + "/data" + std::to_string(c.extra);
    ASSERT_EQ(test_support::run_child("qt_log_size_check", {data, std::to_string(c.extra)}), 0);
    EXPECT_EQ(fs::file_size(day_file(data)), c.size_after) << "extra " << c.extra;
  }
}
