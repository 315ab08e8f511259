// What the device worker holds for the connected camera: its UVC control, its extension with
// the vendor extension-unit client, and its description. Created, used and destroyed on the
// device worker thread only.
#pragma once

#include <memory>

#include <QObject>

#include "hal/device_description.h"
#include "hal/uvc_control_i.h"
#include "hal/uvc_extension_i.h"
#include "hal/xu_client_i.h"

namespace hal {

class device_session : public QObject {
  Q_OBJECT

 public:
  device_session(std::unique_ptr<uvc_control_i> control, std::unique_ptr<uvc_extension_i> extension,
                 device_description_s description, QObject *parent = nullptr);
  ~device_session() override;

  device_session(const device_session &) = delete;
  device_session &operator=(const device_session &) = delete;

  // Opens the camera's controls and, for a model with an extension unit, attaches a client.
  // True whenever the UVC control opened, with or without a working extension unit.
  bool open();
  bool is_xu_ready() const;
  xu_client_i *xu_client() const;
  uvc_control_i *uvc_control() const;
  // Replaces the extension's client with a newly created one; the result of the attach.
  bool reattach_xu_client();
  // Destroys the extension (and its client), then closes and destroys the UVC control.
  void close();

  const device_description_s &description() const { return description_; }

 private:
  bool attach_new_client();

  std::unique_ptr<uvc_control_i> control_;
  std::unique_ptr<uvc_extension_i> extension_;
  device_description_s description_;
};

}  // namespace hal
