// Sanitizer defaults of the capture test programs (read only by sanitized builds): full stacks
// for allocations, so a leak left inside FFmpeg's own libraries is matched by the library named
// in tests/lsan_suppressions.txt.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
