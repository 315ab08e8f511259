// The byte form of hosted-driver requests and replies (little-endian, lengths before bytes).
#include <compat/driver_wire.h>

namespace compat::driver_wire {

namespace {

// Bounds of what one request may carry: a bulk transfer is at most 1 MiB, and nothing else
// comes near it.
constexpr std::uint32_t largest_buffer = 16u << 20;
// Checked by decode before its loop, so a corrupt run count cannot drive it: 4096 runs of 17 bytes
// each come to 69632 bytes at most.
constexpr std::uint32_t most_page_runs = 4096;

// Writes the low bytes of value, lowest first: 0x0103 in 2 bytes becomes 03 01. Bits above the
// given width are dropped silently, so the width must fit the field.
void put(std::string &out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Cursor over a payload it does not own; the string must outlive the reader. A take that fails
// leaves the cursor where it was, and at_ never passes the end of the payload.
class reader {
 public:
  explicit reader(const std::string &in) : in_(in) {}
  bool take(std::uint64_t &value, int bytes) {
    // Subtracting from the size cannot wrap because at_ <= size() holds, whereas adding to at_
    // could overflow with a hostile length.
    if (in_.size() - at_ < static_cast<size_t>(bytes)) return false;
    value = 0;
    // Each char goes through unsigned char first; a byte such as 0xFF would otherwise sign-extend
    // and set all the higher bits of value.
    for (int i = 0; i < bytes; ++i)
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[at_ + i])) << (8 * i);
    at_ += bytes;
    return true;
  }
  bool take(std::string &out, std::uint64_t size) {
    // The length comes from the payload itself, so it is held against both the fixed cap and the
    // bytes left before anything is copied.
    if (size > largest_buffer || in_.size() - at_ < size) return false;
    out.assign(in_, at_, size);
    at_ += size;
    return true;
  }
  // The decoders end with this, so a payload with trailing bytes is rejected rather than partly
  // understood.
  bool done() const { return at_ == in_.size(); }

 private:
  const std::string &in_;
  size_t at_ = 0;
};

}  // namespace

// The switch works on the unsigned form because the labels from 0xC0000000 up do not fit a signed
// 32-bit value.
DWORD error_of_status(std::int32_t status) {
  switch (static_cast<std::uint32_t>(status)) {
    case 0x00000000: return 0;
    case 0x00000103: return 997;            // STATUS_PENDING: ERROR_IO_PENDING
    case 0xC0000001: return 31;             // STATUS_UNSUCCESSFUL: ERROR_GEN_FAILURE
    case 0xC0000002: return 1;              // STATUS_NOT_IMPLEMENTED: ERROR_INVALID_FUNCTION
    case 0xC0000010: return 1;              // STATUS_INVALID_DEVICE_REQUEST: ERROR_INVALID_FUNCTION
    case 0xC0000005: return 998;            // STATUS_ACCESS_VIOLATION: ERROR_NOACCESS
    case 0xC000000D: return 87;             // STATUS_INVALID_PARAMETER: ERROR_INVALID_PARAMETER
    case 0xC000000E: return 2;              // STATUS_NO_SUCH_DEVICE: ERROR_FILE_NOT_FOUND
    case 0xC0000034: return 2;              // STATUS_OBJECT_NAME_NOT_FOUND: ERROR_FILE_NOT_FOUND
    case 0xC000009A: return 1450;           // STATUS_INSUFFICIENT_RESOURCES: ERROR_NO_SYSTEM_RESOURCES
    case 0xC0000017: return 8;              // STATUS_NO_MEMORY: ERROR_NOT_ENOUGH_MEMORY
    case 0xC0000022: return 5;              // STATUS_ACCESS_DENIED: ERROR_ACCESS_DENIED
    case 0xC0000056: return 5;              // STATUS_DELETE_PENDING: ERROR_ACCESS_DENIED
    case 0xC0000023: return 122;            // STATUS_BUFFER_TOO_SMALL: ERROR_INSUFFICIENT_BUFFER
    case 0xC000009D: return 1167;           // STATUS_DEVICE_NOT_CONNECTED: ERROR_DEVICE_NOT_CONNECTED
    case 0xC00000BB: return 50;             // STATUS_NOT_SUPPORTED: ERROR_NOT_SUPPORTED
    case 0xC0000120: return 995;            // STATUS_CANCELLED: ERROR_OPERATION_ABORTED
    case 0xC00002B6: return 1617;           // STATUS_DEVICE_REMOVED: ERROR_DEVICE_REMOVED
    // Unlisted success and informational codes have the top bit clear and count as no error;
    // unlisted warnings and errors are negative and give 317.
    default: return status >= 0 ? 0 : 317;  // ERROR_MR_MID_NOT_FOUND: a status without a mapping
  }
}

// Field order and widths here must match the request decoder exactly, since the bytes carry no
// tags. A request that is not direct ends after the direct byte, and its remaining fields are not
// sent.
std::string encode(const driver_request_s &request) {
  std::string out;
  put(out, request.code, 4);
  put(out, request.output_size, 4);
  put(out, request.input.size(), 4);
  out += request.input;
  put(out, request.direct ? 1 : 0, 1);
  if (!request.direct) return out;
  put(out, request.address, 8);
  put(out, request.pages.size(), 4);
  for (const page_run_s &run : request.pages) {
    put(out, run.start, 8);
    put(out, run.end, 8);
    // Bit 0 is readable and bit 1 writable, so a run with both is sent as 3.
    put(out, (run.readable ? 1 : 0) | (run.writable ? 2 : 0), 1);
  }
  put(out, request.contents.size(), 4);
  out += request.contents;
  // The length has 2 bytes here, but the decoder accepts names of up to 64 bytes.
  put(out, request.shared_name.size(), 2);
  out += request.shared_name;
  put(out, request.shared_size, 8);
  return out;
}

// Fields are filled as they are read, so after a false return the request may be half written and
// must not be used.
bool decode(const std::string &payload, driver_request_s &request) {
  reader in(payload);
  std::uint64_t code = 0, output_size = 0, input_size = 0, direct = 0;
  // The short-circuit keeps the reads in wire order, and input_size is known before it is used as
  // the length of the input.
  if (!in.take(code, 4) || !in.take(output_size, 4) || !in.take(input_size, 4) || !in.take(request.input, input_size) ||
      !in.take(direct, 1) || output_size > largest_buffer)
    return false;
  request.code = static_cast<std::uint32_t>(code);
  request.output_size = static_cast<std::uint32_t>(output_size);
  request.direct = direct != 0;
  // The direct-only fields keep whatever the caller's object held, so they mean nothing while
  // direct is false.
  if (!request.direct) return in.done();
  std::uint64_t runs = 0, contents = 0;
  if (!in.take(request.address, 8) || !in.take(runs, 4) || runs > most_page_runs) return false;
  request.pages.clear();
  for (std::uint64_t i = 0; i < runs; ++i) {
    page_run_s run;
    std::uint64_t flags = 0;
    if (!in.take(run.start, 8) || !in.take(run.end, 8) || !in.take(flags, 1)) return false;
    run.readable = flags & 1;
    run.writable = flags & 2;
    request.pages.push_back(run);
  }
  std::uint64_t name_size = 0;
  // Contents may not exceed the output size. An empty shared name means no shared buffer; a given
  // one must have the accepted form and a shared size that covers the whole output, so 4096 bytes
  // of output need at least 4096 shared.
  return in.take(contents, 4) && contents <= output_size && in.take(request.contents, contents) &&
         in.take(name_size, 2) && name_size <= 64 && in.take(request.shared_name, name_size) &&
         in.take(request.shared_size, 8) && request.shared_size <= largest_buffer &&
         (request.shared_name.empty() ||
          (is_shared_buffer_name(request.shared_name) && request.shared_size >= output_size)) &&
         in.done();
}

// Traced for "/proc/12/fd/7": the first digits move at from 6 to 8, "/fd/" moves it to 12, and the
// last digit to 13, the full length. One character more would fail the final test.
bool is_shared_buffer_name(const std::string &name) {
  // "/proc/" digits "/fd/" digits, nothing else.
  auto digits = [&](size_t &at) {
    size_t start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    // Needs one to ten digits, so an empty number fails and the longest accepted name is 6 + 10 +
    // 4 + 10 = 30 characters.
    return at > start && at - start <= 10;
  };
  if (name.compare(0, 6, "/proc/") != 0) return false;
  size_t at = 6;
  if (!digits(at) || name.compare(at, 4, "/fd/") != 0) return false;
  at += 4;
  return digits(at) && at == name.size();
}

// Must stay in step with the reply decoder: status, information, offset, output length, output
// bytes, shared length.
std::string encode(const driver_reply_s &reply) {
  std::string out;
  put(out, static_cast<std::uint32_t>(reply.status), 4);
  put(out, reply.information, 8);
  put(out, reply.offset, 4);
  put(out, reply.output.size(), 4);
  out += reply.output;
  put(out, reply.shared_length, 4);
  return out;
}

// As with requests, a false return can leave information and output already overwritten. The
// output length is bounded by the reader's cap.
bool decode(const std::string &payload, driver_reply_s &reply) {
  reader in(payload);
  std::uint64_t status = 0, offset = 0, size = 0, shared = 0;
  if (!in.take(status, 4) || !in.take(reply.information, 8) || !in.take(offset, 4) || !in.take(size, 4) ||
      !in.take(reply.output, size) || !in.take(shared, 4))
    return false;
  reply.shared_length = static_cast<std::uint32_t>(shared);
  // Going back through 32 bits restores the sign: 0xC0000001 becomes negative again, which
  // error_of_status relies on for codes it does not list.
  reply.status = static_cast<std::int32_t>(static_cast<std::uint32_t>(status));
  reply.offset = static_cast<std::uint32_t>(offset);
  return in.done();
}

}  // namespace compat::driver_wire
