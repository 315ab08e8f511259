/* The device side of a camera's controls: what a capture filter's IAMVideoProcAmp,
   IAMCameraControl and IKsControl reach. On the platform the camera's driver answers them; here
   a simulated camera does, either in this process (attach_camera_controls) or in the device host.
   Not platform calls.

   Every call resolves the camera by its device path at the time of the call, so a camera that
   goes away makes the next request fail with ERROR_DEVICE_NOT_CONNECTED instead of reaching a
   dead object. */
#pragma once
#include <minwindef.h>
#include <guiddef.h>
#include <ks.h>
#include <winerror.h>

#ifdef __cplusplus
#include <cstdint>
#include <memory>
#include <string>

struct IBaseFilter;

namespace compat {
namespace devhost {
struct camera_s;
}

namespace camera {

/* Which of the two DirectShow control interfaces a property belongs to. */
enum class control_set_e : int { video_proc_amp = 0, camera_control = 1 };

struct control_range_s {
  LONG min = 0;
  LONG max = 0;
  LONG step = 0;
  LONG default_value = 0;
  LONG caps = 0; /* 1 automatic, 2 manual */
};

/* One camera's controls as its driver answers them. Results are HRESULTs; calls may come from
   several threads. */
class controls_i {
 public:
  virtual HRESULT range(control_set_e set, LONG property, control_range_s &range) = 0;
  virtual HRESULT get(control_set_e set, LONG property, LONG &value, LONG &flags) = 0;
  virtual HRESULT set(control_set_e set, LONG property, LONG value, LONG flags) = 0;
  /* A kernel-streaming property request addressed to a node: data is the caller's buffer of
     data_size bytes (input of a SET, output of a GET or BASICSUPPORT); returned is the byte count
     the driver reports, also the size needed when the buffer is too small. */
  virtual HRESULT ks_property(const KSP_NODE &request, void *data, ULONG data_size, ULONG &returned) = 0;

 protected:
  ~controls_i() = default;
};

/* Serves the controls of the camera with this device path in this process (paths compared
   without regard to case). Replaces what was attached for the path before. */
void attach_camera_controls(const std::string &device_path, std::shared_ptr<controls_i> controls);
void detach_camera_controls(const std::string &device_path);

/* The controls of the camera with this path: attached in this process, else those of the device
   host when it serves the camera; null when neither does. `attachment`, when given, receives a
   number that changes with every attach in this process and with every plug of the host's camera,
   so that a filter made before the camera went away and came back keeps failing, as a dead device
   handle does. */
std::shared_ptr<controls_i> camera_controls_of(const std::string &device_path, uint64_t *attachment = nullptr);

/* A capture filter for the camera with this path that answers IAMVideoProcAmp, IAMCameraControl
   and IKsControl itself and hands everything else to `inner` (which it keeps referenced). */
HRESULT wrap_camera_filter(const std::string &device_path, IBaseFilter *inner, REFIID iid, void **object);

/* Lists a camera among the video input devices of this process, with a capture filter wrapped as
   above; an empty topology means camera terminal, processing unit and one node per extension
   unit. Unplugging removes it from later enumerations. */
void plug_camera(const compat::devhost::camera_s &camera);
void unplug_camera(const std::string &device_path);

}  // namespace camera
}  // namespace compat
#endif

#ifdef __cplusplus
namespace compat {
namespace camera {

/* The device host's verb that carries control requests: target = the camera's device path,
   payload as encoded by the proxy that camera_controls_of returns for host cameras. The host
   answers one with serve_controls_request on the camera's controls; the status is the HRESULT. */
inline constexpr const char *controls_verb = "camera.controls";
uint32_t serve_controls_request(controls_i &controls, const std::string &payload, std::string &reply);

}  // namespace camera
}  // namespace compat
#endif
