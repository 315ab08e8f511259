/*
 * Turns a camera into an FFmpeg input by asking the device host which source plays it. The request
 * carries size, rate and sound as key=value lines; the reply's lines, each a key, a space and a
 * value, fill the input's format, address, options and faults. The result also carries a callback
 * that tells later whether the camera is still listed.
 */
#include "core/capture/host_capture_input_seam.h"

#include <compat/devhost.h>

extern "C" {
#include <libavutil/error.h>
}

#include <QStringList>

#include <cerrno>

namespace core::av {

namespace {

// An open that fails the way a device does.
int open_error_of_fault(const QString &kind) {
  if (kind == QLatin1String("busy")) return AVERROR(EBUSY);
  if (kind == QLatin1String("denied")) return AVERROR(EACCES);
  if (kind == QLatin1String("io")) return AVERROR(EIO);
  // Any other word, an empty one included, counts as a missing device.
  return AVERROR(ENODEV);
}

}  // namespace

capture_input_s host_capture_input_seam::resolve(const capture_input_s &platform_form,
                                                 const platform::camera_device_info_s &camera,
                                                 const cap_config_s &config, const audio_cap_config_s &) {
  capture_input_s input;
  input.with_sound = platform_form.with_sound;
  const QString target = camera.device_path.isEmpty() ? camera.name : camera.device_path;
  const std::string request = QStringLiteral("width=%1\nheight=%2\nfps=%3\nsound=%4\n")
                                  .arg(config.resolution.width())
                                  .arg(config.resolution.height())
                                  .arg(config.frame_rate)
                                  .arg(platform_form.with_sound ? 1 : 0)
                                  .toStdString();
  compat::devhost::reply_s reply;
  if (target.isEmpty() || !compat::devhost::request("camera.video_source", target.toStdString(), request, reply) ||
      reply.status != 0) {
    // No host, or a camera that is not there: the device cannot be found.
    input.open_error = AVERROR(ENODEV);
    return input;
  }
  const QStringList lines = QString::fromStdString(reply.payload).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  bool sound = false;
  for (const QString &line : lines) {
    // Only the first space splits the line, so a value may itself hold spaces; a line without one
    // is all key, with an empty value.
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    const QString key = space < 0 ? line : line.left(space);
    const QString value = space < 0 ? QString() : line.mid(space + 1);
    if (key == QLatin1String("format")) {
      input.format = value;
    } else if (key == QLatin1String("input")) {
      input.address = value;
    } else if (key == QLatin1String("sound")) {
      sound = value == QLatin1String("1");
    } else if (key == QLatin1String("option")) {
      // Split at the first '=': "a=b=c" gives the name "a" and the value "b=c". Without '=' or
      // with an empty name the option is dropped.
      const qsizetype eq = value.indexOf(QLatin1Char('='));
      if (eq > 0) input.options.append({value.left(eq), value.mid(eq + 1)});
    } else if (key == QLatin1String("fault")) {
      if (value == QLatin1String("block"))
        input.open_blocks = true;
      else
        input.open_error = open_error_of_fault(value);
    }
  }
  // Sound needs both sides: the platform form asks for it and the host answers "sound 1".
  input.with_sound = platform_form.with_sound && sound;
  // The host's picture keeps playing in this process; the published device state says when the
  // camera has been unplugged.
  const std::string path = camera.device_path.toStdString();
  // The path is captured by value because the callback can outlive this call. The state is read
  // afresh each time, and an unreadable one counts as unplugged.
  input.connected = [path] {
    auto state = compat::devhost::read_state();
    if (!state) return false;
    for (const auto &camera : state->cameras) {
      if (camera.path == path) return true;
    }
    return false;
  };
  return input;
}

std::shared_ptr<capture_input_seam_i> default_capture_input_seam() {
  static const std::shared_ptr<capture_input_seam_i> seam = std::make_shared<host_capture_input_seam>();
  return seam;
}

}  // namespace core::av
