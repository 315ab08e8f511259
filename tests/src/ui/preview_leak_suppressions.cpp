// LeakSanitizer entries of the live preview programs, added to tests/lsan_suppressions.txt.
// Elsewhere a program that captures from FFmpeg's lavfi input records whole allocation stacks
// (tests/src/core/sanitizer_options.cpp), so that the frame FFmpeg itself leaves behind is told
// by its libavfilter frames from a leak of ours. These programs also draw through Mesa's
// llvmpipe, whose start-up makes so many allocations that whole stacks take a quarter of an hour
// here; with the fast unwinder a stack ends in av_malloc, as FFmpeg is built without frame
// pointers. So here any allocation ending in av_malloc is let go. The programs call FFmpeg only
// through the capture and the pipeline of src/core, whose own leaks the capture, device-manager
// and main-window programs report with whole stacks.
extern "C" const char *__lsan_default_suppressions() { return "leak:av_malloc\n"; }
