// Compiled into every test program; does something under ThreadSanitizer only. Qt comes from Debian
// without the sanitizer's instrumentation, so the hand-overs it makes between threads inside its
// own code are invisible to it: a queued slot call or event (its post-event list is guarded by a
// futex lock inside QtCore), a blocking queued call (a semaphore inside QtCore), a connection made
// on one thread and used by an emission on another, a task handed to Qt's thread pool,
// QThread::wait on a thread that has finished, and QReadWriteLock (out of line in QtCore). Code
// that is ordered only by them would be reported as racing. The test programs' calls into those
// entries come from their own code (the suite's libraries are linked in statically), so the
// definitions below take those calls first, tell the sanitizer what Qt does and hand over to Qt's
// own definitions. They model Qt's real ordering and no more: an event or queued call posted to an
// object orders what the poster did before it with what is done on the object's thread from its
// delivery on (a signal posts to the receivers connected to it); a blocking call orders the slot
// with what the caller does after it returns; a connection orders its making with the sender's
// later emissions; a pooled task runs after what was done before its hand-over; a wait that returns
// orders all the thread did with what the waiter does next; the lock is a reader-writer lock.
// QMutex needs nothing here: its lock and unlock are inline and annotated by Qt's headers.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

// Qt's headers would otherwise make every program that includes them link QtCore.
#define QT_NO_VERSION_TAGGING
#include <QtCore/qcoreapplication.h>
#include <QtCore/qcoreevent.h>
#include <QtCore/qfutureinterface.h>
#include <QtCore/qobject.h>
#include <QtCore/qreadwritelock.h>
#include <QtCore/qthread.h>
#include <QtCore/qthreadpool.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Qt's own definition of an entry, found after this program's. Calls to Qt go through these, so
// that a program that does not use Qt at all still links.
template <typename F>
F qt_definition(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

QThread *current_thread() {
  static const auto current = qt_definition<QThread *(*)()>("_ZN7QThread13currentThreadEv");
  return current();
}

// What was posted to an object, as the sanitizer's tag (one byte in, so that it is not the tag
// of the object's connections).
void *posts_to(const QObject *object) { return const_cast<char *>(reinterpret_cast<const char *>(object) + 1); }

// The sanitizer's annotations that hide a stretch of this thread's work from it.
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char *file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char *file, int line);
extern "C" void AnnotateIgnoreSyncBegin(const char *file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char *file, int line);

// Holds a lock of this file's own records, unseen by the sanitizer: the lock would otherwise
// order every two threads that take it, which Qt does not. What these hooks tell the sanitizer
// is told outside it.
class hidden_hold {
 public:
  explicit hidden_hold(std::mutex &lock) : lock_(lock) {
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    lock_.lock();
  }
  ~hidden_hold() {
    lock_.unlock();
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  }
  hidden_hold(const hidden_hold &) = delete;
  hidden_hold &operator=(const hidden_hold &) = delete;

 private:
  std::mutex &lock_;
};

// The receivers connected to each sender. Qt queues an emission's calls inside QtCore, out of
// reach here: an emission posts to every receiver connected to its sender. An entry stays after
// a disconnection, which only orders more than Qt does for objects that no longer talk.
struct connection_s {
  const QObject *receiver;
  bool blocking;  // the emitter waits for the slot, so it is not waited for at the delivery
};
std::mutex connections_lock;
std::unordered_multimap<const QObject *, connection_s> receivers_of;
// Per receiver, the emissions to it that are under way.
std::unordered_map<const QObject *, int> emissions_under_way;

void note_connection(const QObject *sender, const QObject *receiver, Qt::ConnectionType type) {
  if (!sender || !receiver) return;
  const bool blocking = (type & 0xf) == Qt::BlockingQueuedConnection;
  hidden_hold hold(connections_lock);
  const auto [first, last] = receivers_of.equal_range(sender);
  for (auto it = first; it != last; ++it)
    if (it->second.receiver == receiver && it->second.blocking == blocking) return;
  receivers_of.emplace(sender, connection_s{receiver, blocking});
}

// Qt copies the arguments of a queued call inside the emission or the call by name and posts
// the call right after, where a hook cannot reach: the release after it covers the copies, and a
// delivery of a queued call waits for the posts to its receiver that are under way (a short
// while at most, so that a poster that waits for the receiver's thread is never held up). This
// orders a little more than Qt does: a direct slot that the same emission runs after it posts
// to the receiver counts as done before the delivery.
template <typename Post>
auto posting_to(const std::vector<const QObject *> &receivers, Post &&post) {
  for (const QObject *receiver : receivers) __tsan_release(posts_to(receiver));
  {
    hidden_hold hold(connections_lock);
    for (const QObject *receiver : receivers) ++emissions_under_way[receiver];
  }
  struct end_of_posts {
    const std::vector<const QObject *> &receivers;
    ~end_of_posts() {
      for (const QObject *receiver : receivers) __tsan_release(posts_to(receiver));
      hidden_hold hold(connections_lock);
      for (const QObject *receiver : receivers)
        if (--emissions_under_way[receiver] == 0) emissions_under_way.erase(receiver);
    }
  } end{receivers};
  return post();
}

void emission(QObject *sender, const std::function<void()> &qt_emission) {
  __tsan_acquire(sender);  // the connections made so far
  std::vector<const QObject *> receivers, blocking_receivers;
  {
    hidden_hold hold(connections_lock);
    const auto [first, last] = receivers_of.equal_range(sender);
    for (auto it = first; it != last; ++it)
      (it->second.blocking ? blocking_receivers : receivers).push_back(it->second.receiver);
  }
  // The emitter waits for a blocking call's slot: that delivery is not held up.
  for (const QObject *receiver : blocking_receivers) __tsan_release(posts_to(receiver));
  posting_to(receivers, qt_emission);
}

void wait_for_emissions_to(const QObject *receiver) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < give_up) {
    {
      hidden_hold hold(connections_lock);
      if (!emissions_under_way.count(receiver)) return;
    }
    std::this_thread::yield();
  }
}

// QThreads that deliver events and have not ended yet. A thread's entry goes when the thread
// ends, after everything it ran, Qt's own finishing included, and after it released the tag of
// its end, which a waiter that finds the entry gone acquires.
std::mutex running_threads_lock;
// The end of a thread, as the sanitizer's tag (two bytes into its QThread).
void *end_of(const QThread *thread) { return const_cast<char *>(reinterpret_cast<const char *>(thread) + 2); }
std::set<const QThread *> running_threads;

struct thread_end_announcer {
  const QThread *thread = nullptr;
  ~thread_end_announcer() {
    if (!thread) return;
    __tsan_release(end_of(thread));
    hidden_hold hold(running_threads_lock);
    running_threads.erase(thread);
  }
};

thread_local thread_end_announcer this_thread_end;

void note_running_thread() {
  if (this_thread_end.thread) return;
  this_thread_end.thread = current_thread();
  hidden_hold hold(running_threads_lock);
  running_threads.insert(this_thread_end.thread);
}

// Qt hands every event to this callback on the thread that delivers it, before the receiver.
bool on_event_delivery(void **data) {
  note_running_thread();
  const auto *receiver = static_cast<const QObject *>(data[0]);
  if (!receiver) return false;
  if (static_cast<const QEvent *>(data[1])->type() == QEvent::MetaCall) wait_for_emissions_to(receiver);
  __tsan_acquire(posts_to(receiver));
  return false;  // the event goes on to its receiver
}

const bool delivery_watched = [] {
  using register_fn = bool (*)(QInternal::Callback, qInternalCallback);
  // Only in programs that have QtCore loaded.
  const auto register_callback =
      reinterpret_cast<register_fn>(dlsym(RTLD_DEFAULT, "_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE"));
  return register_callback && register_callback(QInternal::EventNotifyCallback, on_event_delivery);
}();

// A pooled task's promise and the task that holds it (QtConcurrent::run sets it before it hands
// the task to the pool, and the task asks its promise first thing when a pooled thread runs it).
std::mutex pooled_tasks_lock;
std::unordered_map<const QFutureInterfaceBase *, const QRunnable *> task_of_promise;

// A blocking queued call's slot, which releases `done` once it has run on the receiver's thread.
class slot_that_reports_its_end : public QtPrivate::QSlotObjectBase {
 public:
  slot_that_reports_its_end(QtPrivate::QSlotObjectBase *slot, void *done)
      : QSlotObjectBase(&operate), slot_(slot), done_(done) {}

 private:
  static void operate(int which, QSlotObjectBase *base, QObject *receiver, void **args, bool *ret) {
    auto *self = static_cast<slot_that_reports_its_end *>(base);
    switch (which) {
      case Destroy:
        self->slot_->destroyIfLastRef();
        delete self;
        break;
      case Call:
        self->slot_->call(receiver, args);
        __tsan_release(self->done_);
        break;
      case Compare:
        if (ret) *ret = false;
        break;
    }
  }

  QtPrivate::QSlotObjectBase *slot_;
  void *done_;
};

// Which of its QReadWriteLocks this thread holds, and how: unlock() does not say.
thread_local std::vector<std::pair<const void *, bool>> held_locks;

void note_locked(const void *lock, bool read) { held_locks.emplace_back(lock, read); }

bool unlock_is_read(const void *lock) {
  for (auto it = held_locks.rbegin(); it != held_locks.rend(); ++it) {
    if (it->first == lock) {
      const bool read = it->second;
      held_locks.erase(std::next(it).base());
      return read;
    }
  }
  return false;
}

using lock_fn = void (*)(QReadWriteLock *);
using try_lock_fn = bool (*)(QReadWriteLock *);
using timed_try_lock_fn = bool (*)(QReadWriteLock *, int);

// A lock attempt of either kind, annotated as the sanitizer's reader-writer mutex.
template <typename Attempt>
bool annotated_lock(QReadWriteLock *lock, bool read, bool is_try, Attempt &&attempt) {
  const unsigned kind = (read ? __tsan_mutex_read_lock : 0u) | (is_try ? __tsan_mutex_try_lock : 0u);
  __tsan_mutex_pre_lock(lock, kind);
  const bool locked = attempt();
  __tsan_mutex_post_lock(lock, kind | (locked ? 0u : __tsan_mutex_try_lock_failed), 0);
  if (locked) note_locked(lock, read);
  return locked;
}

}  // namespace

void QMetaObject::activate(QObject *sender, const QMetaObject *meta, int local_signal_index, void **argv) {
  static const auto qt = qt_definition<void (*)(QObject *, const QMetaObject *, int, void **)>(
      "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
  emission(sender, [&] { qt(sender, meta, local_signal_index, argv); });
}

void QMetaObject::activate(QObject *sender, int signal_index, void **argv) {
  static const auto qt = qt_definition<void (*)(QObject *, int, void **)>("_ZN11QMetaObject8activateEP7QObjectiPPv");
  emission(sender, [&] { qt(sender, signal_index, argv); });
}

void QMetaObject::activate(QObject *sender, int signal_offset, int local_signal_index, void **argv) {
  static const auto qt =
      qt_definition<void (*)(QObject *, int, int, void **)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
  emission(sender, [&] { qt(sender, signal_offset, local_signal_index, argv); });
}

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slotPtr, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                             const int *types, const QMetaObject *senderMetaObject) {
  static const auto qt = qt_definition<QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **,
                                                                   QtPrivate::QSlotObjectBase *, Qt::ConnectionType,
                                                                   const int *, const QMetaObject *)>(
      "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
  __tsan_release(const_cast<QObject *>(sender));
  note_connection(sender, receiver, type);
  return qt(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
}

bool QThread::wait(QDeadlineTimer deadline) {
  static const auto qt = qt_definition<bool (*)(QThread *, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
  if (!qt(this, deadline)) return false;
  // Qt reports the thread finished a moment before the thread itself ends.
  for (int tries = 0; tries < 2000; ++tries) {
    {
      hidden_hold hold(running_threads_lock);
      if (!running_threads.count(this)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  __tsan_acquire(end_of(this));
  return true;
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret) {
  static const auto qt = qt_definition<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(
      "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
  if (type != Qt::BlockingQueuedConnection) {
    if (object) __tsan_release(posts_to(object));
    return qt(object, slot, type, ret);
  }
  char done = 0;
  auto *reporting_slot = new slot_that_reports_its_end(slot, &done);
  if (object) __tsan_release(posts_to(object));
  const bool invoked = qt(object, reporting_slot, type, ret);
  __tsan_acquire(&done);
  return invoked;
}

bool QMetaObject::invokeMethod(QObject *object, const char *member, Qt::ConnectionType type, QGenericReturnArgument ret,
                               QGenericArgument a0, QGenericArgument a1, QGenericArgument a2, QGenericArgument a3,
                               QGenericArgument a4, QGenericArgument a5, QGenericArgument a6, QGenericArgument a7,
                               QGenericArgument a8, QGenericArgument a9) {
  using arg = QGenericArgument;
  static const auto qt = qt_definition<bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument,
                                                arg, arg, arg, arg, arg, arg, arg, arg, arg, arg)>(
      "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturnArgument16QGenericArgumentS7_"
      "S7_S7_S7_S7_S7_S7_S7_S7_");
  const auto call = [&] { return qt(object, member, type, ret, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); };
  if (!object || type == Qt::BlockingQueuedConnection) {
    if (object) __tsan_release(posts_to(object));
    return call();
  }
  return posting_to({object}, call);
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority) {
  static const auto qt =
      qt_definition<void (*)(QObject *, QEvent *, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
  if (receiver) __tsan_release(posts_to(receiver));
  qt(receiver, event, priority);
}

// A task handed to the pool (its queue is guarded inside QtCore) runs after what the caller did
// before the hand-over.
void QThreadPool::start(QRunnable *task, int priority) {
  static const auto qt =
      qt_definition<void (*)(QThreadPool *, QRunnable *, int)>("_ZN11QThreadPool5startEP9QRunnablei");
  __tsan_release(task);
  qt(this, task, priority);
}

bool QThreadPool::tryStart(QRunnable *task) {
  static const auto qt = qt_definition<bool (*)(QThreadPool *, QRunnable *)>("_ZN11QThreadPool8tryStartEP9QRunnable");
  __tsan_release(task);
  return qt(this, task);
}

void QFutureInterfaceBase::setRunnable(QRunnable *task) {
  static const auto qt = qt_definition<void (*)(QFutureInterfaceBase *, QRunnable *)>(
      "_ZN20QFutureInterfaceBase11setRunnableEP9QRunnable");
  {
    hidden_hold hold(pooled_tasks_lock);
    task_of_promise[this] = task;
  }
  qt(this, task);
}

// The first question a task's own promise gets comes from the task, now running on its pooled
// thread: from here on it sees what was done before the hand-over.
bool QFutureInterfaceBase::isCanceled() const {
  static const auto qt =
      qt_definition<bool (*)(const QFutureInterfaceBase *)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
  const QRunnable *task = nullptr;
  {
    hidden_hold hold(pooled_tasks_lock);
    if (const auto found = task_of_promise.find(this); found != task_of_promise.end()) {
      task = found->second;
      task_of_promise.erase(found);
    }
  }
  if (task) __tsan_acquire(const_cast<QRunnable *>(task));
  return qt(this);
}

void QReadWriteLock::lockForRead() {
  static const auto qt = qt_definition<lock_fn>("_ZN14QReadWriteLock11lockForReadEv");
  annotated_lock(this, true, false, [&] {
    qt(this);
    return true;
  });
}

void QReadWriteLock::lockForWrite() {
  static const auto qt = qt_definition<lock_fn>("_ZN14QReadWriteLock12lockForWriteEv");
  annotated_lock(this, false, false, [&] {
    qt(this);
    return true;
  });
}

bool QReadWriteLock::tryLockForRead() {
  static const auto qt = qt_definition<try_lock_fn>("_ZN14QReadWriteLock14tryLockForReadEv");
  return annotated_lock(this, true, true, [&] { return qt(this); });
}

bool QReadWriteLock::tryLockForRead(int timeout) {
  static const auto qt = qt_definition<timed_try_lock_fn>("_ZN14QReadWriteLock14tryLockForReadEi");
  return annotated_lock(this, true, true, [&] { return qt(this, timeout); });
}

bool QReadWriteLock::tryLockForWrite() {
  static const auto qt = qt_definition<try_lock_fn>("_ZN14QReadWriteLock15tryLockForWriteEv");
  return annotated_lock(this, false, true, [&] { return qt(this); });
}

bool QReadWriteLock::tryLockForWrite(int timeout) {
  static const auto qt = qt_definition<timed_try_lock_fn>("_ZN14QReadWriteLock15tryLockForWriteEi");
  return annotated_lock(this, false, true, [&] { return qt(this, timeout); });
}

void QReadWriteLock::unlock() {
  static const auto qt = qt_definition<lock_fn>("_ZN14QReadWriteLock6unlockEv");
  const unsigned kind = unlock_is_read(this) ? __tsan_mutex_read_lock : 0u;
  __tsan_mutex_pre_unlock(this, kind);
  qt(this);
  __tsan_mutex_post_unlock(this, kind);
}

#endif
