/*
 * Installs a process-wide filter for unhandled exceptions and, when one strikes, records it twice:
 * as log lines and as a minidump file. The filter logs the exception first, so that a trace
 * remains even if writing the dump fails, then creates the folder and file, writes the dump and
 * flushes the log as its last step. Nothing is prepared at installation; the folder and file name
 * are worked out during the crash.
 */
#include "platform/windows/window/win_crash_handler.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <cstdint>

#ifndef _WIN32
#include <errhandlingapi.h>
#endif

#include "logger/logger.h"

namespace platform {

namespace {

// Takes the first parameter of an access violation record, which tells what the faulting
// instruction tried to do with the address.
const char *access_kind(ULONG_PTR kind) {
  switch (kind) {
    case 0: return "READ";
    case 1: return "WRITE";
    case 8: return "EXECUTE";
    default: return "UNKNOWN";
  }
}

// The pointer refers to the string's own buffer, so the QString must outlive its use and stay
// unchanged meanwhile; a temporary is good only within the same full expression.
LPCWSTR wide(const QString &text) { return reinterpret_cast<LPCWSTR>(text.utf16()); }

}  // namespace

void install_win_crash_handler() {
  SetUnhandledExceptionFilter(win_crash_handler);
  // SetErrorMode returns the previous mode, so setting 0 serves to read it; the next call puts the
  // old bits back with the new one added. A previous 0x0001 becomes 0x0001 | 0x0002 = 0x0003.
  const UINT mode = SetErrorMode(0);
  SetErrorMode(mode | SEM_NOGPFAULTERRORBOX);
  LOGGER_INFO("windows crash handler installed");
}

LONG WINAPI win_crash_handler(EXCEPTION_POINTERS *pointers) {
  // Without pointers or a record the code and address are logged as 0 and the dump is still
  // attempted.
  const EXCEPTION_RECORD *record = pointers ? pointers->ExceptionRecord : nullptr;
  const DWORD code = record ? record->ExceptionCode : 0;
  const auto address = reinterpret_cast<std::uint64_t>(record ? record->ExceptionAddress : nullptr);
  const DWORD thread = GetCurrentThreadId();

  LOGGER_CRITICAL(
      "crash_handler: unhandled exception caught, code=0x{:08X}, addr=0x{:016X}, thread={}, generating minidump", code,
      address, thread);
  // Both parameters are read below, so the record must hold at least two.
  if (record && code == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters > 1) {
    LOGGER_CRITICAL("crash_handler: ACCESS_VIOLATION type={}, target_addr=0x{:016X}",
                    access_kind(record->ExceptionInformation[0]),
                    static_cast<std::uint64_t>(record->ExceptionInformation[1]));
  }

  // With the year first, the names sort by time. Two dumps within one second would share a name,
  // and CREATE_ALWAYS replaces an existing file.
  const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) + ".dmp";
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + "VelkClient";
  // CreateFileW does not create missing folders. A failure here is not checked, but shows up as
  // the failed file creation below.
  QDir().mkpath(folder);
  folder += "/dmp";
  QDir().mkpath(folder);
  const QString path = folder + "/" + name;

  HANDLE file = CreateFileW(wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LOGGER_CRITICAL("failed to create dump file: {}", path.toStdString());
  } else {
    // The filter runs on the faulting thread, so the current thread id is the one the exception
    // belongs to. TRUE says that the pointers are addresses within the dumped process.
    MINIDUMP_EXCEPTION_INFORMATION exception{thread, pointers, TRUE};
    const BOOL written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                                           MiniDumpWithIndirectlyReferencedMemory, &exception, nullptr, nullptr);
    // The error is read before CloseHandle, which may overwrite it. The file is closed before
    // DeleteFileW because it was opened without sharing, and deletion would fail while the handle
    // is open.
    const DWORD error = written ? 0 : GetLastError();
    CloseHandle(file);
    if (written) {
      LOGGER_CRITICAL("minidump written to: {}", path.toStdString());
    } else {
      // A partial dump cannot be opened; leaving it would only suggest there is one.
      DeleteFileW(wide(path));
      LOGGER_CRITICAL("failed to write minidump: {} (error {})", path.toStdString(), error);
    }
  }
  // The process ends when this returns: the lines above must be on disk first.
  logger::flush();
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace platform
