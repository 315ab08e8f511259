#include "work_lanes.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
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

// The work of one call: its range cut into pieces that both lanes take one at a time, so that a
// lane whose core is busy elsewhere leaves the rest of the pieces to the other one.
struct Job {
  const std::function<void(int, int)> *body = nullptr;
  int count = 0;
  int piece = 1;
  std::atomic<int> next{0};

  // Runs pieces until none is left.
  void Work() {
    for (;;) {
      const int begin = next.fetch_add(piece);
      if (begin >= count) return;
      (*body)(begin, std::min(count, begin + piece));
    }
  }
};

class Helper {
 public:
  Helper() : thread_([this] { Loop(); }) { thread_.detach(); }

  // Offers the helper job; false when another caller's job has it.
  bool Start(Job *job) {
    std::lock_guard<std::mutex> hold(lock_);
    if (job_ != nullptr) return false;
    job_ = job;
    taken_ = finished_ = false;
    wake_.notify_one();
    return true;
  }

  // Takes the job back once the caller ran out of pieces: at once when the helper has not taken it
  // up yet (its core may be busy elsewhere: no reason to wait for it), else when it has left it.
  // An exception thrown in the helper's pieces comes out here.
  void Finish() {
    std::exception_ptr failure;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (taken_) done_wake_.wait(hold, [this] { return finished_; });
      job_ = nullptr;
      failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  void Loop() {
    for (;;) {
      Job *job;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return job_ != nullptr && !taken_; });
        taken_ = true;
        job = job_;
      }
      std::exception_ptr failure;
      try {
        job->Work();
      } catch (...) {
        failure = std::current_exception();
        job->next.store(job->count);  // the caller stops taking pieces too
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        failure_ = failure;
        finished_ = true;
      }
      done_wake_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, done_wake_;
  Job *job_ = nullptr;
  bool taken_ = false, finished_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Never destroyed: the helper waits for work until the process ends.
Helper *TheHelper() {
  static Helper *helper = WorkLanes() > 1 ? new Helper() : nullptr;
  return helper;
}

}  // namespace

int WorkLanes() {
  static const int lanes = CoresToUse();
  return lanes;
}

void CopyBytes(void *to, const void *from, size_t bytes) {
  constexpr size_t kBlock = 64 * 1024;
  if (bytes < 8 * kBlock) {
    std::memcpy(to, from, bytes);
    return;
  }
  const int blocks = static_cast<int>((bytes + kBlock - 1) / kBlock);
  ForEachPart(blocks, [&](int begin, int end) {
    const size_t first = static_cast<size_t>(begin) * kBlock;
    const size_t last = std::min(bytes, static_cast<size_t>(end) * kBlock);
    std::memcpy(static_cast<char *>(to) + first, static_cast<const char *>(from) + first, last - first);
  });
}

void ForEachPart(int count, const std::function<void(int begin, int end)> &body) {
  if (count <= 0) return;
  Job job;
  job.body = &body;
  job.count = count;
  // Pieces small enough to even out a lane that starts late, large enough to cost little each.
  job.piece = std::max(1, count / 16);
  Helper *helper = count > job.piece ? TheHelper() : nullptr;
  // Alone, the pieces are the same as shared: a band filter's sums then round alike either way.
  if (helper == nullptr || !helper->Start(&job)) {
    job.Work();
    return;
  }
  // The helper must have left the job before it goes out of scope, whatever happens here.
  struct finisher {
    Helper *helper;
    bool finished = false;
    ~finisher() {
      if (!finished) {
        try {
          helper->Finish();
        } catch (...) {
        }
      }
    }
  } finish_guard{helper};
  try {
    job.Work();
  } catch (...) {
    job.next.store(count);
    throw;
  }
  finish_guard.finished = true;
  helper->Finish();
}

}  // namespace gpupixel
