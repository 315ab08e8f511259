// What every benchmark reports against its peer: the ratio of the two sides' times (or rates),
// measured side by side in each repetition, as min / median / max, with the goal beside it.
//
// A benchmark records its row with record_ratios() once its repetitions are done; the program's
// main (run_and_report) prints every row after Google Benchmark's own table, one line each:
//   ratio<TAB>row<TAB>min<TAB>median<TAB>max<TAB>goal<TAB>met|missed
// scripts/bench collects these lines of all programs into one table.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

// The goal a row's median must meet: at most or at least `value`.
struct goal_s {
  enum class kind_e { at_most, at_least } kind = kind_e::at_most;
  double value = 0;
  bool met_by(double median) const { return kind == kind_e::at_most ? median <= value : median >= value; }
  std::string text() const;
};
inline goal_s at_most(double value) { return {goal_s::kind_e::at_most, value}; }
inline goal_s at_least(double value) { return {goal_s::kind_e::at_least, value}; }

struct spread_s {
  double min = 0;
  double median = 0;
  double max = 0;
};
// Min, median and max of the values (all 0 for none).
spread_s spread_of(std::vector<double> values);

// Keeps the row (replacing an earlier record of the same name) and sets the state's counters
// ratio_min, ratio_median and ratio_max.
void record_ratios(benchmark::State &state, const std::string &row, const std::vector<double> &ratios, goal_s goal);

// Seconds of the wall clock since some fixed moment: how time_side_by_side measures by default.
inline double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times `ours` and `peer` (callables returning false on failure) once each per iteration of the
// state, taking turns at going first, so that a loaded machine weighs on both alike; the
// iteration's time is ours. `seconds` reads the clock they are measured by (the wall clock, or the
// process's CPU time). Returns the ratios ours / peer, or nothing after a failure (the state then
// says which side failed).
template <typename Ours, typename Peer, typename Seconds = double (*)()>
std::vector<double> time_side_by_side(benchmark::State &state, Ours &&ours, Peer &&peer,
                                      Seconds &&seconds = wall_seconds) {
  std::vector<double> ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double ours_s = 0, peer_s = 0;
    bool ours_ok = true, peer_ok = true;
    auto run_ours = [&] {
      const double start = seconds();
      ours_ok = ours();
      ours_s = seconds() - start;
    };
    auto run_peer = [&] {
      const double start = seconds();
      peer_ok = peer();
      peer_s = seconds() - start;
    };
    if (ours_first) {
      run_ours();
      run_peer();
    } else {
      run_peer();
      run_ours();
    }
    ours_first = !ours_first;
    if (!ours_ok || !peer_ok) {
      state.SkipWithError(ours_ok ? "the peer failed" : "our side failed");
      return {};
    }
    state.SetIterationTime(ours_s);
    ratios.push_back(ours_s / peer_s);
  }
  return ratios;
}

// Runs ours(i) and peer(i) for every i below count, taking turns at going first, and adds each
// side's time to ours_s and peer_s: both sides then meet the same moments of a loaded machine.
// False as soon as one side fails.
template <typename Ours, typename Peer>
bool time_interleaved(unsigned count, Ours &&ours, Peer &&peer, double &ours_s, double &peer_s) {
  using clock = std::chrono::steady_clock;
  for (unsigned i = 0; i < count; ++i) {
    const bool ours_first = i % 2 == 0;
    const auto t0 = clock::now();
    if (!(ours_first ? ours(i) : peer(i))) return false;
    const auto t1 = clock::now();
    if (!(ours_first ? peer(i) : ours(i))) return false;
    const auto t2 = clock::now();
    (ours_first ? ours_s : peer_s) += std::chrono::duration<double>(t1 - t0).count();
    (ours_first ? peer_s : ours_s) += std::chrono::duration<double>(t2 - t1).count();
  }
  return true;
}

// Initialises Google Benchmark with the arguments, runs the benchmarks and prints the rows.
int run_and_report(int argc, char **argv);

}  // namespace bench
