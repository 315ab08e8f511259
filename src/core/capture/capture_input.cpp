/*
 * Builds the request for opening a DirectShow camera: dshow_capture_input joins the address from
 * dshow_address with the options that apply to the request, and option() looks a value up in that
 * list by key.
 */
#include "core/capture/capture_input.h"

namespace core::av {

// The first entry with the key wins. A missing key and a key with an empty value both give an
// empty string.
QString capture_input_s::option(const QString &key) const {
  for (const auto &entry : options) {
    if (entry.first == key) return entry.second;
  }
  return {};
}

QString dshow_address(const platform::camera_device_info_s &camera, const audio_cap_config_s &audio, bool with_sound) {
  QString video =
      camera.device_path.isEmpty() ? QString() : QStringLiteral("video=@device_pnp_%1").arg(camera.device_path);
  if (!with_sound) return video;
  const QString id = audio.device_name.isEmpty() ? audio.device_path : audio.device_name;
  QString sound;
  // A quote inside the microphone's id would end the name early, so such an id is escaped and
  // wrapped: Mic "A" becomes audio="Mic \"A\"". An id without quotes is passed as it is, spaces
  // included.
  if (!id.contains(QLatin1Char('"'))) {
    sound = QStringLiteral("audio=%1").arg(id);
  } else {
    QString escaped = id;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    sound = QStringLiteral("audio=\"") + escaped + QLatin1Char('"');
  }
  return video + QLatin1Char(':') + sound;
}

capture_input_s dshow_capture_input(const platform::camera_device_info_s &camera, const cap_config_s &config,
                                    const audio_cap_config_s &audio, bool with_sound, const QString &vcodec) {
  capture_input_s input;
  input.format = QStringLiteral("dshow");
  input.address = dshow_address(camera, audio, with_sound);
  input.with_sound = with_sound;
  // A negative width or height, as in a default QSize, leaves video_size out; 1280 by 720 gives
  // "1280x720".
  if (config.resolution.width() >= 0 && config.resolution.height() >= 0) {
    input.options.append({QStringLiteral("video_size"),
                          QStringLiteral("%1x%2").arg(config.resolution.width()).arg(config.resolution.height())});
  }
  if (config.frame_rate > 0) input.options.append({QStringLiteral("framerate"), QString::number(config.frame_rate)});
  if (!vcodec.isEmpty()) input.options.append({QStringLiteral("vcodec"), vcodec});
  if (with_sound) {
    input.options.append({QStringLiteral("audio_buffer_size"), QStringLiteral("50")});
    input.options.append({QStringLiteral("sample_rate"), QString::number(audio.sample_rate)});
    input.options.append({QStringLiteral("channels"), QString::number(audio.channels)});
  }
  return input;
}

}  // namespace core::av
