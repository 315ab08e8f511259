#include "work_lanes.h"

#include <sched.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace gpupixel {
namespace {

// Two lanes at most: the effects run beside capture, decoding and drawing, and two cores hold a
// webcam's frame rate.
int CoresToUse() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return CPU_COUNT(&set) >= 2 ? 2 : 1;
}

class Helper {
 public:
  Helper() : thread_([this] { Loop(); }) { thread_.detach(); }

  // Runs body(begin, end) on the helper while the caller does its own part; false when the helper
  // is taken by another caller.
  bool Start(const std::function<void(int, int)>* body, int begin, int end) {
    std::unique_lock<std::mutex> hold(lock_);
    if (busy_) return false;
    busy_ = true;
    body_ = body;
    begin_ = begin;
    end_ = end;
    ++posted_;
    wake_.notify_one();
    return true;
  }

  // Waits for the helper's part; an exception thrown there comes out here.
  void Wait() {
    std::exception_ptr failure;
    {
      std::unique_lock<std::mutex> hold(lock_);
      done_wake_.wait(hold, [this] { return done_ == posted_; });
      busy_ = false;
      failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  void Loop() {
    unsigned long seen = 0;
    for (;;) {
      const std::function<void(int, int)>* body;
      int begin, end;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [&] { return posted_ != seen; });
        seen = posted_;
        body = body_;
        begin = begin_;
        end = end_;
      }
      std::exception_ptr failure;
      try {
        (*body)(begin, end);
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = failure;
        done_ = seen;
      }
      done_wake_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, done_wake_;
  bool busy_ = false;
  const std::function<void(int, int)>* body_ = nullptr;
  int begin_ = 0, end_ = 0;
  unsigned long posted_ = 0, done_ = 0;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Never destroyed: the helper waits for work until the process ends.
Helper* TheHelper() {
  static Helper* helper = WorkLanes() > 1 ? new Helper() : nullptr;
  return helper;
}

}  // namespace

int WorkLanes() {
  static const int lanes = CoresToUse();
  return lanes;
}

void ForEachPart(int count, const std::function<void(int begin, int end)>& body) {
  if (count <= 0) return;
  Helper* helper = count > 1 ? TheHelper() : nullptr;
  const int half = count / 2;
  if (helper == nullptr || !helper->Start(&body, half, count)) {
    body(0, count);
    return;
  }
  // The helper's part must be finished before body goes out of scope, whatever happens here.
  struct waiter {
    Helper* helper;
    bool waited = false;
    ~waiter() {
      if (!waited) {
        try {
          helper->Wait();
        } catch (...) {
        }
      }
    }
  } wait_guard{helper};
  body(0, half);
  wait_guard.waited = true;
  helper->Wait();
}

}  // namespace gpupixel
