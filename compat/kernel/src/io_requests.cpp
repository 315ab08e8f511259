// I/O request packets: allocation, passing down a device stack, completion with the stack
// locations' completion routines, cancelling, requests built for a lower driver, the caller's
// buffer of a direct request and the probes of the caller's memory.
#include "kernel_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace compat::kernel {

namespace {

// Carries a request through its life: allocation, the way down a device stack, the way back up
// through completion routines, and the final hand-over to the waiter. The IRP is one block with
// its stack locations behind it; IofCallDriver steps towards the first location and
// IofCompleteRequest steps back towards the end, where finish_request takes over. Cancelling has a
// lock of its own, separate from kernel_lock(). The probes check addresses against the ranges set
// for the calling thread, and writes through a locked MDL are recorded as one dirty span.
thread_local const caller_buffer_s *current_caller = nullptr;

PIO_STACK_LOCATION first_location(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

// The output length of a built buffered request, kept after the stack locations: completion
// clears the locations before the copy to the caller's buffer.
ULONG &built_output_length(PIRP irp) { return *reinterpret_cast<ULONG *>(first_location(irp) + irp->StackCount); }

[[noreturn]] void bug_check(const char *what) {
  fprintf(stderr, "kernel stand-in: %s\n", what);
  abort();
}

// Walks the ranges with at as the first byte not yet covered, so they must be in ascending order.
// With 0x1000-0x2000 and 0x2000-0x3000, a probe of 0x1000 bytes at 0x1800 moves at to 0x2000, then
// to 0x3000, past the end at 0x2800. A gap leaves at where it is and the probe fails.
bool caller_allows(std::uint64_t start, std::uint64_t length, bool write) {
  if (!current_caller) return false;
  std::uint64_t end = start + length;
  // The sum wrapped around the top of the address space.
  if (end < start) return false;
  std::uint64_t at = start;
  for (const caller_range_s &range : current_caller->pages) {
    if (range.end <= at || range.start > at) continue;
    if (!(write ? range.writable : range.readable)) return false;
    at = range.end;
    if (at >= end) return true;
  }
  return at >= end;
}

void probe(const volatile void *address, SIZE_T length, ULONG alignment, bool write) {
  // An empty range passes whatever the address or alignment, even with no caller buffer set.
  if (length == 0) return;
  auto start = reinterpret_cast<std::uint64_t>(address);
  if (alignment > 1 && start % alignment)
    ExRaiseStatus(static_cast<NTSTATUS>(0x80000002L));  // STATUS_DATATYPE_MISALIGNMENT
  if (!caller_allows(start, length, write)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
}

}  // namespace

// Keeps the pointer, not a copy, and only for this thread: the buffer must outlive its use here.
// After null, every probe of non-zero length raises an access violation.
void set_caller_buffer(const caller_buffer_s *buffer) { current_caller = buffer; }

UCHAR *mdl_span(PMDL mdl, ULONG length, bool write) {
  if (!mdl || length > mdl->ByteCount) return nullptr;
  if (write) mark_mdl_written(mdl, 0, length);
  return static_cast<UCHAR *>(mdl->MappedSystemVa);
}

void mark_mdl_written(PMDL mdl, ULONG offset, ULONG length) {
  if (!mdl || !(mdl->MdlFlags & MDL_PAGES_LOCKED) || length == 0) return;
  auto *host = reinterpret_cast<host_mdl_s *>(mdl);
  std::uint32_t end = offset + length;
  // Equal bounds mean nothing has been written yet. Later writes only widen the one span: 0-16
  // followed by 64-80 gives 0-80, gap included.
  if (host->dirty_begin == host->dirty_end) {
    host->dirty_begin = offset;
    host->dirty_end = end;
    return;
  }
  if (offset < host->dirty_begin) host->dirty_begin = offset;
  if (end > host->dirty_end) host->dirty_end = end;
}

// Runs once the last stack location is done. The order matters: output is copied before the system
// buffer is freed, the status block is filled before the event is set, and the event pointer is
// saved before the IRP is freed. An IRP that was not built here stays with its allocator.
void finish_request(PIRP irp) {
  if ((irp->Flags & irp_buffered_copy) && NT_SUCCESS(irp->IoStatus.Status) && irp->UserBuffer &&
      irp->AssociatedIrp.SystemBuffer) {
    ULONG_PTR count = irp->IoStatus.Information;
    // Information is set by the driver, so the copy is capped at the caller's output length: 64
    // reported for a 16-byte buffer copies 16.
    if (count > built_output_length(irp)) count = built_output_length(irp);
    memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, count);
  }
  const bool built = irp->Flags & irp_built_request;
  if (built && (irp->Flags & irp_buffered_copy)) ExFreePool(irp->AssociatedIrp.SystemBuffer);
  if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
  PKEVENT event = irp->UserEvent;
  if (built) IoFreeIrp(irp);
  // The waiter may return at once and free the event's memory: nothing touches it after this.
  if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

}  // namespace compat::kernel

using namespace compat::kernel;

void ExRaiseStatus(NTSTATUS status) { throw compat_kernel_exception{status}; }

extern "C" void NTAPI ProbeForRead(const volatile void *address, SIZE_T length, ULONG alignment) {
  probe(address, length, alignment, false);
}

extern "C" void NTAPI ProbeForWrite(volatile void *address, SIZE_T length, ULONG alignment) {
  probe(address, length, alignment, true);
}

extern "C" PIRP NTAPI IoAllocateIrp(CCHAR stack_size, BOOLEAN) {
  if (stack_size < 1) return nullptr;
  // The block holds the IRP, its stack locations and a last slot for built_output_length.
  size_t size = sizeof(IRP) + static_cast<size_t>(stack_size) * sizeof(IO_STACK_LOCATION) + sizeof(ULONG_PTR);
  auto *irp = static_cast<PIRP>(calloc(1, size));
  if (!irp) return nullptr;
  irp->Type = 6;  // IO_TYPE_IRP
  irp->Size = static_cast<USHORT>(size);
  irp->StackCount = stack_size;
  // Starts one past the last location, where no driver owns the request yet. With two locations it
  // is 3, and the first IofCallDriver makes it 2.
  irp->CurrentLocation = static_cast<CHAR>(stack_size + 1);
  irp->Tail.Overlay.CurrentStackLocation = first_location(irp) + stack_size;
  return irp;
}

extern "C" void NTAPI IoFreeIrp(PIRP irp) { free(irp); }

extern "C" PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG input_length,
                                                    PVOID output, ULONG output_length, BOOLEAN internal, PKEVENT event,
                                                    PIO_STATUS_BLOCK status_block) {
  if (!device) return nullptr;
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  if (!irp) return nullptr;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = input_length;
  next->Parameters.DeviceIoControl.OutputBufferLength = output_length;
  irp->Flags = irp_built_request;
  irp->RequestorMode = KernelMode;
  irp->UserIosb = status_block;
  irp->UserEvent = event;
  irp->UserBuffer = output;
  // The low two bits of the control code hold the transfer method. That and the lengths decide the
  // buffering; internal changes only the major function. A buffered code with both lengths zero
  // needs no system buffer and takes the other branch.
  if ((code & 3) == METHOD_BUFFERED && (input_length || output_length)) {
    // Input and output share one buffer, so it takes the larger length: 8 in and 32 out allocate
    // 32.
    ULONG size = input_length > output_length ? input_length : output_length;
    irp->AssociatedIrp.SystemBuffer = ExAllocatePool(NonPagedPool, size);
    if (!irp->AssociatedIrp.SystemBuffer) {
      IoFreeIrp(irp);
      return nullptr;
    }
    if (input && input_length) memcpy(irp->AssociatedIrp.SystemBuffer, input, input_length);
    irp->Flags |= irp_buffered_copy;
    built_output_length(irp) = output_length;
  } else {
    // Internal requests and the other methods pass the caller's buffers as they are.
    next->Parameters.DeviceIoControl.Type3InputBuffer = input;
  }
  return irp;
}

extern "C" NTSTATUS NTAPI IofCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  if (!device || !irp) bug_check("IoCallDriver without a device or request");
  // The counter and the pointer move down together. A request with two locations can be passed
  // down twice; a third call would bring the counter to zero and stops the process.
  if (--irp->CurrentLocation <= 0) bug_check("IoCallDriver: no stack location left");
  PIO_STACK_LOCATION stack = --irp->Tail.Overlay.CurrentStackLocation;
  stack->DeviceObject = device;
  PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[stack->MajorFunction];
  return dispatch(device, irp);
}

extern "C" NTSTATUS NTAPI PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IofCallDriver(device, irp); }

extern "C" void NTAPI PoStartNextPowerIrp(PIRP) {}

extern "C" void NTAPI IofCompleteRequest(PIRP irp, CCHAR) {
  if (irp->CurrentLocation > irp->StackCount + 1) bug_check("IoCompleteRequest: request completed twice");
  PIO_STACK_LOCATION last = first_location(irp) + irp->StackCount;
  // Starts at the location of the driver that completes the request and works up. After a routine
  // has held the request back, a later completion resumes from the location that is current then.
  for (PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp); stack < last; ++stack) {
    irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
    // Moves up before the routine runs, so the routine sees the location of the driver that set it
    // as the current one.
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
    // The device the routine belongs to. It is null above the topmost location, where the routine
    // was set by the request's creator, which has no location of its own.
    PDEVICE_OBJECT above =
        irp->CurrentLocation > irp->StackCount ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
    const bool success = NT_SUCCESS(irp->IoStatus.Status);
    const bool cancelled = __atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE);
    const bool invoke = stack->CompletionRoutine && ((success && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
                                                     (!success && (stack->Control & SL_INVOKE_ON_ERROR)) ||
                                                     (cancelled && (stack->Control & SL_INVOKE_ON_CANCEL)));
    PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
    PVOID context = stack->Context;
    // Routine, context and flags have been read by now, so the used location can be wiped for a
    // possible resend.
    memset(stack, 0, sizeof *stack);
    if (invoke) {
      // The routine has taken the request back and may already have freed it, so nothing here
      // touches it afterwards.
      if (routine(above, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
      IoMarkIrpPending(irp);
    }
  }
  finish_request(irp);
}

namespace {

// The cancel spin lock: held while a cancel routine runs, which releases it.
std::mutex &cancel_lock() {
  static auto *lock = new std::mutex;
  return *lock;
}

}  // namespace

extern "C" void NTAPI IoAcquireCancelSpinLock(PKIRQL irql) {
  cancel_lock().lock();
  // The interrupt level is not modelled, so the saved one is always PASSIVE_LEVEL.
  if (irql) *irql = PASSIVE_LEVEL;
}

extern "C" void NTAPI IoReleaseCancelSpinLock(KIRQL) { cancel_lock().unlock(); }

extern "C" PDRIVER_CANCEL NTAPI IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
  // The atomic exchange settles the race between completing and cancelling: whoever gets the
  // non-null routine back owns it, and the other side sees null.
  return __atomic_exchange_n(&irp->CancelRoutine, routine, __ATOMIC_ACQ_REL);
}

extern "C" BOOLEAN NTAPI IoCancelIrp(PIRP irp) {
  KIRQL irql = PASSIVE_LEVEL;
  IoAcquireCancelSpinLock(&irql);
  // Set before the routine is taken, so a driver that installs its routine too late for this call
  // can still find Cancel set when it checks afterwards.
  __atomic_store_n(&irp->Cancel, static_cast<BOOLEAN>(TRUE), __ATOMIC_RELEASE);
  PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  // No routine to call: the request is only marked as cancelled, and the lock has to be released
  // here.
  if (!routine) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  irp->CancelIrql = irql;
  routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);  // releases the lock
  return TRUE;
}

extern "C" PVOID NTAPI MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG) {
  if (!mdl) return nullptr;
  // Whoever maps the buffer may write all of it.
  mark_mdl_written(mdl, 0, mdl->ByteCount);
  return mdl->MappedSystemVa;
}
