/* The process-wide table of 32-bit object handles. Records that keep a 32-bit layout on a 64-bit
   build (the burning side's parameter block and device record) hold these values in place of
   pointers. The table lives in compat's shared library, so every program and module of one process
   resolves the same handles.

   Handles are counted upwards from 1 and never handed out twice, so a stale handle never names a
   newer object; 0 means "no object". Each entry carries a kind chosen by its owner (a four-letter
   code, say), and resolving or releasing under another kind fails, so a serial-line record can
   not be taken for a USB device. All calls are thread-safe. The table never owns the objects:
   whoever releases a handle frees the object it got back. */
#pragma once
#include <minwindef.h>
#include <stdint.h>

COMPAT_BEGIN_C

/* Enters object (not NULL) under kind; returns its new handle, or 0 when object is NULL or the
   handle values are used up. */
uint32_t compat_handle_register(void *object, uint32_t kind);

/* The object behind handle when it was registered under kind, else NULL (0, unknown, released or
   another kind). */
void *compat_handle_resolve(uint32_t handle, uint32_t kind);

/* The kind handle was registered under, or 0 when the handle names no object. */
uint32_t compat_handle_kind(uint32_t handle);

/* Removes handle when it was registered under kind and returns its object, else NULL and the
   table is unchanged. */
void *compat_handle_release(uint32_t handle, uint32_t kind);

/* Number of live handles (for leak checks in tests). */
uint32_t compat_handle_count(void);

COMPAT_END_C
