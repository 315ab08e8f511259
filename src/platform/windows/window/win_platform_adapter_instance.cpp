// Single instance of the application and activation of the running instance.
//
// The guard is a shared-memory segment that holds the running instance's process id, so that a
// second start can find that instance's own window. Its key names it on this machine only: on
// the platform it is a named object of the session; here Qt keys a System V segment by a file,
// which lies in this machine's temporary folder, so that the instances of two machines on one
// host never meet. Next to it the running instance holds a named mutex for its whole life: the
// platform releases it however the process ends, so a segment whose mutex is free was left by an
// instance that crashed (shared memory can outlive its creator) and is cleared instead of
// blocking every later start.
#include "platform/windows/window/win_platform_adapter.h"

#include <atomic>
#include <string>

#ifndef _WIN32
#include <QFile>
#include <compat/compat.h>
#include <cstdio>
#include <winuser.h>
#endif

namespace platform {

namespace {

constexpr WCHAR instance_mark_name[] = u"VelkClient.Vistorra.SingleInstance.Owner";

// The class of Qt's top-level windows: "Qt" + Qt's version without dots + "QWindowIcon".
std::u16string qt_window_class() {
  const QString name =
      QStringLiteral("Qt") + QStringLiteral(QT_VERSION_STR).remove(QLatin1Char('.')) + QStringLiteral("QWindowIcon");
  return name.toStdU16String();
}

// The topmost visible window of the process with that class or title, else its topmost hidden one.
HWND find_window_of(DWORD process_id, LPCWSTR class_name, LPCWSTR title) {
  HWND hidden = nullptr;
  for (HWND hwnd = FindWindowExW(nullptr, nullptr, class_name, title); hwnd;
       hwnd = FindWindowExW(nullptr, hwnd, class_name, title)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != process_id) continue;
    if (IsWindowVisible(hwnd)) return hwnd;
    if (!hidden) hidden = hwnd;
  }
  return hidden;
}

#ifdef _WIN32

void key_guard(QSharedMemory &segment) {
  segment.setKey(QString::fromLatin1(win_platform_adapter::single_instance_key));
}

// Named objects belong to the machine: a segment under the key that outlives a detach is only
// being read by a second start for a moment.
void renew_guard_key() {}

#else

// The guard's key file, named by the key, in this machine's temporary folder; empty when that
// folder cannot be had.
QString guard_key_file() {
  WCHAR folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (!length || length > MAX_PATH) return {};
  const QString platform_path =
      QString::fromUtf16(folder, length) + QString::fromLatin1(win_platform_adapter::single_instance_key);
  return QString::fromStdString(compat::host_path(platform_path.toStdString()));
}

// A native key: Qt's own keys are files in the host's temporary folder, which every machine on
// the host shares. Qt has no lock for a native key; the segment's one value is written once,
// atomically (see acquire_single_instance).
void key_guard(QSharedMemory &segment) { segment.setNativeKey(guard_key_file()); }

// A System V key is made of a few bits of the key file's inode, so another machine's key file
// can give the same key. A new file made while the old one still exists has another inode, and
// so, as a rule, another key.
void renew_guard_key() {
  const QString key_file = guard_key_file();
  const QString fresh = key_file + QStringLiteral(".new");
  if (key_file.isEmpty() || !QFile(fresh).open(QIODevice::WriteOnly)) return;
  std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(key_file).constData());
}

#endif

// True when a segment under the guard's key stays after this process attached and detached it:
// another process has it attached. A segment that nothing else holds goes with that detach.
bool guard_held_elsewhere() {
  QSharedMemory found;
  key_guard(found);
  if (!found.attach(QSharedMemory::ReadWrite)) return false;
  found.detach();
  if (!found.attach(QSharedMemory::ReadOnly)) return false;
  found.detach();
  return true;
}

}  // namespace

// Called while this process holds the mark, so no instance of this machine runs and a segment
// under the key is none of its instances': one that a crashed instance left goes with the detach
// of guard_held_elsewhere (on the platform that happens at most once). Here the key can also be
// that of a running instance of another machine on the host, whose segment stays: the key file
// then gets a new inode, and so a new key. A crashed instance leaves its segment, and a new key
// file can get the key of any segment left so, even the new file that create() makes after a
// stale segment went with its key file. So each refusal clears the segment under the key then in
// force, or moves away from it, a few times at most.
bool win_platform_adapter::create_instance_segment() {
  for (int tries = 0; tries < 16; ++tries) {
#ifndef _WIN32
    if (QFile key_file(guard_key_file()); !key_file.fileName().isEmpty() && !key_file.exists())
      key_file.open(QIODevice::WriteOnly);
#endif
    if (guard_held_elsewhere()) {
      renew_guard_key();
      continue;
    }
    // A refused create() leaves Qt's object with a native key unable to attach or create again:
    // each try gets a new one.
    single_instance_.emplace();
    key_guard(*single_instance_);
    if (single_instance_->create(sizeof(DWORD), QSharedMemory::ReadWrite)) return true;
    const bool exists = single_instance_->error() == QSharedMemory::AlreadyExists;
    single_instance_.reset();
    if (!exists) return false;
  }
  return false;
}

bool win_platform_adapter::acquire_single_instance() {
  if (instance_mark_) return false;  // this process already is the instance
  HANDLE mark = CreateMutexW(nullptr, FALSE, instance_mark_name);
  if (!mark) return false;
  const DWORD waited = WaitForSingleObject(mark, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mark);  // a running instance holds it
    return false;
  }

  if (!create_instance_segment()) {
    ReleaseMutex(mark);
    CloseHandle(mark);
    return false;
  }
  // A new segment reads 0 until this store: a start that reads it before finds no instance window
  // yet, as it would a moment earlier.
  std::atomic_ref<DWORD>(*static_cast<DWORD *>(single_instance_->data())).store(GetCurrentProcessId());
  instance_mark_ = mark;
  return true;
}

void win_platform_adapter::release_single_instance() {
  if (single_instance_ && single_instance_->isAttached()) single_instance_->detach();
  single_instance_.reset();
  if (instance_mark_) {
    ReleaseMutex(instance_mark_);
    CloseHandle(instance_mark_);
    instance_mark_ = nullptr;
  }
}

DWORD win_platform_adapter::running_instance_process() {
  QSharedMemory segment;
  key_guard(segment);
  if (!segment.attach(QSharedMemory::ReadOnly)) return 0;
  DWORD process_id = 0;
  if (segment.size() >= static_cast<qsizetype>(sizeof process_id))
    process_id = std::atomic_ref<DWORD>(*static_cast<DWORD *>(const_cast<void *>(segment.constData()))).load();
  segment.detach();
  return process_id;
}

void win_platform_adapter::activate_running_instance() {
  const DWORD process_id = running_instance_process();
  if (!process_id) return;
  const std::u16string qt_class = qt_window_class();
  HWND window = find_window_of(process_id, reinterpret_cast<LPCWSTR>(qt_class.c_str()), nullptr);
  if (!window) window = find_window_of(process_id, nullptr, reinterpret_cast<LPCWSTR>(main_window_title));
  if (!window) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  FlashWindow(window, TRUE);
}

}  // namespace platform
