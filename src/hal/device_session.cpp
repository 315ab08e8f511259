#include "hal/device_session.h"

#include "hal/device_profile.h"
#include "hal/factories.h"

namespace hal {

device_session::device_session(std::unique_ptr<uvc_control_i> control, std::unique_ptr<uvc_extension_i> extension,
                               device_description_s description, QObject *parent)
    : QObject(parent),
      control_(std::move(control)),
      extension_(std::move(extension)),
      description_(std::move(description)) {}

device_session::~device_session() { close(); }

bool device_session::open() {
  if (!control_) return false;
  if (!control_->open_by_path_or_name(description_.friendly_name, description_.open_path)) {
    return false;
  }
  attach_new_client();
  return true;
}

bool device_session::attach_new_client() {
  std::unique_ptr<xu_client_i> client;
  if (model_has_xu(description_.model)) {
    client = create_xu_client(control_.get(), description_.model);
  }
  // Without an extension the client has nowhere to live and goes with `client`.
  if (!extension_) return false;
  return extension_->attach(control_.get(), std::move(client));
}

bool device_session::is_xu_ready() const { return extension_ && extension_->is_ready(); }

xu_client_i *device_session::xu_client() const { return extension_ ? extension_->xu_client() : nullptr; }

uvc_control_i *device_session::uvc_control() const { return control_.get(); }

bool device_session::reattach_xu_client() {
  if (!control_ || !extension_) return false;
  extension_->detach();
  return attach_new_client();
}

void device_session::close() {
  if (extension_) {
    extension_->detach();
    extension_.reset();
  }
  if (control_) {
    control_->close();
    control_.reset();
  }
}

}  // namespace hal
