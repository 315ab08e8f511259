#include "burndev/burn_device.h"

#include "burndev/le_bytes.h"
#include "burndev/program_tag.h"
#include "burndev/storage_programs.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace burndev {

namespace {

constexpr std::size_t cbw_size = 31;
constexpr std::size_t csw_size = 13;
constexpr std::size_t transfer_block_size = 16;
constexpr std::size_t application_block_size = 32;
constexpr std::uint32_t largest_transfer_phase = 0x10000;
constexpr std::uint64_t memory_size = 1ull << 32;

// Status bytes of the command protocol.
constexpr std::uint8_t status_good = 0, status_unsupported = 1, status_failed = 2;

using le::put16;
using le::put32;
using le::u16;
using le::u32;
using le::u64;

std::vector<std::uint8_t> string_descriptor(const std::string &text) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (char c : text) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
  return out;
}

// The 32-byte information record of command 1 (and of the vendor protocol's get_dev_inf).
std::string information_record(const identity_s &identity) {
  std::string info(32, '\0');
  info[8] = static_cast<char>(identity.rop_version);
  info[9] = static_cast<char>(identity.stage);
  put16(info, 10, static_cast<std::uint16_t>(private_area_size));
  put16(info, 12, identity.fifo_size);
  return info;
}

}  // namespace

// ---- burn_unit -------------------------------------------------------------------------------

burn_unit::burn_unit(identity_s identity)
    : identity_(std::move(identity)), private_area_(private_area_size, 0xFF), memory_(memory_size, 0x00) {
  if (identity_.dram_id_addr) {
    std::uint8_t word[4];
    for (int i = 0; i < 4; ++i) word[i] = static_cast<std::uint8_t>(identity_.dram_id_word >> (8 * i));
    memory_.write(identity_.dram_id_addr, word, sizeof word);
  }
}

identity_s burn_unit::identity() const {
  std::lock_guard<std::mutex> guard(lock_);
  return identity_;
}

void burn_unit::set_stage(stage_e stage) {
  std::lock_guard<std::mutex> guard(lock_);
  identity_.stage = stage;
}

void burn_unit::restart() {
  std::lock_guard<std::mutex> guard(lock_);
  identity_.stage = stage_e::loader;
  std::fill(private_area_.begin(), private_area_.end(), 0xFF);
  main_started_ = false;
  options_.restart();
}

std::vector<std::uint8_t> burn_unit::private_area() const {
  std::lock_guard<std::mutex> guard(lock_);
  return private_area_;
}

void burn_unit::set_private_area(const std::vector<std::uint8_t> &bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  std::copy_n(bytes.begin(), std::min(bytes.size(), private_area_.size()), private_area_.begin());
}

byte_store &burn_unit::storage(std::uint8_t target) { return storage_model_.area(target, 0); }

std::vector<std::pair<std::uint32_t, std::uint32_t>> burn_unit::runs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return runs_;
}

void burn_unit::run(std::uint32_t address, std::uint32_t argument) {
  settle();  // what earlier programs left is in place before this one looks
  storage_program_s storage_program;
  if (read_storage_program(memory_, address, storage_program)) {
    if (storage_program.action == storage_program_s::action_e::format) storage_model_.format();
    auto report = storage_program_report(storage_program, storage_model_.config());
    const std::uint64_t now = now_ms();
    std::lock_guard<std::mutex> guard(lock_);
    runs_.emplace_back(address, argument);
    pending_.push_back(pending_write_s{now, storage_program.at, std::move(report)});
    return;
  }
  program_tag_s tag;
  const bool tagged = read_program_tag(memory_, address, tag);
  bool act = tagged && (!tag.has_arg || tag.arg == argument);
  if (act && tag.has_records) {
    auto records = read_parameter_records(memory_, tag.records_at);
    act = records.size() >= tag.record_names.size();
    for (size_t i = 0; act && i < tag.record_names.size(); ++i) act = records[i].name == tag.record_names[i];
  }
  if (act && tag.has_image) act = legacy_image_valid(memory_, tag.image_at);
  const std::uint64_t now = now_ms();
  std::lock_guard<std::mutex> guard(lock_);
  runs_.emplace_back(address, argument);
  if (!act) return;
  if (tag.behaviour == program_tag_s::behaviour_e::start_main) {
    main_started_ = true;
  } else if (tag.behaviour == program_tag_s::behaviour_e::option) {
    options_.note_option(tag.option_name);
    if (tag.option_name == "efuse") security_.open();
  } else
    pending_.push_back(pending_write_s{now + tag.delay_ms, tag.at, tag.data});
}

std::vector<burn_unit::command_s> burn_unit::commands() const {
  std::lock_guard<std::mutex> guard(lock_);
  return commands_;
}

void burn_unit::record_command(const command_s &command) {
  std::lock_guard<std::mutex> guard(lock_);
  commands_.push_back(command);
}

bool burn_unit::main_started() const {
  std::lock_guard<std::mutex> guard(lock_);
  return main_started_;
}

void burn_unit::set_clock(std::function<std::uint64_t()> now_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  clock_ = std::move(now_ms);
}

std::uint64_t burn_unit::now_ms() const {
  std::function<std::uint64_t()> clock;
  {
    std::lock_guard<std::mutex> guard(lock_);
    clock = clock_;
  }
  return clock ? clock() : GetTickCount64();
}

std::uint8_t burn_unit::transfer(bool write, std::uint8_t target, std::uint64_t address, std::string &data,
                                 std::uint8_t mode) {
  auto *bytes = reinterpret_cast<std::uint8_t *>(data.data());
  return write ? write_bytes(target, address, bytes, data.size(), mode)
               : read_bytes(target, address, bytes, data.size(), mode);
}

std::uint8_t burn_unit::read_bytes(std::uint8_t target, std::uint64_t address, std::uint8_t *data, std::size_t length,
                                   std::uint8_t mode) {
  // Target 0 (loader stage) and 1 (main stage) are the device's memory.
  if (target > 1) return storage_model_.read(target, mode, address, data, length) ? status_good : status_failed;
  settle();
  if (options_.register_read(address, data, length)) return status_good;
  return memory_.read(address, data, length) ? status_good : status_failed;
}

bool burn_unit::plain_memory(std::uint64_t address, std::uint64_t length) {
  return address < memory_.capacity() && length <= memory_.capacity() - address &&
         !options_.is_register(address, static_cast<std::size_t>(length));
}

bool burn_unit::read_memory(std::uint64_t address, std::uint8_t *data, std::size_t length) {
  settle();
  return memory_.read(address, data, length);
}

std::uint8_t burn_unit::write_bytes(std::uint8_t target, std::uint64_t address, const std::uint8_t *data,
                                    std::size_t length, std::uint8_t mode) {
  if (target > 1) return storage_model_.write(target, mode, address, data, length) ? status_good : status_failed;
  if (options_.register_write(address, data, length)) return status_good;
  return memory_.write(address, data, length) ? status_good : status_failed;
}

bool burn_unit::range_sum(std::uint8_t target, std::uint8_t mode, std::uint64_t address, std::uint64_t length,
                          std::uint32_t &sum) {
  return target <= 1 ? memory_.word_sum(address, length, sum)
                     : storage_model_.word_sum(target, mode, address, length, sum);
}

void burn_unit::settle() {
  const std::uint64_t now = now_ms();
  std::vector<pending_write_s> due;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto split = std::stable_partition(pending_.begin(), pending_.end(),
                                       [now](const pending_write_s &write) { return write.due_ms > now; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(pending_.end()));
    pending_.erase(split, pending_.end());
  }
  for (const pending_write_s &write : due) memory_.write(write.address, write.data.data(), write.data.size());
}

// ---- burn_device -----------------------------------------------------------------------------

// The vendor protocol's command in progress between its " AC " block and its " AS " block.
struct burn_device::application_s {
  enum class phase_e { data_in, data_out, status } phase = phase_e::status;
  std::uint8_t block[application_block_size]{};
  std::uint16_t command = 0;
  std::uint16_t tag = 0;
  std::uint16_t status = 0;
};

burn_device::burn_device(std::shared_ptr<burn_unit> unit, std::function<void()> on_leave)
    : unit_(std::move(unit)), on_leave_(std::move(on_leave)) {}

burn_device::~burn_device() = default;

std::vector<std::uint8_t> burn_device::device_descriptor(const identity_s &identity) {
  return {18,
          1,
          0x00,
          0x02,
          0xFF,
          0x00,
          0x00,
          64,
          static_cast<std::uint8_t>(identity.vid & 0xFF),
          static_cast<std::uint8_t>(identity.vid >> 8),
          static_cast<std::uint8_t>(identity.pid & 0xFF),
          static_cast<std::uint8_t>(identity.pid >> 8),
          static_cast<std::uint8_t>(identity.firmware_version & 0xFF),
          static_cast<std::uint8_t>(identity.firmware_version >> 8),
          1,
          2,
          0,
          1};
}

std::vector<std::uint8_t> burn_device::configuration_descriptor() {
  return {9,    2,    32,
          0,    1,    1,
          0,    0x80, 50,  // one interface, bus powered, 100 mA
          9,    4,    0,
          0,    2,    0xFF,
          0xFF, 0xFF, 0,  // interface 0: vendor class, two endpoints
          7,    5,    endpoint_out,
          2,    0x00, 0x02,
          0,  // bulk OUT, 512 bytes
          7,    5,    endpoint_in,
          2,    0x00, 0x02,
          0};  // bulk IN, 512 bytes
}

USBD_STATUS burn_device::get_descriptor(UCHAR type, UCHAR index, USHORT, UCHAR *buffer, ULONG &length) {
  identity_s identity = unit_->identity();
  std::vector<std::uint8_t> descriptor;
  if (type == 1 && index == 0)
    descriptor = device_descriptor(identity);
  else if (type == 2 && index == 0)
    descriptor = configuration_descriptor();
  else if (type == 3 && index == 0)
    descriptor = {4, 3, 0x09, 0x04};
  else if (type == 3 && index == 1)
    descriptor = string_descriptor(identity.manufacturer);
  else if (type == 3 && index == 2)
    descriptor = string_descriptor(identity.product);
  else {
    length = 0;
    return USBD_STATUS_STALL_PID;
  }
  length = std::min<ULONG>(length, static_cast<ULONG>(descriptor.size()));
  if (length) memcpy(buffer, descriptor.data(), length);
  return USBD_STATUS_SUCCESS;
}

USBD_STATUS burn_device::vendor_request(bool device_to_host, UCHAR request, USHORT value, USHORT index, UCHAR *buffer,
                                        ULONG &length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (device_to_host) {
    // The device answers a vendor read with its information record, repeated to the length.
    std::string info = information_record(unit_->identity());
    for (ULONG i = 0; i < length; ++i) buffer[i] = static_cast<UCHAR>(info[i % info.size()]);
    return USBD_STATUS_SUCCESS;
  }
  std::string entry = "request=" + std::to_string(request) + " value=" + std::to_string(value) +
                      " index=" + std::to_string(index) + " data=";
  static const char digits[] = "0123456789abcdef";
  for (ULONG i = 0; i < length; ++i) {
    entry += digits[buffer[i] >> 4];
    entry += digits[buffer[i] & 15];
  }
  vendor_log_.push_back(entry);
  return USBD_STATUS_SUCCESS;
}

USBD_STATUS burn_device::set_configuration(UCHAR value) {
  return value == 0 || value == 1 ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID;
}

void burn_device::queue_in(std::string bytes) {
  in_queue_.push_back(in_phase_s{std::move(bytes), 0, 0, 0});
  in_ready_.notify_all();
}

void burn_device::queue_zeros(std::uint64_t n) {
  in_queue_.push_back(in_phase_s{std::string(), 0, 0, n});
  in_ready_.notify_all();
}

void burn_device::queue_status(std::uint32_t tag, std::uint32_t residue, std::uint8_t status) {
  std::string csw(csw_size, '\0');
  put32(csw, 4, tag);
  put32(csw, 8, residue);
  csw[12] = static_cast<char>(status);
  if (faults_.wrong_status >= 0) {
    csw[12] = static_cast<char>(faults_.wrong_status);
    faults_.wrong_status = -1;
  }
  if (faults_.wrong_signature) {
    put32(csw, 0, 0x53425355);  // "USBS", the mass-storage signature, is not this device's
    faults_.wrong_signature = false;
  }
  queue_in(std::move(csw));
}

std::uint8_t burn_device::read_into(std::string &data, std::uint8_t target, std::uint64_t address, std::uint32_t length,
                                    std::uint8_t mode) {
  if (target <= 1 && length && unit_->plain_memory(address, length)) {
    later_ = memory_read_s{address, length};
    return status_good;
  }
  data.swap(spare_);
  data.resize(length);
  const std::uint8_t status =
      unit_->read_bytes(target, address, reinterpret_cast<std::uint8_t *>(data.data()), length, mode);
  // What a failed read sends is blank, never the bytes of an earlier phase.
  if (status != status_good) std::fill(data.begin(), data.end(), '\0');
  return status;
}

bool burn_device::accept_cbw(const std::uint8_t *block) {
  memcpy(cbw_, block, cbw_size);
  const std::uint32_t length = u32(cbw_ + 8);
  const std::uint8_t code = cbw_[15];
  const bool wide = code == 33 || code == 34 || code == 51 || code == 53;
  unit_->record_command({code, cbw_[12], length,
                         code == 17 || code == 18 ? u32(cbw_ + 16)
                         : wide                   ? u64(cbw_ + 16)
                                                  : 0});
  const bool has_data = code == 1 || code == 17 || code == 33 || code == 49;
  if (has_data && length && !(cbw_[12] & 0x80)) {
    expect_ = expect_e::cbw_data_out;
    expected_length_ = length;
    return true;
  }
  if (has_data && length > largest_command_data) {
    // More than the device can hold: the host still gets its data phase, then the refusal.
    queue_zeros(length);
    queue_status(u32(cbw_ + 4), length, status_failed);
    return true;
  }
  std::string data;
  std::uint8_t status = run_cbw_in(data);
  if (code == 51 && status != status_unsupported) {
    std::string reply = data;
    data.clear();
    queue_in(std::move(reply));
  } else if (has_data && length) {
    queue_data(std::move(data));
  }
  later_ = {};
  queue_status(u32(cbw_ + 4), 0, status);
  return true;
}

void burn_device::queue_data(std::string data) {
  std::size_t size = later_.length ? later_.length : data.size();
  if (faults_.short_read >= 0) {
    size = std::min<std::size_t>(size, static_cast<std::size_t>(faults_.short_read));
    faults_.short_read = -1;
  }
  if (later_.length && size) {
    in_queue_.push_back(in_phase_s{std::string(), later_.address, static_cast<std::uint32_t>(size)});
    in_ready_.notify_all();
  } else {
    data.resize(std::min(size, data.size()));
    queue_in(std::move(data));
  }
  later_ = {};
}

// A command without a data phase or with one towards the host; `data` receives what to send.
std::uint8_t burn_device::run_cbw_in(std::string &data) {
  const std::uint8_t *command = cbw_ + 15;
  const std::uint32_t length = u32(cbw_ + 8);
  const identity_s identity = unit_->identity();
  const bool loader = identity.stage == stage_e::loader;
  switch (command[0]) {
    case 1:
      data = information_record(identity);
      data.resize(length, '\0');
      return status_good;
    case 15: leave_after_status_ = true; return status_good;
    case 17:
      if (!loader) return status_unsupported;
      return read_into(data, 0, u32(command + 1), length);
    case 18:
      if (!loader) return status_unsupported;
      unit_->run(u32(command + 1), command[13]);
      return status_good;
    case 33:
      if (loader) return status_unsupported;
      if (command[13] == security_target) {
        if (unit_->security().read(command[14], length, data)) return status_good;
        data.assign(length, '\0');  // the data phase still goes out, so the status block follows it
        return status_failed;
      }
      return read_into(data, command[13], u64(command + 1), length, command[14]);
    case 34:
      if (loader) return status_unsupported;
      unit_->run(u32(command + 1), static_cast<std::uint32_t>(command[14] | command[15] << 8));
      return status_good;
    case 49: {
      if (length > private_area_size) return status_failed;
      auto area = unit_->private_area();
      data.assign(area.begin(), area.begin() + length);
      return status_good;
    }
    case 51: {
      const check_mode_e check = unit_->options().check_mode();
      if (loader || check == check_mode_e::unsupported) return status_unsupported;
      std::uint64_t range = static_cast<std::uint64_t>(length) << 32 | u32(command + 9);
      std::uint32_t sum = 0;
      bool ok = unit_->range_sum(command[13], command[14], u64(command + 1), range, sum);
      if (check == check_mode_e::corrupt) sum = ~sum;  // a check code that never matches
      data.assign(csw_size, '\0');
      put32(data, 8, sum);
      data[12] = static_cast<char>(ok ? status_good : status_failed);
      return ok ? status_good : status_failed;
    }
    case 52: return loader ? status_unsupported : status_good;
    case 53: {
      if (loader) return status_unsupported;
      std::uint64_t range = static_cast<std::uint64_t>(length) << 32 | u32(command + 9);
      if (command[13] == 0) return status_failed;  // memory is not erased
      return unit_->medium().erase(command[13], command[14], u64(command + 1), range) ? status_good : status_failed;
    }
    default: return status_unsupported;
  }
}

void burn_device::finish_cbw_out(const std::uint8_t *data, std::size_t size) {
  const std::uint8_t *command = cbw_ + 15;
  const bool loader = unit_->identity().stage == stage_e::loader;
  std::uint8_t status = status_unsupported;
  switch (command[0]) {
    case 17:
      if (loader) status = unit_->write_bytes(0, u32(command + 1), data, size);
      break;
    case 33:
      if (!loader && command[13] == security_target)
        status = unit_->security().write(data, size) ? status_good : status_failed;
      else if (!loader)
        status = unit_->write_bytes(command[13], u64(command + 1), data, size, command[14]);
      break;
    case 49:
      if (size > private_area_size) {
        status = status_failed;
      } else {
        unit_->set_private_area(std::vector<std::uint8_t>(data, data + size));
        status = status_good;
      }
      break;
    default: break;
  }
  queue_status(u32(cbw_ + 4), 0, status);
}

void burn_device::accept_tc(const std::uint8_t *block) {
  const std::uint32_t length = u32(block + 8);
  if (block[5] == 0x00) {
    expect_ = expect_e::tc_data_out;
    expected_length_ = length;
    return;
  }
  std::uint16_t state = 0;
  queue_data(application_data_in(length, state));
  std::string ts(transfer_block_size, '\0');
  memcpy(ts.data(), " TS ", 4);
  put16(ts, 12, state);
  queue_in(std::move(ts));
}

void burn_device::finish_tc_out(const std::uint8_t *data, std::size_t size) {
  std::uint16_t state = application_data_out(data, size);
  std::string ts(transfer_block_size, '\0');
  memcpy(ts.data(), " TS ", 4);
  put16(ts, 12, state);
  queue_in(std::move(ts));
}

// Data the host receives inside " TC "/" TS ": a command's data phase or its " AS " block.
std::string burn_device::application_data_in(std::uint32_t length, std::uint16_t &state) {
  application_s *app = application_.get();
  if (!app) {
    state = 1;  // nothing to send: no command is in progress
    return std::string();
  }
  std::string data;
  if (app->phase == application_s::phase_e::data_in) {
    const identity_s identity = unit_->identity();
    switch (app->command) {
      case 0x0001: data = information_record(identity); break;
      case 0x0002: data.assign(4, '\0'); break;  // status word 0: ready
      case 0x0101:
        if (read_into(data, 0, u32(app->block + 8), length) != status_good) app->status = status_failed;
        break;
      case 0x0201:
        if (read_into(data, app->block[16], u64(app->block + 8), length) != status_good) app->status = status_failed;
        break;
      case 0x0301: {
        auto area = unit_->private_area();
        data.assign(area.begin(), area.end());
        break;
      }
      case 0x0302: data = "runs=" + std::to_string(unit_->runs().size()); break;
      default: app->status = status_failed; break;
    }
    if (!later_.length) data.resize(length, '\0');
    app->phase = application_s::phase_e::status;
    return data;
  }
  if (app->phase == application_s::phase_e::status && length >= transfer_block_size) {
    data.assign(transfer_block_size, '\0');
    memcpy(data.data(), " AS ", 4);
    put16(data, 4, 0xFFFF);
    put16(data, 6, app->tag);
    put16(data, 8, app->status);
    if (app->command == 0x000F) leave_after_status_ = true;
    application_.reset();
    return data;
  }
  state = 2;  // the host asked for the wrong thing now
  return std::string();
}

// Data the host sends inside " TC "/" TS ": an " AC " block or a command's data phase.
std::uint16_t burn_device::application_data_out(const std::uint8_t *bytes, std::size_t size) {
  application_s *app = application_.get();
  if (!app) {
    if (size != application_block_size || memcmp(bytes, " AC ", 4) != 0) return 1;
    auto made = std::make_unique<application_s>();
    memcpy(made->block, bytes, application_block_size);
    made->command = u16(bytes + 4);
    made->tag = u16(bytes + 6);
    const std::uint8_t *block = made->block;
    using phase_e = application_s::phase_e;
    switch (made->command) {
      case 0x0001:
      case 0x0002:
      case 0x0302: made->phase = phase_e::data_in; break;
      case 0x000F: made->phase = phase_e::status; break;
      case 0x0101: made->phase = u16(block + 16) == 0x80 ? phase_e::data_in : phase_e::data_out; break;
      case 0x0102:
        unit_->run(u32(block + 8), 0);
        made->phase = phase_e::status;
        break;
      case 0x0201: made->phase = block[19] == 0x80 ? phase_e::data_in : phase_e::data_out; break;
      case 0x0202:
        unit_->run(u32(block + 8), block[16]);
        made->phase = block[17] == 1 ? phase_e::data_out : phase_e::status;
        break;
      case 0x0301: made->phase = u32(block + 8) == 0x80 ? phase_e::data_in : phase_e::data_out; break;
      default:
        made->status = status_unsupported;
        made->phase = phase_e::status;
        break;
    }
    application_ = std::move(made);
    return 0;
  }
  if (app->phase != application_s::phase_e::data_out) return 2;
  switch (app->command) {
    case 0x0101:
      if (unit_->write_bytes(0, u32(app->block + 8), bytes, size) != status_good) app->status = status_failed;
      break;
    case 0x0201:
      if (unit_->write_bytes(app->block[16], u64(app->block + 8), bytes, size) != status_good)
        app->status = status_failed;
      break;
    case 0x0301:
      if (size > private_area_size)
        app->status = status_failed;
      else
        unit_->set_private_area(std::vector<std::uint8_t>(bytes, bytes + size));
      break;
    default: break;  // pom_run's arguments: taken as they are
  }
  app->phase = application_s::phase_e::status;
  return 0;
}

USBD_STATUS burn_device::bulk_out(UCHAR endpoint, const UCHAR *data, ULONG &length,
                                  compat::kernel::transfer_cancel_s &) {
  std::lock_guard<std::mutex> guard(lock_);
  const ULONG offered = length;
  length = 0;
  if (!connected_) return USBD_STATUS_DEVICE_GONE;
  if (endpoint != endpoint_out) return USBD_STATUS_STALL_PID;
  if (faults_.stall_out > 0) {
    --faults_.stall_out;
    return USBD_STATUS_STALL_PID;
  }
  // A main-stage write into a storage target (command 33, host to device, not the security store).
  const bool storage_write = expect_ == expect_e::block && offered == cbw_size && u32(data) == 0 && data[15] == 33 &&
                             !(data[12] & 0x80) && data[28] > 1 && data[28] != security_target;
  if (expect_ == expect_e::block && (faults_.silent_after == 0 || (storage_write && faults_.silent_after_writes == 0)))
    faults_.silent = true;
  if (faults_.silent) {
    length = offered;  // swallowed
    return USBD_STATUS_SUCCESS;
  }
  if (expect_ == expect_e::cbw_data_out || expect_ == expect_e::tc_data_out) {
    if (offered != expected_length_) return USBD_STATUS_STALL_PID;
    const expect_e was = expect_;
    expect_ = expect_e::block;
    if (was == expect_e::cbw_data_out && offered > largest_command_data) {
      queue_status(u32(cbw_ + 4), offered, status_failed);  // more than the device can hold: dropped
    } else if (was == expect_e::cbw_data_out) {
      // The data phase goes from the host's buffer straight to where the command puts it.
      finish_cbw_out(data, offered);
    } else {
      finish_tc_out(data, offered);
    }
    length = offered;
    return USBD_STATUS_SUCCESS;
  }
  // A command block: the engine's by its size and signature, the transfer layer's by its magic.
  if (offered == cbw_size && u32(data) == 0) {
    if (faults_.silent_after > 0) --faults_.silent_after;
    if (storage_write && faults_.silent_after_writes > 0) --faults_.silent_after_writes;
    accept_cbw(data);
    length = offered;
    return USBD_STATUS_SUCCESS;
  }
  if (offered == transfer_block_size && memcmp(data, " TC ", 4) == 0 && data[4] == transfer_block_size &&
      (data[5] == 0x00 || data[5] == 0x80) && u32(data + 8) <= largest_transfer_phase) {
    if (faults_.silent_after > 0) --faults_.silent_after;
    accept_tc(data);
    length = offered;
    return USBD_STATUS_SUCCESS;
  }
  return USBD_STATUS_STALL_PID;
}

USBD_STATUS burn_device::bulk_in(UCHAR endpoint, UCHAR *buffer, ULONG &length,
                                 compat::kernel::transfer_cancel_s &cancel) {
  cancel.on_cancel([this] {
    std::lock_guard<std::mutex> wake(lock_);
    in_ready_.notify_all();
  });
  std::unique_lock<std::mutex> guard(lock_);
  const ULONG wanted = length;
  length = 0;
  if (endpoint != endpoint_in) return USBD_STATUS_STALL_PID;
  if (connected_ && faults_.stall_in > 0) {
    --faults_.stall_in;
    return USBD_STATUS_STALL_PID;
  }
  ++waiting_reads_;
  if (connected_ && faults_.silent) ++held_reads_;
  in_ready_.wait(guard, [&] { return !connected_ || cancel.cancelled() || (!faults_.silent && !in_queue_.empty()); });
  --waiting_reads_;
  if (!connected_) return USBD_STATUS_DEVICE_GONE;
  if (cancel.cancelled()) return USBD_STATUS_CANCELED;
  in_phase_s &front = in_queue_.front();
  if (front.zeros) {
    const ULONG count = static_cast<ULONG>(std::min<std::uint64_t>(wanted, front.zeros));
    memset(buffer, 0, count);
    front.zeros -= count;
    length = count;
    if (!front.zeros) in_queue_.pop_front();
  } else if (front.memory_left) {
    // Memory goes out as it is read, straight into the host's buffer.
    const ULONG count = std::min<ULONG>(wanted, front.memory_left);
    if (!unit_->read_memory(front.memory_at, buffer, count)) memset(buffer, 0, count);
    front.memory_at += count;
    front.memory_left -= count;
    length = count;
    if (!front.memory_left) in_queue_.pop_front();
  } else {
    std::string &bytes = front.bytes;
    const ULONG count = std::min<ULONG>(wanted, static_cast<ULONG>(bytes.size()));
    if (count) memcpy(buffer, bytes.data(), count);
    length = count;
    if (count < bytes.size()) {
      bytes.erase(0, count);
    } else {
      // A data phase's buffer serves the next one: no fresh memory for every piece.
      if (bytes.capacity() > spare_.capacity()) spare_.swap(bytes);
      in_queue_.pop_front();
    }
  }
  if (in_queue_.empty() && leave_after_status_ && on_leave_) {
    leave_after_status_ = false;
    on_leave_();
  }
  return USBD_STATUS_SUCCESS;
}

void burn_device::disconnect() {
  std::lock_guard<std::mutex> guard(lock_);
  connected_ = false;
  in_ready_.notify_all();
}

bool burn_device::connected() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connected_;
}

int burn_device::waiting_reads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_reads_;
}

std::uint64_t burn_device::held_reads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return held_reads_;
}

void burn_device::set_faults(const faults_s &faults) {
  std::lock_guard<std::mutex> guard(lock_);
  faults_ = faults;
  in_ready_.notify_all();
}

faults_s burn_device::change_faults(const std::function<bool(faults_s &)> &change) {
  std::lock_guard<std::mutex> guard(lock_);
  faults_s changed = faults_;
  if (change(changed)) faults_ = changed;
  in_ready_.notify_all();
  return faults_;
}

faults_s burn_device::faults() const {
  std::lock_guard<std::mutex> guard(lock_);
  return faults_;
}

std::vector<std::string> burn_device::vendor_log() const {
  std::lock_guard<std::mutex> guard(lock_);
  return vendor_log_;
}

}  // namespace burndev
