// Compiled into every test program; does something under ThreadSanitizer only. Qt comes from
// Debian without the sanitizer's instrumentation, so the hand-overs it makes between threads
// inside its own code are invisible to it: a queued slot call or event (its post-event list is
// guarded by a futex lock inside QtCore), a blocking queued call (a semaphore inside QtCore), a
// connection made on one thread and used by an emission on another, QThread::wait on a thread
// that has finished, and QReadWriteLock (out of line in QtCore). Code that is ordered only by
// them would be reported as racing. The test programs' calls into those entries come from their own code (the suite's
// libraries are linked in statically), so the definitions below take those calls first, tell
// the sanitizer what Qt does and hand over to Qt's own definitions. They model Qt's real
// ordering and no more: a post orders what the poster did before it with what the thread that
// delivers the event does after delivery; a blocking call orders the slot with what the caller
// does after it returns; a connection orders its making with the sender's later emissions; a
// wait that returns orders all the thread did with what the waiter does next; the lock is a
// reader-writer lock. QMutex needs nothing here: its lock
// and unlock are inline and annotated by Qt's headers.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

// Qt's headers would otherwise make every program that includes them link QtCore.
#define QT_NO_VERSION_TAGGING
#include <QtCore/qcoreapplication.h>
#include <QtCore/qcoreevent.h>
#include <QtCore/qobject.h>
#include <QtCore/qreadwritelock.h>
#include <QtCore/qthread.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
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

QThread *thread_of(const QObject *object) {
  static const auto thread = qt_definition<QThread *(*)(const QObject *)>("_ZNK7QObject6threadEv");
  return thread(object);
}

// Emitting a signal posts to the threads of its queued receivers, which the emitter does not
// know: an emission releases this one tag, and delivering any queued call acquires it.
char signal_emissions;

// QThreads that deliver events and have not ended yet. A thread's entry goes when the thread
// ends, after everything it ran, Qt's own finishing included: the mutex orders that end with a
// waiter that finds the entry gone.
std::mutex running_threads_lock;
std::set<const QThread *> running_threads;

struct thread_end_announcer {
  const QThread *thread = nullptr;
  ~thread_end_announcer() {
    if (!thread) return;
    std::lock_guard<std::mutex> hold(running_threads_lock);
    running_threads.erase(thread);
  }
};

thread_local thread_end_announcer this_thread_end;

void note_running_thread() {
  if (this_thread_end.thread) return;
  this_thread_end.thread = current_thread();
  std::lock_guard<std::mutex> hold(running_threads_lock);
  running_threads.insert(this_thread_end.thread);
}

// Qt hands every event to this callback on the thread that delivers it, before the receiver.
bool on_event_delivery(void **data) {
  const auto *event = static_cast<const QEvent *>(data[1]);
  note_running_thread();
  __tsan_acquire(current_thread());
  if (event->type() == QEvent::MetaCall) __tsan_acquire(&signal_emissions);
  return false;  // the event goes on to its receiver
}

const bool delivery_watched = [] {
  using register_fn = bool (*)(QInternal::Callback, qInternalCallback);
  // Only in programs that have QtCore loaded.
  const auto register_callback =
      reinterpret_cast<register_fn>(dlsym(RTLD_DEFAULT, "_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE"));
  return register_callback && register_callback(QInternal::EventNotifyCallback, on_event_delivery);
}();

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
  __tsan_acquire(sender);  // the connections made so far
  __tsan_release(&signal_emissions);
  qt(sender, meta, local_signal_index, argv);
  __tsan_release(&signal_emissions);  // the copies Qt made of the arguments for queued calls
}

void QMetaObject::activate(QObject *sender, int signal_index, void **argv) {
  static const auto qt = qt_definition<void (*)(QObject *, int, void **)>("_ZN11QMetaObject8activateEP7QObjectiPPv");
  __tsan_acquire(sender);  // the connections made so far
  __tsan_release(&signal_emissions);
  qt(sender, signal_index, argv);
  __tsan_release(&signal_emissions);  // the copies Qt made of the arguments for queued calls
}

void QMetaObject::activate(QObject *sender, int signal_offset, int local_signal_index, void **argv) {
  static const auto qt =
      qt_definition<void (*)(QObject *, int, int, void **)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
  __tsan_acquire(sender);  // the connections made so far
  __tsan_release(&signal_emissions);
  qt(sender, signal_offset, local_signal_index, argv);
  __tsan_release(&signal_emissions);  // the copies Qt made of the arguments for queued calls
}

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slotPtr, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                             const int *types, const QMetaObject *senderMetaObject) {
  static const auto qt = qt_definition<QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **,
                                                                   QtPrivate::QSlotObjectBase *, Qt::ConnectionType,
                                                                   const int *, const QMetaObject *)>(
      "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
  __tsan_release(const_cast<QObject *>(sender));
  return qt(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
}

bool QThread::wait(QDeadlineTimer deadline) {
  static const auto qt = qt_definition<bool (*)(QThread *, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
  if (!qt(this, deadline)) return false;
  // Qt reports the thread finished a moment before the thread itself ends.
  for (int tries = 0; tries < 2000; ++tries) {
    {
      std::lock_guard<std::mutex> hold(running_threads_lock);
      if (!running_threads.count(this)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret) {
  static const auto qt = qt_definition<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(
      "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
  if (object) __tsan_release(thread_of(object));
  if (type != Qt::BlockingQueuedConnection) return qt(object, slot, type, ret);
  char done = 0;
  const bool invoked = qt(object, new slot_that_reports_its_end(slot, &done), type, ret);
  __tsan_acquire(&done);
  return invoked;
}

void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority) {
  static const auto qt =
      qt_definition<void (*)(QObject *, QEvent *, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
  if (receiver) __tsan_release(thread_of(receiver));
  qt(receiver, event, priority);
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
