// Storage volumes as devices: "\\.\X:" for a letter of the drive table opens the volume, and SCSI
// pass-through direct on it reaches the device host, which answers for the device behind it.
#include <compat/devhost.h>
#include <compat/device_files.h>
#include <compat/drives.h>
#include <compat/storage_scsi.h>
#include <errhandlingapi.h>
#include <ntddscsi.h>
#include <winerror.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>

namespace compat {

namespace storage {

namespace {

// The low byte goes out first whatever the machine's own byte order: 0x00012345 becomes 45 23 01
// 00.
void put_u32(std::string &out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads the bytes put_u32 wrote. There is no bounds check, so the caller must know that at + 4
// lies within the string. The cast through unsigned char keeps a byte of 0x80 or more from
// sign-extending over the higher bytes.
std::uint32_t get_u32(const std::string &in, size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

// The fixed part is 26 bytes: the CDB at 0, its length at 16, the direction at 17, the data length
// at 18 and the timeout at 22. encode_scsi_request and decode_scsi_request rely on these offsets,
// so the three change together.
constexpr size_t request_header = 16 + 1 + 1 + 4 + 4;

}  // namespace

// All 16 CDB bytes are sent even for a shorter command, which keeps the later fields at fixed
// offsets; cdb_length says how many of them count.
std::string encode_scsi_request(const scsi_request_s &request) {
  std::string out(reinterpret_cast<const char *>(request.cdb), sizeof request.cdb);
  out += static_cast<char>(request.cdb_length);
  out += static_cast<char>(request.data_in);
  put_u32(out, request.data_length);
  put_u32(out, request.timeout_seconds);
  out += request.data;
  return out;
}

// Fields are filled in before the last checks, so after a false return the request may be partly
// written and must not be used.
bool decode_scsi_request(const std::string &payload, scsi_request_s &request) {
  if (payload.size() < request_header) return false;
  std::memcpy(request.cdb, payload.data(), sizeof request.cdb);
  request.cdb_length = static_cast<std::uint8_t>(payload[16]);
  request.data_in = static_cast<std::uint8_t>(payload[17]);
  request.data_length = get_u32(payload, 18);
  request.timeout_seconds = get_u32(payload, 22);
  request.data = payload.substr(request_header);
  if (request.cdb_length > sizeof request.cdb) return false;
  // Only a data-out request carries bytes after the header, and then exactly data_length of them:
  // a 512-byte write is 26 + 512 = 538 bytes. For the other directions data_length is just the
  // announced transfer size and the payload ends at 26.
  const size_t out_data = request.data_in == SCSI_IOCTL_DATA_OUT ? request.data_length : 0;
  return request.data.size() == out_data;
}

std::string encode_scsi_reply(const scsi_reply_s &reply) {
  std::string out;
  out += static_cast<char>(reply.scsi_status);
  // The sense length travels in a single byte, so longer sense data is cut to 255 to keep the
  // length and the bytes in step.
  const size_t sense = std::min<size_t>(reply.sense.size(), 255);
  out += static_cast<char>(sense);
  out.append(reply.sense, 0, sense);
  out += reply.data;
  return out;
}

bool decode_scsi_reply(const std::string &payload, scsi_reply_s &reply) {
  if (payload.size() < 2) return false;
  reply.scsi_status = static_cast<std::uint8_t>(payload[0]);
  const size_t sense = static_cast<unsigned char>(payload[1]);
  // The length byte comes from the peer. This check keeps both substr calls in range; a payload of
  // exactly 2 + sense bytes is valid and leaves the data empty.
  if (payload.size() < 2 + sense) return false;
  reply.sense = payload.substr(2, sense);
  reply.data = payload.substr(2 + sense);
  return true;
}

// Gives the name under which the device host is asked for a volume, in upper case: 'e' becomes
// "E:".
std::string drive_target(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) + ":";
}

}  // namespace storage

namespace {

// Holds nothing but the letter: each ioctl is one complete request to the device host, so no state
// carries over between calls.
class volume_file final : public device_file {
 public:
  explicit volume_file(char letter) : letter_(letter) {}

  bool ioctl(DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size, DWORD *returned) override {
    if (returned) *returned = 0;
    if (code != IOCTL_SCSI_PASS_THROUGH_DIRECT) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return false;
    }
    // The record must be whole in both buffers, and its sense area inside the output buffer.
    SCSI_PASS_THROUGH_DIRECT sptd;
    if (!in || !out || in_size < sizeof sptd || out_size < sizeof sptd) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    std::memcpy(&sptd, in, sizeof sptd);
    // The offset is compared with out_size before the subtraction, which would otherwise wrap
    // around. With an out_size of 100 and an offset of 60, up to 40 sense bytes pass and 41 are
    // refused. The sense area must also start behind the record, so that writing it cannot
    // overwrite the record's fields.
    if (sptd.Length != sizeof sptd || sptd.CdbLength == 0 || sptd.CdbLength > sizeof sptd.Cdb ||
        sptd.DataIn > SCSI_IOCTL_DATA_UNSPECIFIED || (sptd.DataTransferLength != 0 && !sptd.DataBuffer) ||
        (sptd.SenseInfoLength != 0 && (sptd.SenseInfoOffset < sizeof sptd || sptd.SenseInfoOffset > out_size ||
                                       sptd.SenseInfoLength > out_size - sptd.SenseInfoOffset))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    storage::scsi_request_s request;
    std::memcpy(request.cdb, sptd.Cdb, sizeof request.cdb);
    request.cdb_length = sptd.CdbLength;
    request.data_in = sptd.DataIn;
    request.data_length = sptd.DataTransferLength;
    request.timeout_seconds = sptd.TimeOutValue;
    // Outgoing bytes are attached only for this direction, as decode_scsi_request refuses a
    // payload whose data does not match its direction.
    if (sptd.DataIn == SCSI_IOCTL_DATA_OUT && sptd.DataTransferLength)
      request.data.assign(static_cast<const char *>(sptd.DataBuffer), sptd.DataTransferLength);

    devhost::reply_s reply;
    // The wait outlasts the command's own timeout by 5 seconds, so a command that times out on the
    // device can still be reported. A timeout of 10 waits 15000 ms. Capping at 600 before
    // multiplying keeps the product within range, at most 605000 ms; the request itself carries
    // the uncapped value.
    const int wait_ms = static_cast<int>(std::min<std::uint32_t>(sptd.TimeOutValue, 600) * 1000 + 5000);
    if (!devhost::request(storage::scsi_verb, storage::drive_target(letter_), storage::encode_scsi_request(request),
                          reply, wait_ms)) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return false;
    }
    // This is the status of the request as a whole. A SCSI status from the device is no failure
    // here: it goes back in ScsiStatus with the sense data, and the call returns true.
    if (reply.status != ERROR_SUCCESS) {
      SetLastError(reply.status);
      return false;
    }
    storage::scsi_reply_s answer;
    if (!storage::decode_scsi_reply(reply.payload, answer)) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    // Input and output are usually one buffer: the record is written back whole.
    auto *result = static_cast<SCSI_PASS_THROUGH_DIRECT *>(out);
    // With one shared buffer the record is already in place, and memcpy must not be given
    // overlapping ranges.
    if (out != in) std::memcpy(result, &sptd, sizeof sptd);
    result->ScsiStatus = answer.scsi_status;
    // A read reports what arrived, clipped to the caller's buffer: 512 asked and 36 answered gives
    // 36. Other directions report the requested length unchanged.
    const size_t data = sptd.DataIn == SCSI_IOCTL_DATA_IN
                            ? std::min<size_t>(answer.data.size(), sptd.DataTransferLength)
                            : sptd.DataTransferLength;
    // A nonzero count implies a nonzero DataTransferLength, for which the checks above required a
    // DataBuffer.
    if (sptd.DataIn == SCSI_IOCTL_DATA_IN && data) std::memcpy(sptd.DataBuffer, answer.data.data(), data);
    result->DataTransferLength = static_cast<ULONG>(data);
    const size_t sense = std::min<size_t>(answer.sense.size(), sptd.SenseInfoLength);
    result->SenseInfoLength = static_cast<UCHAR>(sense);
    if (sense) std::memcpy(static_cast<char *>(out) + sptd.SenseInfoOffset, answer.sense.data(), sense);
    // With a sense area the count reaches to the end of the sense bytes written, so offset 60 with
    // 18 bytes gives 78; without one it is the record alone.
    if (returned) *returned = sptd.SenseInfoLength ? sptd.SenseInfoOffset + static_cast<DWORD>(sense) : sizeof sptd;
    return true;
  }

 private:
  char letter_;
};

std::unique_ptr<device_file> open_volume(const std::string &path, DWORD &error) {
  // Exactly "\\.\X:": the volume itself, not a file on it.
  error = ERROR_FILE_NOT_FOUND;
  // Four characters of prefix, the letter at index 4 and the colon make six; a trailing backslash
  // or a file name makes the path longer and is refused.
  if (path.size() != 6) return nullptr;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[4])));
  // The range test comes first because it keeps the shift between 0 and 25. E, for example, is bit
  // 4 of the drive mask.
  if (letter < 'A' || letter > 'Z' || !(compat_present_drives() >> (letter - 'A') & 1u)) return nullptr;
  error = ERROR_SUCCESS;
  return std::make_unique<volume_file>(letter);
}

// Runs during static initialization and registers all 26 letters, present or not. The drive table
// is consulted only in open_volume, so a letter that appears later opens without another
// registration.
const bool volumes_registered = [] {
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    register_device_namespace(
        std::string("\\\\.\\") + letter + ":",
        [](const std::string &path, DWORD, DWORD, DWORD &error) { return open_volume(path, error); });
  return true;
}();

}  // namespace

}  // namespace compat
