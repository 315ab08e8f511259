/*
 * Gathers the time ratios that benchmarks record and prints them as tab-separated lines once all
 * benchmarks have run. record_ratios reduces a benchmark's ratios to min, median and max, shows
 * them as counters and stores them under the row's name. run_and_report then walks the stored rows
 * and judges each goal by the median. The list is shared, so both hold rows_lock while using it.
 */
#include "ratio_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace bench {

namespace {

struct row_s {
  spread_s spread;
  goal_s goal;
  size_t count = 0;
};

std::mutex rows_lock;
// In the order the rows were first recorded.
std::vector<std::pair<std::string, row_s>> &rows() {
  static std::vector<std::pair<std::string, row_s>> list;
  return list;
}

// Three significant digits, for display only: a median of 1.004 prints as 1, but met_by receives
// the unrounded value.
std::string number(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace

std::string goal_s::text() const { return (kind == kind_e::at_most ? "<= " : ">= ") + number(value); }

spread_s spread_of(std::vector<double> values) {
  spread_s out;
  if (values.empty()) return out;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  out.min = values.front();
  out.max = values.back();
  // An even count averages the middle two: 1, 2, 4, 8 gives 3.
  out.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return out;
}

void record_ratios(benchmark::State &state, const std::string &row, const std::vector<double> &ratios, goal_s goal) {
  const spread_s spread = spread_of(ratios);
  state.counters["ratio_min"] = spread.min;
  state.counters["ratio_median"] = spread.median;
  state.counters["ratio_max"] = spread.max;
  // Without ratios the counters are still set, but no row is stored.
  if (ratios.empty()) return;
  std::lock_guard<std::mutex> guard(rows_lock);
  auto &list = rows();
  // A benchmark that runs again replaces its row and keeps its place in the order.
  auto found = std::find_if(list.begin(), list.end(), [&](const auto &entry) { return entry.first == row; });
  row_s value{spread, goal, ratios.size()};
  if (found == list.end())
    list.emplace_back(row, value);
  else
    found->second = value;
}

int run_and_report(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::lock_guard<std::mutex> guard(rows_lock);
  for (const auto &[name, row] : rows()) {
    printf("ratio\t%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), number(row.spread.min).c_str(),
           number(row.spread.median).c_str(), number(row.spread.max).c_str(), row.goal.text().c_str(),
           row.goal.met_by(row.spread.median) ? "met" : "missed");
  }
  fflush(stdout);
  // A missed goal shows only in the printed line; the exit code stays 0.
  return 0;
}

}  // namespace bench
