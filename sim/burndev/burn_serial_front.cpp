/*
 * Plays the device end of a pseudo-terminal: a worker thread reads fixed 31-byte blocks, answers
 * hand-shakes, and passes commands to the shared burn unit. serve sorts the blocks, answer_block
 * handles single commands, and run_transfer moves data in pieces of the FIFO size. Both sides must
 * agree on each byte count, because nothing on the line marks where a block starts. The mutex
 * guards the fault counters and the silent state, which other threads set or read while the worker
 * runs.
 */
#include "burndev/burn_serial_front.h"

#include "burndev/burn_line_wire.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace burndev {

namespace {

using namespace line_wire;

constexpr std::uint32_t serial_signature = 0x55415254;  // "TRAU"
constexpr std::size_t block_size = 31;
constexpr std::uint8_t status_good = 0;
constexpr std::uint8_t status_failed = 2;
constexpr std::uint8_t status_unsupported = 1;
constexpr std::uint8_t status_handshake = 4;

}  // namespace

// On failure no worker starts and tty_path_ stays empty; a descriptor that was already opened is
// closed by the destructor.
serial_front::serial_front(std::shared_ptr<burn_unit> unit, std::uint8_t protocol_version, std::uint16_t fifo_size)
    : unit_(std::move(unit)), version_(protocol_version), fifo_(fifo_size) {
  main_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (main_fd_ < 0 || grantpt(main_fd_) != 0 || unlockpt(main_fd_) != 0) return;
  termios mode{};
  if (tcgetattr(main_fd_, &mode) == 0) {
    // Raw mode keeps the terminal layer from echoing, translating or buffering by line, which
    // would alter binary blocks.
    cfmakeraw(&mode);
    tcsetattr(main_fd_, TCSANOW, &mode);
  }
  tty_path_ = ptsname(main_fd_);
  // The worker starts last, once the descriptor and the path it could meet are set.
  frame_.start([this] { serve(); });
}

serial_front::~serial_front() {
  // The worker is stopped before the close, so it cannot poll or read a descriptor that is gone.
  frame_.stop();
  if (main_fd_ >= 0) close(main_fd_);
}

void serial_front::set_faults(const serial_faults_s &faults) {
  std::lock_guard<std::mutex> guard(lock_);
  faults_ = faults;
  // New faults also wake a silent device; silent_after then counts afresh.
  silent_ = false;
}

bool serial_front::silent() const {
  std::lock_guard<std::mutex> guard(lock_);
  return silent_;
}

void serial_front::hang_up() {
  frame_.stop();
  if (main_fd_ >= 0) close(main_fd_);
  // The -1 keeps the destructor from closing the descriptor a second time.
  main_fd_ = -1;
}

// Gathers exactly length bytes, however the line splits them. False means a stop request or a
// broken line, and the callers then give up the block or transfer.
bool serial_front::read_exact(std::uint8_t *data, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    pollfd ready[2] = {{main_fd_, POLLIN, 0}, {frame_.stop_fd(), POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The stop request is looked at before the data, so a busy line cannot delay the end of the
    // worker.
    if (ready[1].revents) return false;
    if (!(ready[0].revents & POLLIN)) {
      // No process holds the PC side yet (or any more): wait for it to open the line again.
      if (poll(ready + 1, 1, 5) > 0) return false;
      continue;
    }
    const ssize_t n = read(main_fd_, data + got, length - got);
    // EIO is what Linux reports here while the other side is closed; it leads back to the poll,
    // not to the end of the worker.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool serial_front::write_all(const std::string &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(main_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Each call uses up one bad_data_status fault, so it must be called once per status sent.
std::string serial_front::data_status() {
  std::lock_guard<std::mutex> guard(lock_);
  // The length is given because the zero bytes would otherwise end the string after 0xCC.
  std::string ds("\xCC\x00\x00\x00", 4);
  if (faults_.bad_data_status > 0) {
    --faults_.bad_data_status;
    ds[1] = 1;
  }
  return ds;
}

void serial_front::serve() {
  std::uint8_t block[block_size];
  while (!frame_.stopping()) {
    if (!read_exact(block, block_size)) return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The test for 0 precedes the countdown: with silent_after 2, two blocks are handled and the
      // third falls silent. At -1 neither line acts.
      if (faults_.silent_after == 0) silent_ = true;
      if (faults_.silent_after > 0) --faults_.silent_after;
      if (silent_) continue;  // read, never answered
    }
    if (u32(block) == 0xFFFFFFFF) {
      // The hand-shake pattern: the PC repeats it until the device answers.
      bool ignore = false;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (faults_.ignore_handshakes > 0) {
          --faults_.ignore_handshakes;
          ignore = true;
        }
      }
      note(ignore ? "handshake ignored" : "handshake");
      if (!ignore) write_all(status_block(0, status_handshake));
      continue;
    }
    // The 31 bytes are already consumed, and reading goes on with the next 31; no search for a
    // signature is made.
    if (u32(block) != serial_signature) {
      note("garbage");
      continue;
    }
    answer_block(block);
  }
}

void serial_front::answer_block(const std::uint8_t *block) {
  const std::uint8_t *command = block + 15;
  const std::uint32_t length = u32(block + 8);
  const bool loader = unit_->identity().stage == stage_e::loader;
  const bool wide = command[0] == 33 || command[0] == 34 || command[0] == 51;
  unit_->record_command({command[0], block[12], length,
                         command[0] == 17 || command[0] == 18 ? u32(command + 1)
                         : wide                               ? u64(command + 1)
                                                              : 0});
  switch (command[0]) {
    case 65: {
      note("connect");
      std::uint8_t status;
      {
        std::lock_guard<std::mutex> guard(lock_);
        status = static_cast<std::uint8_t>(faults_.connect_status);
      }
      write_all(status_block(0, status));
      return;
    }
    case 1: {
      note("info");
      std::string info(32, '\0');
      info[8] = static_cast<char>(version_);
      info[9] = static_cast<char>(unit_->identity().stage);
      info[10] = static_cast<char>(private_area_size);
      info[12] = static_cast<char>(fifo_ & 0xFF);
      info[13] = static_cast<char>(fifo_ >> 8);
      write_all(info);
      if (version_ < 3) write_all(data_status());
      return;
    }
    case 66: note("fifo clear"); return;
    case 15:
      note("disconnect");
      write_all(status_block(0, status_good));
      return;
    case 18:
    case 34:
      note("run " + std::to_string(u32(command + 1)));
      if (command[0] == 18) {
        unit_->run(u32(command + 1), command[13]);
      } else {
        unit_->run(u32(command + 1), static_cast<std::uint32_t>(command[14] | command[15] << 8));
      }
      // Command 18 is good only in the loader stage and 34 only outside it. The stage was taken
      // before the run, so the answer goes by the one in which the command arrived.
      write_all(status_block(0, (command[0] == 18) == loader ? status_good : status_unsupported));
      return;
    case 50:
      note("baud " + std::to_string(u32(command + 5)));
      write_all(data_status());
      return;
    case 51: {
      // The block's length field is the upper half of the range: length 1 with 0x1000 in the
      // command gives 0x100001000 bytes.
      const std::uint64_t range = std::uint64_t(length) << 32 | u32(command + 9);
      std::uint32_t sum = 0;
      const bool ok = unit_->range_sum(command[13], command[14], u64(command + 1), range, sum);
      note("check " + std::to_string(range));
      write_all(status_block(sum, ok ? status_good : status_failed));
      return;
    }
    case 17:
    case 33: run_transfer(block, command[0] == 33); return;
    default:
      note("unknown " + std::to_string(command[0]));
      write_all(status_block(0, status_unsupported));
      return;
  }
}

// Runs one transfer in step with the PC: first status, pieces, an optional tick, final status.
// Returning early leaves out the final status.
void serial_front::run_transfer(const std::uint8_t *block, bool main_stage) {
  const std::uint8_t *command = block + 15;
  const std::uint32_t length = u32(block + 8);
  const bool read = block[12] & 0x80;
  const std::uint8_t target = main_stage ? command[13] : 0;
  const std::uint64_t address = main_stage ? u64(command + 1) : u32(command + 1);
  note(std::string("cmd ") + (main_stage ? "33 " : "17 ") + (read ? "r " : "w ") + std::to_string(length));
  write_all(status_block(0, status_good));  // the first status, which the PC discards

  const bool ticked_reads = main_stage && version_ >= 3;
  // More than the device holds: the pieces still run (zeros out, received ones dropped), so the
  // line stays in step, and the last status refuses the transfer.
  const bool refused = length > largest_command_data;
  std::string data(refused ? 0 : length, '\0');
  std::string dropped(refused ? fifo_ : 0, '\0');
  std::uint8_t status = status_good;
  const std::uint8_t mode = main_stage ? command[14] : 0;
  // A read is fetched whole before the first piece. If it fails, the pieces are still sent and the
  // failure shows in the final status.
  if (read && !refused) status = unit_->transfer(false, target, address, data, mode);
  std::uint8_t tick[4];
  for (std::size_t done = 0; done < length;) {
    // With a FIFO of 1024, 2500 bytes go as 1024, 1024 and 452. fifo_ must not be 0, or done would
    // never advance.
    const std::size_t n = std::min<std::size_t>(fifo_, length - done);
    std::string piece_status;
    if (read) {
      if (ticked_reads && !read_exact(tick, sizeof tick)) return;
      write_all(refused ? std::string(n, '\0') : data.substr(done, n));
      if (!ticked_reads) piece_status = data_status();
    } else {
      // A refused write receives every piece into the same FIFO-sized buffer, so its announced
      // length costs no memory.
      auto *into = reinterpret_cast<std::uint8_t *>(refused ? dropped.data() : data.data() + done);
      if (!read_exact(into, n)) return;
      piece_status = data_status();
    }
    note("piece " + std::to_string(n));
    if (!piece_status.empty()) {
      write_all(piece_status);
      // A piece the device refused ends the transfer on its side; the PC starts it again.
      if (piece_status[1] != 0) return;
    }
    done += n;
  }
  // This tick is awaited after writes too, unlike the ticks between pieces, which belong to reads.
  if (main_stage && version_ >= 3 && !read_exact(tick, sizeof tick)) return;
  if (refused) {
    // Code 0 would confirm a write, and the zeros a refused read sent add up to 0: the code
    // that goes with the refusal is neither.
    note("refused " + std::to_string(length));
    write_all(status_block(0xFFFFFFFFu, status_failed));
    return;
  }

  std::uint32_t code = check_code(data);
  if (!read) {
    // The block carries the code of the data: the loader stage's in command bytes 9-12, the
    // main stage's in the tag field. Data that does not match is not stored.
    const std::uint32_t announced = main_stage ? u32(block + 4) : u32(command + 9);
    // The comparison comes before the store is touched; on a mismatch the answer carries the sum
    // of what was received.
    if (announced != code) {
      status = status_failed;
    } else {
      status = unit_->transfer(true, target, address, data, mode);
      if (main_stage && status == status_good) code = 0;  // a main-stage write is confirmed by code 0
    }
  } else {
    std::lock_guard<std::mutex> guard(lock_);
    if (faults_.wrong_read_codes > 0) {
      --faults_.wrong_read_codes;
      // The added bit matters for code 0xFFFFFFFF, whose complement is 0: the result is 1. The
      // other bits stay inverted, so the result cannot equal the code.
      code = ~code | 1;  // non-zero and not the data's
    }
  }
  write_all(status_block(code, status));
}

}  // namespace burndev
