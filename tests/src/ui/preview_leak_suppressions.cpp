// LeakSanitizer's view of the live preview programs, beside tests/lsan_suppressions.txt.
// Elsewhere a program that captures from FFmpeg's lavfi input records whole allocation stacks
// (tests/src/core/sanitizer_options.cpp), so that the frame FFmpeg itself leaves behind is told
// by its libavfilter frames from a leak of ours. These programs also draw through Mesa's
// llvmpipe, whose start-up makes so many allocations that whole stacks take a quarter of an hour
// here; with the fast unwinder every FFmpeg allocation's stack ends in av_malloc, as FFmpeg is
// built without frame pointers, so no entry can tell that frame from a frame or packet our own
// code leaks.
//
// So the frame is let go where it is made instead. FFmpeg 5.1's lavfi input asks each output of
// its filter graph for a frame with av_buffersink_get_frame_flags(AV_BUFFERSINK_FLAG_PEEK), reads
// the earliest, and the output it did not read keeps the frame it peeked at, which closing the
// input never frees. The graph makes every frame of its own while it is peeked at, and the input
// copies what it hands on into packets made outside the call. This definition takes the input's
// calls first (the program exports it, as libavdevice refers to it) and runs the peeks with
// LeakSanitizer looking away: what they allocate, and what those blocks hold, is never reported.
// Frames and packets that our code gets from FFmpeg are allocated outside them and are reported.
#if defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

extern "C" {
#include <libavfilter/buffersink.h>

int av_buffersink_get_frame_flags(AVFilterContext *sink, AVFrame *frame, int flags) {
  using get_frame_fn = int (*)(AVFilterContext *, AVFrame *, int);
  static const auto ffmpeg = reinterpret_cast<get_frame_fn>(dlsym(RTLD_NEXT, "av_buffersink_get_frame_flags"));
  if (!(flags & AV_BUFFERSINK_FLAG_PEEK)) return ffmpeg(sink, frame, flags);
  __lsan::ScopedDisabler kept_by_ffmpeg;
  return ffmpeg(sink, frame, flags);
}
}

#endif
