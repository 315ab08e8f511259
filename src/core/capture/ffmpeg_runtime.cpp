/*
 * Registers libavdevice's devices behind a once flag, so concurrent first callers wait for one
 * registration and later calls do nothing, and builds a version string from the header macros,
 * which describe the build rather than the libraries loaded at run time.
 */
#include "core/capture/ffmpeg_runtime.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavdevice/avdevice.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

#include <mutex>

namespace core::av {

int ensure_ffmpeg_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { avdevice_register_all(); });
  return 0;
}

QString ffmpeg_version_string() {
  return QStringLiteral("libavcodec %1.%2.%3 / libavformat %4.%5.%6 / libavutil %7.%8.%9")
      .arg(LIBAVCODEC_VERSION_MAJOR)
      .arg(LIBAVCODEC_VERSION_MINOR)
      .arg(LIBAVCODEC_VERSION_MICRO)
      .arg(LIBAVFORMAT_VERSION_MAJOR)
      .arg(LIBAVFORMAT_VERSION_MINOR)
      .arg(LIBAVFORMAT_VERSION_MICRO)
      .arg(LIBAVUTIL_VERSION_MAJOR)
      .arg(LIBAVUTIL_VERSION_MINOR)
      .arg(LIBAVUTIL_VERSION_MICRO);
}

}  // namespace core::av
