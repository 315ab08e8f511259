// Single instance of the application and activation of the running instance.
//
// The guard is a shared-memory segment under a fixed key that holds the running instance's
// process id, so that a second start can find that instance's own window. Next to it the running
// instance holds a named mutex for its whole life: the platform releases it however the process
// ends, so a segment whose mutex is free was left by an instance that crashed (shared memory
// can outlive its creator) and is cleared instead of blocking every later start.
#include "platform/windows/window/win_platform_adapter.h"

#include <cstring>
#include <string>

#ifndef _WIN32
#include <QFile>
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

}  // namespace

// Called while this process holds the mark, so no instance runs and a segment that still exists
// under the key is stale: attached, its last detach removes it. On the platform that happens at
// most once. Here Qt's System V segments are found through a key file whose key is made of a few
// bits of the file's inode: a crashed instance leaves its segment, and once its key file is gone a
// new key file can get the key of any segment left so, even the new file that create() makes after
// a stale segment went with its key file. So each refusal clears the segment under the key then
// in force, a few times at most.
bool win_platform_adapter::create_instance_segment() {
  for (int tries = 0; tries < 16; ++tries) {
#ifndef _WIN32
    if (QFile key_file(single_instance_.nativeKey()); !key_file.exists()) key_file.open(QIODevice::WriteOnly);
#endif
    if (single_instance_.attach(QSharedMemory::ReadWrite)) single_instance_.detach();
    if (single_instance_.create(sizeof(DWORD), QSharedMemory::ReadWrite)) return true;
    if (single_instance_.error() != QSharedMemory::AlreadyExists) return false;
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

  single_instance_.setKey(QString::fromLatin1(single_instance_key));
  if (!create_instance_segment()) {
    ReleaseMutex(mark);
    CloseHandle(mark);
    return false;
  }
  const DWORD self = GetCurrentProcessId();
  single_instance_.lock();
  std::memcpy(single_instance_.data(), &self, sizeof self);
  single_instance_.unlock();
  instance_mark_ = mark;
  return true;
}

void win_platform_adapter::release_single_instance() {
  if (single_instance_.isAttached()) single_instance_.detach();
  if (instance_mark_) {
    ReleaseMutex(instance_mark_);
    CloseHandle(instance_mark_);
    instance_mark_ = nullptr;
  }
}

DWORD win_platform_adapter::running_instance_process() {
  QSharedMemory segment(QString::fromLatin1(single_instance_key));
  if (!segment.attach(QSharedMemory::ReadOnly)) return 0;
  DWORD process_id = 0;
  if (segment.size() >= static_cast<qsizetype>(sizeof process_id) && segment.lock()) {
    std::memcpy(&process_id, segment.constData(), sizeof process_id);
    segment.unlock();
  }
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
