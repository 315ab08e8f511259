// The program-wide failure codes of capture, preview, recording, snapshots and effects, and the
// user text of each. The text lives in this header so that the core and the view model show the
// same words for the same code.
#pragma once

#include <QString>

namespace core {

// Codes are grouped by thousands: 1000s for video capture, 2000s for encoding and files, 3000s for
// FFmpeg, 4000s for the pipeline and effects, 5000s for microphone and audio. The enum is unscoped
// with int beneath, so a code passes to error_message without a cast and its names sit directly in
// namespace core.
enum error_code_e : int {
  // Zero is the only success value, so a plain test against 0 tells success from failure.
  ok = 0,
  video_device_not_found = 1001,
  video_device_open_failed = 1002,
  video_device_busy = 1003,
  video_format_unsupported = 1004,
  video_resolution_unsupported = 1005,
  com_init_failed = 1006,
  filter_graph_failed = 1007,
  capture_start_failed = 1008,
  // Numbers are written out and may have gaps, here 1009, so adding or removing a code does not
  // shift the others.
  no_matching_uvc_camera = 1010,
  too_few_extension_units = 1011,
  device_path_empty = 1012,
  frame_rate_unsupported = 1013,
  encoder_not_found = 2001,
  encoder_open_failed = 2002,
  encode_write_failed = 2003,
  file_create_failed = 2004,
  encode_thread_busy = 2005,
  ffmpeg_version_mismatch = 3001,
  ffmpeg_init_failed = 3002,
  pipeline_init_failed = 4001,
  pipeline_process_failed = 4002,
  effects_init_failed = 4003,
  // Denied and undetermined are kept apart because the user must act differently: change the
  // system settings, or answer a permission request.
  microphone_permission_denied = 5001,
  microphone_permission_undetermined = 5002,
  microphone_not_found = 5003,
  microphone_open_failed = 5004,
  audio_encoder_not_found = 5005,
  audio_encoder_open_failed = 5006,
  audio_encode_write_failed = 5007,
  audio_resampler_failed = 5008,
};

// The user text of a code; every code without a text of its own gives "未知错误".
inline QString error_message(int code) {
  const char *text = nullptr;
  // Switches on a plain int, so the compiler cannot point out an enumerator without a case. A new
  // code needs its own line here, or users see the unknown text.
  switch (code) {
    case ok: text = "成功"; break;
    case video_device_not_found: text = "未找到视频采集设备"; break;
    case video_device_open_failed: text = "视频设备打开失败，请检查连接或权限"; break;
    case video_device_busy: text = "视频设备被占用，请关闭其它占用程序后重试"; break;
    case video_format_unsupported: text = "设备不支持的视频格式"; break;
    case video_resolution_unsupported: text = "设备不支持的视频分辨率"; break;
    case com_init_failed: text = "COM 初始化失败"; break;
    case filter_graph_failed: text = "DirectShow 过滤图构建失败"; break;
    case capture_start_failed: text = "采集启动失败"; break;
    // This text spells out the camera conditions, so it has to change together with the rule that
    // picks a camera.
    case no_matching_uvc_camera: text = "无符合要求的 UVC 摄像头（需路径非空、非 Virtual、扩展单元≥2）"; break;
    case too_few_extension_units: text = "设备 UVC 扩展单元数量不足"; break;
    case device_path_empty: text = "设备路径为空"; break;
    case frame_rate_unsupported: text = "设备不支持该帧率"; break;
    case encoder_not_found: text = "未找到所需的 FFmpeg 编码器"; break;
    case encoder_open_failed: text = "编码器打开失败"; break;
    case encode_write_failed: text = "编码写入失败，磁盘可能已满"; break;
    case file_create_failed: text = "文件创建失败，请检查路径与权限"; break;
    case encode_thread_busy: text = "编码线程繁忙，请稍后重试"; break;
    // The required version is written into the text and does not follow the build.
    case ffmpeg_version_mismatch: text = "FFmpeg 版本不符合 n6.0.12 要求"; break;
    case ffmpeg_init_failed: text = "FFmpeg 初始化失败"; break;
    case pipeline_init_failed: text = "视频管道初始化失败"; break;
    case pipeline_process_failed: text = "视频管道处理失败"; break;
    case effects_init_failed: text = "GpuPixel 初始化失败"; break;
    case microphone_permission_denied: text = "麦克风权限被拒绝，请在系统设置中允许访问麦克风"; break;
    case microphone_permission_undetermined: text = "麦克风权限未确定，需要用户授权"; break;
    case microphone_not_found: text = "未找到指定的麦克风设备"; break;
    case microphone_open_failed: text = "麦克风打开失败，请检查设备连接或权限"; break;
    case audio_encoder_not_found: text = "未找到音频编码器"; break;
    case audio_encoder_open_failed: text = "音频编码器打开失败"; break;
    case audio_encode_write_failed: text = "音频编码写入失败"; break;
    case audio_resampler_failed: text = "音频重采样器初始化失败"; break;
    // Also catches numbers outside the enum, such as 1009, so text is set on every path before it
    // is used.
    default: text = "未知错误"; break;
  }
  // The literals must reach this point as UTF-8, so the file's encoding and the compiler's
  // character set both matter for the Chinese text.
  return QString::fromUtf8(text);
}

}  // namespace core
