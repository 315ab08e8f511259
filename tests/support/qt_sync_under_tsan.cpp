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
// delivery on; an emission of a signal orders what the emitter did before it with the delivery of
// the queued call it posts to each receiver whose queued connection to that signal stands (a direct
// call, another signal, an ended connection or a sender that died order nothing on the receiver's
// thread); a blocking call orders the slot with what the caller does after it returns; a connection
// orders its making with the sender's later emissions; a pooled task runs after what was done
// before its hand-over; a wait that returns orders all the thread did with what the waiter does
// next; the lock is a reader-writer lock.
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

#include <algorithm>
#include <chrono>
#include <memory>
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

// A queued call's delivery, as the sanitizer's tag: a sender's signal to one receiver. Qt orders
// an emission with the delivery of the call it posts to each receiver queued on that signal, and
// with nothing else on the receiver's thread. Tags stay for the life of the program, so that a
// call still on its way when its connection ends finds the tag its emission released.
struct delivery_s {
  const QObject *sender;
  int signal;  // Qt's index of the signal among all of the sender's signals
  const QObject *receiver;
  bool operator==(const delivery_s &other) const = default;
};
struct delivery_hash {
  std::size_t operator()(const delivery_s &delivery) const {
    const std::size_t sender = std::hash<const void *>()(delivery.sender);
    const std::size_t receiver = std::hash<const void *>()(delivery.receiver);
    return sender ^ (receiver * 31) ^ (static_cast<std::size_t>(delivery.signal) * 1000003);
  }
};

// A connection that can post: queued, blocking queued, or automatic (which posts when the
// receiver lives on another thread than the emitter; when it calls directly, the emitter is the
// receiver's thread, which has already seen all it did). Qt's handle of the connection is kept
// with it, to ask whether it still stands: a disconnection and the end of the sender or of the
// receiver end it, and the record goes at the sender's next emission.
class kept_connection {
 public:
  explicit kept_connection(const QMetaObject::Connection &connection) {
    static const auto copy =
        qt_definition<void (*)(void *, const QMetaObject::Connection &)>("_ZN11QMetaObject10ConnectionC1ERKS0_");
    copy(handle_, connection);
  }
  ~kept_connection() {
    static const auto destroy = qt_definition<void (*)(void *)>("_ZN11QMetaObject10ConnectionD1Ev");
    destroy(handle_);
  }
  kept_connection(const kept_connection &) = delete;
  kept_connection &operator=(const kept_connection &) = delete;

  bool stands() const {
    static const auto connected =
        qt_definition<bool (*)(const void *)>("_ZNK11QMetaObject10Connection18isConnected_helperEv");
    // The handle holds nothing when Qt refused the connection.
    return *reinterpret_cast<void *const *>(handle_) && connected(handle_);
  }

 private:
  alignas(QMetaObject::Connection) unsigned char handle_[sizeof(QMetaObject::Connection)];
};

struct connection_s {
  int signal;
  const QObject *receiver;
  bool blocking;  // the emitter waits for the slot, so it is not waited for at the delivery
  std::unique_ptr<kept_connection> handle;
};
std::mutex connections_lock;
std::unordered_multimap<const QObject *, connection_s> connections_of;
std::unordered_map<delivery_s, std::unique_ptr<char>, delivery_hash> delivery_tags;
// Per tag, the posts under it that are under way.
std::unordered_map<const void *, int> posts_under_way;

// Under connections_lock.
void *tag_of(const delivery_s &delivery) {
  auto &tag = delivery_tags[delivery];
  if (!tag) tag = std::make_unique<char>();
  return tag.get();
}

void *found_tag_of(const delivery_s &delivery) {
  hidden_hold hold(connections_lock);
  const auto found = delivery_tags.find(delivery);
  return found == delivery_tags.end() ? nullptr : found->second.get();
}

// The signals a class declares itself, as its meta object counts them.
int signal_count(const QMetaObject *meta) { return reinterpret_cast<const int *>(meta->d.data)[13]; }

// The methods a class's bases declare.
int method_offset(const QMetaObject *meta) {
  int offset = 0;
  for (const QMetaObject *base = meta->superClass(); base; base = base->superClass())
    offset += reinterpret_cast<const int *>(base->d.data)[4];
  return offset;
}

// Qt's index of a class's signal among all the signals of its object: those of the bases first.
int signal_index(const QMetaObject *meta, int local_signal_index) {
  for (const QMetaObject *base = meta->superClass(); base; base = base->superClass())
    local_signal_index += signal_count(base);
  return local_signal_index;
}

// The index of the signal a connection names by its member pointer, found the way Qt finds it:
// from the sender's class up to the class that declares it. -1 when none does.
int signal_index_of_member(const QMetaObject *meta, void **signal) {
  for (; meta; meta = meta->superClass()) {
    int local = -1;
    void *args[] = {&local, signal};
    if (meta->d.static_metacall) meta->d.static_metacall(nullptr, QMetaObject::IndexOfMethod, 0, args);
    if (local >= 0 && local < signal_count(meta)) return signal_index(meta, local);
  }
  return -1;
}

void note_connection(const QObject *sender, int signal, const QObject *receiver, Qt::ConnectionType type,
                     const QMetaObject::Connection &connection) noexcept {
  const int kind = type & 0x3;
  if (!sender || !receiver || signal < 0 || kind == Qt::DirectConnection) return;
  auto handle = std::make_unique<kept_connection>(connection);
  if (!handle->stands()) return;
  hidden_hold hold(connections_lock);
  connections_of.emplace(sender,
                         connection_s{signal, receiver, kind == Qt::BlockingQueuedConnection, std::move(handle)});
}

// Qt copies the arguments of a queued call inside the emission or the call by name and posts
// the call right after, where a hook cannot reach: the release after it covers the copies, and a
// delivery of a queued call waits for the posts under its tag that are under way (a short while
// at most, so that a poster that waits for the receiver's thread is never held up). This orders
// a little more than Qt does: a direct slot that the same emission runs after it posts to the
// receiver counts as done before the delivery.
template <typename Post>
auto posting_to(const std::vector<void *> &tags, Post &&post) {
  for (void *tag : tags) __tsan_release(tag);
  {
    hidden_hold hold(connections_lock);
    for (void *tag : tags) ++posts_under_way[tag];
  }
  struct end_of_posts {
    const std::vector<void *> &tags;
    ~end_of_posts() {
      for (void *tag : tags) __tsan_release(tag);
      hidden_hold hold(connections_lock);
      for (void *tag : tags)
        if (--posts_under_way[tag] == 0) posts_under_way.erase(tag);
    }
  } end{tags};
  return post();
}

// An emission of a sender's signal posts to the receivers whose connections to that signal stand.
void emission(QObject *sender, int signal, const std::function<void()> &qt_emission) {
  __tsan_acquire(sender);  // the connections made so far
  std::vector<void *> tags, blocking_tags;
  std::vector<std::unique_ptr<kept_connection>> ended;
  {
    hidden_hold hold(connections_lock);
    const auto [first, last] = connections_of.equal_range(sender);
    for (auto it = first; it != last;) {
      if (!it->second.handle->stands()) {
        ended.push_back(std::move(it->second.handle));
        it = connections_of.erase(it);
        continue;
      }
      if (it->second.signal == signal) {
        auto &to = it->second.blocking ? blocking_tags : tags;
        void *tag = tag_of({sender, signal, it->second.receiver});
        if (std::find(to.begin(), to.end(), tag) == to.end()) to.push_back(tag);
      }
      ++it;
    }
  }
  ended.clear();
  // The emitter waits for a blocking call's slot: that delivery is not held up.
  for (void *tag : blocking_tags) __tsan_release(tag);
  posting_to(tags, qt_emission);
}

void wait_for_posts_under(const void *tag) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < give_up) {
    {
      hidden_hold hold(connections_lock);
      if (!posts_under_way.count(tag)) return;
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

// The fields that Qt's queued call event (QAbstractMetaCallEvent, declared in a header Qt keeps
// to itself) adds to its QEvent, in their order.
struct queued_call_event : QEvent {
  int signal;  // -1 for a call posted by name or functor
  const QObject *sender;
};

// Qt hands every event to this callback on the thread that delivers it, before the receiver.
bool on_event_delivery(void **data) {
  note_running_thread();
  const auto *receiver = static_cast<const QObject *>(data[0]);
  if (!receiver) return false;
  const auto *event = static_cast<const QEvent *>(data[1]);
  if (event->type() != QEvent::MetaCall) {
    __tsan_acquire(posts_to(receiver));
    return false;  // the event goes on to its receiver
  }
  // A queued call: its event names the sender and signal whose emission posted it, or no
  // sender for a call posted by name or functor.
  const auto *call = static_cast<const queued_call_event *>(event);
  void *tag = posts_to(receiver);
  if (call->sender) {
    tag = found_tag_of({call->sender, call->signal, receiver});
    if (!tag) return false;  // posted by no emission seen here
  }
  wait_for_posts_under(tag);
  __tsan_acquire(tag);
  return false;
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
  emission(sender, signal_index(meta, local_signal_index), [&] { qt(sender, meta, local_signal_index, argv); });
}

// By the signal's index among all the methods of the sender's class and its bases.
void QMetaObject::activate(QObject *sender, int method_index, void **argv) {
  static const auto qt = qt_definition<void (*)(QObject *, int, void **)>("_ZN11QMetaObject8activateEP7QObjectiPPv");
  // The class that declares it, whose signals come first among its methods.
  const QMetaObject *meta = sender->metaObject();
  int local_index = method_index - method_offset(meta);
  while (meta->superClass() && local_index < 0) {
    meta = meta->superClass();
    local_index = method_index - method_offset(meta);
  }
  emission(sender, signal_index(meta, local_index), [&] { qt(sender, method_index, argv); });
}

void QMetaObject::activate(QObject *sender, int signal_offset, int local_signal_index, void **argv) {
  static const auto qt =
      qt_definition<void (*)(QObject *, int, int, void **)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
  emission(sender, signal_offset + local_signal_index, [&] { qt(sender, signal_offset, local_signal_index, argv); });
}

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slotPtr, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                             const int *types, const QMetaObject *senderMetaObject) {
  static const auto qt = qt_definition<QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **,
                                                                   QtPrivate::QSlotObjectBase *, Qt::ConnectionType,
                                                                   const int *, const QMetaObject *)>(
      "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
  __tsan_release(const_cast<QObject *>(sender));
  const int index = signal ? signal_index_of_member(senderMetaObject, signal) : -1;
  QMetaObject::Connection connection = qt(sender, signal, receiver, slotPtr, slot, type, types, senderMetaObject);
  note_connection(sender, index, receiver, type, connection);
  return connection;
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
  return posting_to({posts_to(object)}, call);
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
