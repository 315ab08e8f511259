/* SCSI commands to the storage volumes of the device host's drive table. CreateFile on a drive's
   volume ("\\.\E:") opens it while the letter is in the drive table; IOCTL_SCSI_PASS_THROUGH_DIRECT
   on it goes to the device host as the "storage.scsi" verb (target: the drive, "E:"), which hands
   the command to the device behind the volume. Not platform calls.

   Request payload (little-endian): CDB (16 bytes), CDB length (u8), data direction (u8,
   SCSI_IOCTL_DATA_IN / OUT / UNSPECIFIED), data length (u32), time-out in seconds (u32), then the
   data of an OUT command.
   Reply: status 0 when the device answered, ERROR_SEM_TIMEOUT when it never did (as the storage
   stack reports a command that timed out), ERROR_FILE_NOT_FOUND for a drive no device serves,
   ERROR_DEVICE_NOT_CONNECTED when the device left. Payload: SCSI status (u8), sense length (u8),
   the sense bytes, then the data of an IN command (at most the data length). */
#pragma once
#include <minwindef.h>

#ifdef __cplusplus
#include <cstdint>
#include <string>

namespace compat::storage {

inline constexpr const char *scsi_verb = "storage.scsi";

struct scsi_request_s {
  std::uint8_t cdb[16] = {};
  std::uint8_t cdb_length = 0;
  std::uint8_t data_in = 0;
  std::uint32_t data_length = 0;
  std::uint32_t timeout_seconds = 0;
  std::string data;  // OUT data
};

struct scsi_reply_s {
  std::uint8_t scsi_status = 0;
  std::string sense;  // at most 255 bytes
  std::string data;   // IN data
};

std::string encode_scsi_request(const scsi_request_s &request);
/* False for a payload that is not a request (too short, or OUT data of another length). */
bool decode_scsi_request(const std::string &payload, scsi_request_s &request);
std::string encode_scsi_reply(const scsi_reply_s &reply);
bool decode_scsi_reply(const std::string &payload, scsi_reply_s &reply);

/* The verb's target for a drive letter ("E:"). */
std::string drive_target(char letter);

}  // namespace compat::storage
#endif
