// The device host's side of the cameras' storage volumes: the drive letter each camera shows
// while it is plugged in (mapped in compat's drive table to a folder of its own, announced to
// windows with volume notices), and the "storage.scsi" verb that hands each SCSI command to the
// firmware's storage personality. A command the firmware never answers ends with
// ERROR_SEM_TIMEOUT at once, as the storage stack's time-out would end it; one that restarts the
// camera calls the restart handler (the camera leaves) before that answer.
#pragma once

#include "storage_personality.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace sim_storage {

struct volume_s {
  std::string camera_path;  // the camera's device interface path
  char letter = 0;          // upper case
  std::string firmware_version;
};

class storage_service {
 public:
  using restart_handler = std::function<void(const std::string &camera_path)>;

  void add(const volume_s &volume);
  void set_restart_handler(restart_handler handler);

  // Maps or unmaps the drive of a camera (if it has one); false when the drive cannot be mapped.
  bool attach(const std::string &camera_path);
  void detach(const std::string &camera_path);
  // Sends the volume arrival or removal notice of a camera's drive.
  void announce(const std::string &camera_path, bool present);

  // The verb: target "E:", payload and reply as compat/storage_scsi.h encodes them.
  uint32_t handle(const std::string &target, const std::string &payload, std::string &reply);

  // Runs fn on the personality behind a drive letter, under the service's lock; false when no
  // camera has that letter.
  bool with(char letter, const std::function<void(storage_personality &)> &fn);

 private:
  struct entry_s {
    volume_s volume;
    bool attached = false;
    storage_personality personality;
  };
  entry_s *by_path_locked(const std::string &camera_path);
  entry_s *by_letter_locked(char letter);

  std::mutex lock_;
  std::map<char, std::unique_ptr<entry_s>> volumes_;
  restart_handler restart_;
};

}  // namespace sim_storage
