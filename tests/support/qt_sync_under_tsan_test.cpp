// The ThreadSanitizer hooks of the test programs (qt_sync_under_tsan.cpp) tell the sanitizer of
// the ordering Qt gives between threads and of no other. Each case runs in a child role in which
// a worker thread reads a value the main thread wrote: ordered by a queued call it must pass,
// ordered by nothing it must still be reported (the child then ends with the sanitizer's exit
// code, 66), whatever else the sender did that Qt does not deliver to the worker. Only the
// thread-sanitizer build can tell.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <new>

#include "child_process.h"
#include "time_scale.h"

namespace {

class emitter : public QObject {
  Q_OBJECT
 signals:
  void fired();
  void other_fired();
};

// What the sanitizer judges: written by the main thread, read on the worker.
int shared_value = 0;
int read_value = 0;
// Tells the worker that the value was written without ordering anything for the sanitizer.
std::atomic<bool> value_written{false};

struct worker_s {
  QThread thread;
  QObject receiver;
  worker_s() {
    receiver.moveToThread(&thread);
    thread.start();
  }
  ~worker_s() {
    thread.quit();
    thread.wait();
  }
};

void nothing() {}

void read_and_quit() {
  read_value = shared_value;
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The value written before a queued emission is read in the slot.
CHILD_ROLE(read_after_queued_emission) {
  int argc = 1;
  char name[] = "qt_sync";
  char *argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  worker_s worker;
  emitter source;
  QObject::connect(&source, &emitter::fired, &worker.receiver, read_and_quit, Qt::QueuedConnection);
  shared_value = 1;
  emit source.fired();
  app.exec();
  return read_value == 1 ? 0 : 1;
}

// The same through the sender's second signal, while its first is connected to the worker too.
CHILD_ROLE(read_after_queued_emission_of_a_second_signal) {
  int argc = 1;
  char name[] = "qt_sync";
  char *argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  worker_s worker;
  emitter source;
  QObject::connect(&source, &emitter::fired, &worker.receiver, nothing, Qt::QueuedConnection);
  QObject::connect(&source, &emitter::other_fired, &worker.receiver, read_and_quit, Qt::QueuedConnection);
  shared_value = 1;
  emit source.other_fired();
  app.exec();
  return read_value == 1 ? 0 : 1;
}

// What the main thread does around its write: `before` with the worker's receiver (connections
// made and ended), `after_write` right after the write, with `source` (the emission the case is
// about).
struct unordered_case_s {
  std::function<emitter *(QObject *receiver)> before;
  std::function<void(emitter *source)> after_write;
};

// The value is written and read in a queued call the worker posts to itself once it sees the
// value written: nothing Qt does orders the two.
int read_unordered(const unordered_case_s &the_case) {
  int argc = 1;
  char name[] = "qt_sync";
  char *argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  worker_s worker;
  QObject *receiver = &worker.receiver;
  emitter *source = the_case.before(receiver);
  QMetaObject::invokeMethod(
      receiver,
      [receiver] {
        while (!value_written.load(std::memory_order_relaxed)) QThread::yieldCurrentThread();
        QMetaObject::invokeMethod(receiver, read_and_quit, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  shared_value = 1;
  the_case.after_write(source);
  value_written.store(true, std::memory_order_relaxed);
  app.exec();
  return read_value == 1 ? 0 : 1;
}

// An emission nobody is connected to.
CHILD_ROLE(read_after_an_unrelated_emission) {
  emitter source;
  return read_unordered({[&](QObject *) { return &source; }, [](emitter *from) { emit from->fired(); }});
}

// The sender's other signal is connected to the worker: this one is not.
CHILD_ROLE(read_after_an_unconnected_sibling_signal) {
  emitter source;
  return read_unordered({[&](QObject *receiver) {
                           QObject::connect(&source, &emitter::fired, receiver, nothing, Qt::QueuedConnection);
                           return &source;
                         },
                         [](emitter *from) { emit from->other_fired(); }});
}

// A direct connection calls the worker's object on the emitting thread.
CHILD_ROLE(read_after_a_direct_emission) {
  emitter source;
  return read_unordered({[&](QObject *receiver) {
                           QObject::connect(&source, &emitter::fired, receiver, nothing, Qt::DirectConnection);
                           return &source;
                         },
                         [](emitter *from) { emit from->fired(); }});
}

// The queued connection was ended before the emission.
CHILD_ROLE(read_after_a_disconnected_emission) {
  emitter source;
  return read_unordered({[&](QObject *receiver) {
                           QObject::disconnect(
                               QObject::connect(&source, &emitter::fired, receiver, nothing, Qt::QueuedConnection));
                           return &source;
                         },
                         [](emitter *from) { emit from->fired(); }});
}

// A sender connected queued to the worker ended, and a new one at its address emits.
CHILD_ROLE(read_after_an_emission_of_a_sender_at_a_dead_ones_address) {
  alignas(emitter) unsigned char place[sizeof(emitter)];
  emitter *reborn = nullptr;
  const int result =
      read_unordered({[&](QObject *receiver) {
                        auto *first = new (place) emitter;
                        QObject::connect(first, &emitter::fired, receiver, nothing, Qt::QueuedConnection);
                        first->~emitter();
                        reborn = new (place) emitter;
                        return reborn;
                      },
                      [](emitter *from) { emit from->fired(); }});
  reborn->~emitter();
  return result;
}

TEST(qt_sync_under_tsan, a_read_ordered_by_a_queued_call_passes_and_one_ordered_by_nothing_is_reported) {
#if !defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "only the thread sanitizer judges the order";
#else
  const struct {
    const char *role;
    int exit_code;
  } cases[] = {
      {"read_after_queued_emission", 0},
      {"read_after_queued_emission_of_a_second_signal", 0},
      {"read_after_an_unrelated_emission", 66},
      {"read_after_an_unconnected_sibling_signal", 66},
      {"read_after_a_direct_emission", 66},
      {"read_after_a_disconnected_emission", 66},
      {"read_after_an_emission_of_a_sender_at_a_dead_ones_address", 66},
  };
  for (const auto &the_case : cases)
    EXPECT_EQ(test_support::run_child(the_case.role, {}, test_support::scaled_ms(20000)), the_case.exit_code)
        << the_case.role;
#endif
}

}  // namespace

#include "qt_sync_under_tsan_test.moc"
