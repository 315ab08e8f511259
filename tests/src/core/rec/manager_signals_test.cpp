// The manager interface's signals keep their order; the recording error and the end of a recording
// the manager made come after all of them, so connections made by index elsewhere keep meaning
// what they meant.
#include "core/device/device_manager_i.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

namespace {

TEST(manager_signals, keep_their_order_with_the_recording_signals_appended_last) {
  // The order of this list is the contract. A new signal goes at the end of the interface and of
  // this list; one inserted in the middle shifts the index of each signal after it. The texts must
  // match Qt's normalized signatures exactly, without spaces or parameter names.
  const QList<QByteArray> expected = {
      "camera_list_changed()",
      "microphone_list_changed()",
      "current_camera_changed(platform::camera_device_info_s)",
      "current_microphone_changed(platform::audio_device_info_s)",
      "camera_connected(QString,bool,QString)",
      "camera_disconnected(QString)",
      "camera_release_finished()",
      "preview_first_frame_ready()",
      "frame_ready(qulonglong)",
      "all_activities_stopped()",
      "record_duration_changed(qlonglong)",
      "device_error(QString,int,QString)",
      "capture_format_changed(QSize,int)",
      "audio_level_changed(float,bool)",
      "device_capabilities_ready(hal::xu_capabilities_s,bool,bool)",
      "control_session_ready()",
      "ptz_capability_changed(bool,bool)",
      "control_value_updated(hal::uvc_control_code_e,int)",
      "xu_client_settings_updated(hal::client_settings_status_s)",
      "xu_toggle_state_queried(hal::xu_feature_id_e,bool)",
      "xu_portrait_screen_queried(hal::portrait_screen_mode_e)",
      "xu_follow_mode_queried(hal::follow_mode_e)",
      "virtual_camera_installed(bool,QString)",
      "virtual_camera_uninstalled(bool,QString)",
      "virtual_camera_started(bool,QString)",
      "virtual_camera_stopped()",
      "virtual_camera_capabilities_changed(platform::vcam::virtual_camera_capabilities_s)",
      "record_error(int,QString)",
      "recording_ended()",
  };
  // The static meta-object describes the interface itself, so no manager has to be created.
  const QMetaObject &meta = core::device_manager_i::staticMetaObject;
  QList<QByteArray> signals_found;
  // Starting at methodOffset skips the methods inherited from QObject, which have the lower
  // indexes.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    // Slots and invokable methods share this table and are left out.
    if (method.methodType() == QMetaMethod::Signal) signals_found << method.methodSignature();
  }
  EXPECT_EQ(signals_found, expected);
  // indexOfSignal counts inherited methods too, hence the subtraction. With 29 entries,
  // record_error must sit at 27, just before recording_ended. A signal that is not found gives -1
  // and fails the check.
  EXPECT_EQ(meta.indexOfSignal("record_error(int,QString)") - meta.methodOffset(), expected.size() - 2);
}

}  // namespace
