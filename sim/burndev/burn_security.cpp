/*
 * Keeps a version, a flag and a hash that written records can only move forward, and serves them
 * back as records of the same layout. Both directions fail until open was called. A write is
 * checked in full before it changes a value, and then joins the accepted list.
 */
#include "burndev/burn_security.h"

#include "burndev/le_bytes.h"

#include <cstring>

namespace burndev {

// Sets the values without the one-way checks of write, and leaves the open state and the accepted
// list as they are.
void security_store::set_state(std::uint32_t version, std::uint8_t flag, std::vector<std::uint8_t> hash) {
  std::lock_guard<std::mutex> guard(lock_);
  version_ = version;
  flag_ = flag;
  hash_ = std::move(hash);
}

void security_store::open() {
  std::lock_guard<std::mutex> guard(lock_);
  open_ = true;
}

bool security_store::is_open() const {
  std::lock_guard<std::mutex> guard(lock_);
  return open_;
}

bool security_store::write(const std::uint8_t *data, std::size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  // The length test comes first, so the signature and the header fields are read only from a
  // complete 16-byte header.
  if (!open_ || length < header_size || memcmp(data, "SEC ", 4) != 0) return false;
  const std::uint16_t command = le::u16(data + 4), payload_length = le::u16(data + 12);
  // Bytes after the payload are allowed: a 512-byte transfer may carry a 4-byte payload.
  if (payload_length > payload_max || header_size + payload_length > length) return false;
  std::vector<std::uint8_t> payload(data + header_size, data + header_size + payload_length);
  switch (command) {
    case cmd_version: {
      if (payload.size() != 4) return false;
      const std::uint32_t version = le::u32(payload.data());
      // An equal version passes, so the same burn can be repeated.
      if (version < version_) return false;  // fuses only count up
      version_ = version;
      break;
    }
    case cmd_flag:
      if (payload.size() != 1) return false;
      // Bits are only added: flag 1 written with 0 stays 1.
      flag_ = static_cast<std::uint8_t>(flag_ | payload[0]);
      break;
    case cmd_root_hash:
      // A first hash is taken as it comes; after that only the identical one succeeds.
      if (payload.empty() || (!hash_.empty() && hash_ != payload)) return false;
      hash_ = payload;
      break;
    default: return false;
  }
  accepted_.push_back({command, std::move(payload)});
  return true;
}

bool security_store::read(std::uint8_t mode, std::size_t length, std::string &out) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!open_) return false;
  std::string record(record_size, '\0');
  memcpy(record.data(), "SEC ", 4);
  switch (mode) {
    case 0:
      le::put16(record, 4, cmd_version);
      le::put16(record, 12, 4);
      le::put32(record, 16, version_);
      break;
    case 1:
      le::put16(record, 4, cmd_flag);
      le::put16(record, 12, 1);
      record[16] = static_cast<char>(flag_);
      break;
    case 2:
      le::put16(record, 4, cmd_root_hash);
      le::put16(record, 12, static_cast<std::uint16_t>(hash_.size()));
      if (!hash_.empty()) memcpy(record.data() + header_size, hash_.data(), hash_.size());
      break;
    default: return false;
  }
  // The transfer length decides the size of the answer: 16 bytes give the header alone, 1024 give
  // the record and 512 zeros.
  record.resize(length, '\0');
  out = std::move(record);
  return true;
}

std::uint32_t security_store::version() const {
  std::lock_guard<std::mutex> guard(lock_);
  return version_;
}

std::uint8_t security_store::flag() const {
  std::lock_guard<std::mutex> guard(lock_);
  return flag_;
}

std::vector<std::uint8_t> security_store::hash() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hash_;
}

std::vector<security_store::record_s> security_store::accepted() const {
  std::lock_guard<std::mutex> guard(lock_);
  return accepted_;
}

}  // namespace burndev
