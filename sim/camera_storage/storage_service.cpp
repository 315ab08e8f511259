/*
 * Keeps the cameras' volumes in a table keyed by upper-case drive letter and ties it to the drive
 * table, the volume notices and the SCSI verb. add() registers a volume, attach() maps its drive
 * and opens it to handle(), and detach() ends both. One mutex guards the table; the restart
 * handler and the volume broadcast are called after it is released.
 */
#include "storage_service.h"

#include <compat/compat.h>
#include <compat/device_events.h>
#include <compat/devhost.h>
#include <compat/drives.h>
#include <dbt.h>
#include <winerror.h>

#include <sys/stat.h>

#include <cctype>

namespace sim_storage {

namespace {

bool same_path(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

char upper(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

// The folder that holds a volume's files: <root>/devhost/volumes/<letter>.
std::string volume_folder(char letter) {
  // mkdir makes one level at a time, so parents come first; its result is ignored because the
  // folders may already exist.
  const std::string volumes = compat::devhost::folder() + "/volumes";
  mkdir(compat::devhost::folder().c_str(), 0700);
  mkdir(volumes.c_str(), 0700);
  const std::string folder = volumes + "/" + letter;
  mkdir(folder.c_str(), 0700);
  return folder;
}

}  // namespace

// Adding a letter a second time replaces its entry, which starts detached with a fresh
// personality.
void storage_service::add(const volume_s &volume) {
  std::lock_guard<std::mutex> guard(lock_);
  auto entry = std::make_unique<entry_s>();
  entry->volume = volume;
  entry->volume.letter = upper(volume.letter);
  entry->personality = storage_personality(volume.firmware_version.empty() ? "V1.0.0" : volume.firmware_version);
  volumes_[entry->volume.letter] = std::move(entry);
}

void storage_service::set_restart_handler(restart_handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  restart_ = std::move(handler);
}

// Scans the table, since its key is the letter. The caller holds lock_ and must not use the
// pointer after releasing it.
storage_service::entry_s *storage_service::by_path_locked(const std::string &camera_path) {
  for (auto &[letter, entry] : volumes_)
    if (same_path(entry->volume.camera_path, camera_path)) return entry.get();
  return nullptr;
}

storage_service::entry_s *storage_service::by_letter_locked(char letter) {
  auto found = volumes_.find(upper(letter));
  return found == volumes_.end() ? nullptr : found->second.get();
}

bool storage_service::attach(const std::string &camera_path) {
  std::lock_guard<std::mutex> guard(lock_);
  entry_s *entry = by_path_locked(camera_path);
  // A camera without a volume has nothing to map, which counts as success.
  if (!entry) return true;
  if (!compat_add_drive(entry->volume.letter, volume_folder(entry->volume.letter).c_str())) return false;
  entry->attached = true;
  return true;
}

void storage_service::detach(const std::string &camera_path) {
  std::lock_guard<std::mutex> guard(lock_);
  entry_s *entry = by_path_locked(camera_path);
  if (!entry || !entry->attached) return;
  entry->attached = false;
  compat_remove_drive(entry->volume.letter);
}

void storage_service::announce(const std::string &camera_path, bool present) {
  DWORD mask = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    entry_s *entry = by_path_locked(camera_path);
    if (!entry) return;
    // Bit 0 stands for A, so E gives 1 << 4 = 0x10; the letter must be A to Z.
    mask = 1u << (entry->volume.letter - 'A');
  }
  compat_broadcast_volume(present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, mask, 0);
}

uint32_t storage_service::handle(const std::string &target, const std::string &payload, std::string &reply) {
  if (target.size() != 2 || target[1] != ':') return ERROR_FILE_NOT_FOUND;
  compat::storage::scsi_request_s request;
  if (!compat::storage::decode_scsi_request(payload, request)) return ERROR_INVALID_PARAMETER;
  outcome_s outcome;
  std::string camera_path;
  restart_handler restart;
  {
    std::lock_guard<std::mutex> guard(lock_);
    entry_s *entry = by_letter_locked(target[0]);
    if (!entry) return ERROR_FILE_NOT_FOUND;
    if (!entry->attached) return ERROR_DEVICE_NOT_CONNECTED;
    outcome = entry->personality.command(request);
    // Path and handler are copied while locked, because the entry or the handler may be replaced
    // once the lock is gone.
    camera_path = entry->volume.camera_path;
    restart = restart_;
  }
  // Outside the lock: leaving unmaps this very drive.
  if (outcome.restart && restart) restart(camera_path);
  if (!outcome.answered) return ERROR_SEM_TIMEOUT;
  reply = compat::storage::encode_scsi_reply(outcome.reply);
  return ERROR_SUCCESS;
}

// fn must not call back into this service: the mutex is not recursive, so that would deadlock.
bool storage_service::with(char letter, const std::function<void(storage_personality &)> &fn) {
  std::lock_guard<std::mutex> guard(lock_);
  entry_s *entry = by_letter_locked(letter);
  if (!entry) return false;
  fn(entry->personality);
  return true;
}

}  // namespace sim_storage
