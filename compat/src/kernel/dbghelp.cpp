// MiniDumpWriteDump for the calling process: a small file in the minidump format with the
// exception, the faulting thread's registers, the process id and the memory at its stack
// pointer, so that a crash leaves the same kind of file it leaves on the platform.
#include "internal.h"

#include <dbghelp.h>

#include <cstddef>
#include <cstring>
#include <ctime>

#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr size_t stack_bytes = 4096;
constexpr DWORD error_write_fault = 29;  // ERROR_WRITE_FAULT

// Copies readable memory of this process; stops at the first unreadable page.
size_t read_own_memory(ULONG64 address, unsigned char *out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void *>(static_cast<uintptr_t>(address)), size};
  ssize_t done = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (done > 0) return static_cast<size_t>(done);
  // The whole range failed: try page by page up to the first hole.
  size_t total = 0;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  while (total < size) {
    size_t chunk = page - ((address + total) % page);
    if (chunk > size - total) chunk = size - total;
    local = iovec{out + total, chunk};
    remote = iovec{reinterpret_cast<void *>(static_cast<uintptr_t>(address + total)), chunk};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(chunk)) break;
    total += chunk;
  }
  return total;
}

bool write_all(HANDLE file, const void *data, size_t size) {
  DWORD written = 0;
  if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr)) return false;
  if (written != size) {
    SetLastError(error_write_fault);
    return false;
  }
  return true;
}

}  // namespace

extern "C" BOOL WINAPI MiniDumpWriteDump(HANDLE process, DWORD process_id, HANDLE file, MINIDUMP_TYPE type,
                                         PMINIDUMP_EXCEPTION_INFORMATION exception,
                                         PMINIDUMP_USER_STREAM_INFORMATION user_streams,
                                         PMINIDUMP_CALLBACK_INFORMATION callback) {
  if (process_id != GetCurrentProcessId() || (process != GetCurrentProcess() && process != nullptr)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (callback || (user_streams && user_streams->UserStreamCount)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!file || file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }

  // The record and the registers live in this process whatever ClientPointers says.
  const EXCEPTION_POINTERS *pointers = exception ? exception->ExceptionPointers : nullptr;
  const EXCEPTION_RECORD *record = pointers ? pointers->ExceptionRecord : nullptr;
  const CONTEXT *context = pointers ? pointers->ContextRecord : nullptr;

  ULONG64 stack_pointer = context ? context->Rsp : reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  unsigned char stack[stack_bytes];
  size_t stack_size = read_own_memory(stack_pointer, stack, sizeof stack);

  const ULONG32 stream_count = 3;
  MINIDUMP_HEADER header{};
  header.Signature = MINIDUMP_SIGNATURE;
  header.Version = MINIDUMP_VERSION;
  header.NumberOfStreams = stream_count;
  header.StreamDirectoryRva = sizeof(MINIDUMP_HEADER);
  header.TimeDateStamp = static_cast<ULONG32>(time(nullptr));
  header.Flags = static_cast<ULONG64>(type);

  RVA rva = sizeof(MINIDUMP_HEADER) + stream_count * sizeof(MINIDUMP_DIRECTORY);
  MINIDUMP_DIRECTORY directory[stream_count]{};

  MINIDUMP_EXCEPTION_STREAM exception_stream{};
  exception_stream.ThreadId = exception ? exception->ThreadId : GetCurrentThreadId();
  if (record) {
    exception_stream.ExceptionRecord.ExceptionCode = record->ExceptionCode;
    exception_stream.ExceptionRecord.ExceptionFlags = record->ExceptionFlags;
    exception_stream.ExceptionRecord.ExceptionAddress = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    DWORD count = record->NumberParameters;
    if (count > EXCEPTION_MAXIMUM_PARAMETERS) count = EXCEPTION_MAXIMUM_PARAMETERS;
    exception_stream.ExceptionRecord.NumberParameters = count;
    for (DWORD i = 0; i < count; ++i)
      exception_stream.ExceptionRecord.ExceptionInformation[i] = record->ExceptionInformation[i];
  }
  directory[0].StreamType = ExceptionStream;
  directory[0].Location = {sizeof exception_stream, rva};
  rva += sizeof exception_stream;
  CONTEXT registers = context ? *context : CONTEXT{};
  exception_stream.ThreadContext = {sizeof registers, rva};
  rva += sizeof registers;

  MINIDUMP_MISC_INFO misc{};
  misc.SizeOfInfo = sizeof misc;
  misc.Flags1 = MINIDUMP_MISC1_PROCESS_ID;
  misc.ProcessId = process_id;
  directory[1].StreamType = MiscInfoStream;
  directory[1].Location = {sizeof misc, rva};
  rva += sizeof misc;

  ULONG32 range_count = 1;
  MINIDUMP_MEMORY_DESCRIPTOR range{};
  range.StartOfMemoryRange = stack_pointer;
  directory[2].StreamType = MemoryListStream;
  directory[2].Location = {sizeof range_count + sizeof range, rva};
  rva += sizeof range_count + sizeof range;
  range.Memory = {static_cast<ULONG32>(stack_size), rva};

  bool ok = write_all(file, &header, sizeof header) && write_all(file, directory, sizeof directory) &&
            write_all(file, &exception_stream, sizeof exception_stream) &&
            write_all(file, &registers, sizeof registers) && write_all(file, &misc, sizeof misc) &&
            write_all(file, &range_count, sizeof range_count) && write_all(file, &range, sizeof range) &&
            write_all(file, stack, stack_size);
  if (!ok) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
