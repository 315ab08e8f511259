// Mutexes. A mutex is owned by one thread at a time and may be taken again by its owner. A
// named mutex is also owned across processes: the owning process holds an exclusive flock on
// "<object>.owner" and writes its pid there; the next process that takes the lock and still
// finds a pid knows the owner died holding it, and its wait reports WAIT_ABANDONED.
#include "kernel/handles.h"
#include "kernel/sync_named.h"

#include <map>

namespace {

const char *const owner_suffix[] = {".owner", nullptr};

class mutex_object : public compat::kernel_object {
 public:
  mutex_object() : kernel_object(compat::object_kind::mutex) {}
  ~mutex_object() override {
    if (owner_fd_ >= 0) close(owner_fd_);  // an owner that goes away leaves the mutex abandoned
    compat::drop_named(hold_, owner_suffix);
  }

  // Takes the named parts; false after SetLastError.
  bool attach(compat::named_hold hold) {
    hold_ = std::move(hold);
    owner_fd_ = open((hold_.path + ".owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (owner_fd_ < 0) {
      compat::set_last_error_from_errno(errno);
      return false;
    }
    return true;
  }
  bool named() const { return hold_.fd >= 0; }
  bool existed() const { return hold_.existed; }

  bool waitable() const override { return true; }
  bool needs_polling() const override { return named(); }

  compat::acquire_result acquire() override {
    DWORD self = GetCurrentThreadId();
    if (owner_ == self) {
      ++count_;
      return compat::acquire_result::signalled;
    }
    if (owner_ != 0) return compat::acquire_result::busy;
    bool abandoned = false;
    if (named()) {
      if (flock(owner_fd_, LOCK_EX | LOCK_NB) != 0) return compat::acquire_result::busy;
      char previous[32] = {};
      abandoned = pread(owner_fd_, previous, sizeof previous - 1, 0) > 0;
      std::string mark = std::to_string(getpid());
      if (ftruncate(owner_fd_, 0) != 0 || pwrite(owner_fd_, mark.data(), mark.size(), 0) < 0) {
        // The mark only tells a later owner about a death; owning works without it.
      }
    }
    owner_ = self;
    count_ = 1;
    return abandoned ? compat::acquire_result::abandoned : compat::acquire_result::signalled;
  }

  void undo_acquire() override { release_one(); }

  // With the wait lock held.
  bool release(DWORD self) {
    if (owner_ != self) return false;
    release_one();
    return true;
  }

 private:
  void release_one() {
    if (--count_ > 0) return;
    owner_ = 0;
    if (named()) {
      if (ftruncate(owner_fd_, 0) != 0) {
        // An unremoved mark makes the next owner see the mutex as abandoned; nothing better to do.
      }
      flock(owner_fd_, LOCK_UN);
    }
  }

  compat::named_hold hold_;
  int owner_fd_ = -1;
  DWORD owner_ = 0;  // owning thread, guarded by wait_lock()
  unsigned count_ = 0;
};

std::mutex names_lock;
std::map<std::string, std::weak_ptr<mutex_object>> &names() {
  static auto *table = new std::map<std::string, std::weak_ptr<mutex_object>>;
  return *table;
}

// The named mutex of this process, or a new hold on the machine's. nullptr after SetLastError.
std::shared_ptr<mutex_object> find_named(const compat::object_name &name, compat::named_open how, bool &existed) {
  std::string path = compat::named_object_file("mutex", name);
  if (path.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(names_lock);
  if (auto known = names()[path].lock()) {
    existed = true;
    return known;
  }
  compat::named_hold hold = compat::hold_named(path, how, true, [&](int) {
    // A new mutex: no owner, whatever a dead earlier one left.
    return truncate((path + ".owner").c_str(), 0) == 0 || errno == ENOENT;
  });
  if (hold.fd < 0) return nullptr;
  existed = hold.existed;
  auto mutex = std::make_shared<mutex_object>();
  if (!mutex->attach(std::move(hold))) return nullptr;
  std::erase_if(names(), [](const auto &entry) { return entry.second.expired(); });
  names()[path] = mutex;
  return mutex;
}

HANDLE create_mutex(BOOL initial_owner, const compat::object_name *name) {
  std::shared_ptr<mutex_object> mutex;
  bool existed = false;
  if (name) {
    mutex = find_named(*name, compat::named_open::create, existed);
    if (!mutex) return nullptr;
  } else {
    mutex = std::make_shared<mutex_object>();
  }
  if (initial_owner && !existed) {
    std::lock_guard<std::mutex> guard(compat::wait_lock());
    mutex->acquire();
  }
  HANDLE handle = compat::insert_handle(mutex);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace

extern "C" HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  if (!name || !*name) return create_mutex(initial_owner, nullptr);
  const compat::object_name given = compat::ansi_object_name(name);
  return create_mutex(initial_owner, &given);
}

extern "C" HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  if (!name || !*name) return create_mutex(initial_owner, nullptr);
  const compat::object_name given = compat::wide_object_name(name);
  return create_mutex(initial_owner, &given);
}

extern "C" HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  auto mutex = find_named(compat::ansi_object_name(name), compat::named_open::existing, existed);
  if (!mutex) return nullptr;
  HANDLE handle = compat::insert_handle(mutex);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE handle) {
  auto mutex = compat::lookup_handle_as<mutex_object>(handle, compat::object_kind::mutex);
  if (!mutex) return FALSE;
  bool released;
  {
    std::lock_guard<std::mutex> guard(compat::wait_lock());
    released = mutex->release(GetCurrentThreadId());
  }
  if (!released) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  compat::notify_waiters();
  return TRUE;
}
