// The ThreadSanitizer hooks of the test programs (qt_sync_under_tsan.cpp) tell the sanitizer of
// the ordering Qt gives between threads and of no other. Each case runs in a child role in which
// a worker thread reads a value the main thread wrote: ordered by a queued call it must pass,
// ordered by nothing it must still be reported (the child then ends with the sanitizer's exit
// code, 66). Only the thread-sanitizer build can tell.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <atomic>

#include "child_process.h"
#include "time_scale.h"

namespace {

class emitter : public QObject {
  Q_OBJECT
 signals:
  void fired();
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

// The value is written before an emission nobody is connected to, and read in a queued call the
// worker posts to itself once it sees the value written: no ordering between the two.
CHILD_ROLE(read_after_an_unrelated_emission) {
  int argc = 1;
  char name[] = "qt_sync";
  char *argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  worker_s worker;
  emitter source;
  QObject *receiver = &worker.receiver;
  QMetaObject::invokeMethod(
      receiver,
      [receiver] {
        while (!value_written.load(std::memory_order_relaxed)) QThread::yieldCurrentThread();
        QMetaObject::invokeMethod(receiver, read_and_quit, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  shared_value = 1;
  emit source.fired();
  value_written.store(true, std::memory_order_relaxed);
  app.exec();
  return read_value == 1 ? 0 : 1;
}

TEST(qt_sync_under_tsan, a_read_ordered_by_a_queued_call_passes_and_one_ordered_by_nothing_is_reported) {
#if !defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "only the thread sanitizer judges the order";
#else
  EXPECT_EQ(test_support::run_child("read_after_queued_emission", {}, test_support::scaled_ms(20000)), 0);
  EXPECT_EQ(test_support::run_child("read_after_an_unrelated_emission", {}, test_support::scaled_ms(20000)), 66);
#endif
}

}  // namespace

#include "qt_sync_under_tsan_test.moc"
