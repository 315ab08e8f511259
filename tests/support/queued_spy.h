// A signal spy for signals emitted on another thread. QSignalSpy records a call on the thread
// that emits it, so reading or clearing it from the test thread while the sender keeps emitting
// is a data race. queued_spy records each call through a queued connection instead: the calls
// land on the thread that made the spy, in the order they were emitted, while that thread runs
// its event loop (wait() does).
#pragma once

#include <QObject>
#include <QTest>

#include <tuple>
#include <type_traits>
#include <vector>

namespace test_support {

template <class... Args>
class queued_spy {
 public:
  using call = std::tuple<std::decay_t<Args>...>;

  template <class Sender>
  queued_spy(const Sender *sender, void (Sender::*signal)(Args...)) {
    QObject::connect(
        sender, signal, &context_, [this](Args... args) { calls_.emplace_back(args...); }, Qt::QueuedConnection);
  }

  int count() const { return static_cast<int>(calls_.size()); }
  const call &at(int index) const { return calls_.at(static_cast<size_t>(index)); }
  const call &last() const { return calls_.back(); }
  void clear() { calls_.clear(); }

  // Runs the event loop until a call arrives after this one was made, or `ms` pass.
  bool wait(int ms = 5000) {
    const int before = count();
    return QTest::qWaitFor([&] { return count() > before; }, ms);
  }
  // Runs the event loop until `n` calls were recorded in all, or `ms` pass.
  bool wait_for_count(int n, int ms = 5000) {
    return QTest::qWaitFor([&] { return count() >= n; }, ms);
  }

 private:
  QObject context_;
  std::vector<call> calls_;
};

template <class Sender, class... Args>
queued_spy(const Sender *, void (Sender::*)(Args...)) -> queued_spy<Args...>;

}  // namespace test_support
