/*
 * Plays the device's side of a command exchange over UDP in TFTP packets, acting as the client in
 * both directions. serve() fetches a 31-byte command block with receive_from_pc(), and answer()
 * replies through send_to_pc(), moving data between two status blocks for command 2. Each transfer
 * opens with its own request in await_oack(), which stores the PC's data address and port for the
 * packets that follow. The exchange runs on the frame's worker, while lock_ guards the fault
 * settings and block sizes shared with other threads.
 */
#include "burndev/burn_net_front.h"

#include "burndev/burn_line_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace burndev {

namespace {

using namespace line_wire;

constexpr std::uint32_t net_signature = 0x4254454E;  // "NETB"
constexpr std::uint32_t info_magic = 0x50415241;     // "ARAP"
// Must equal the blksize value in the request, because a block shorter than this marks the end of
// a transfer.
constexpr std::size_t block_data = 1468;
constexpr int request_repeat_ms = 100;
constexpr int block_wait_ms = 2000;  // longer than the PC's quiet wait after its acknowledgement
constexpr int resends = 10;

std::string hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

net_front::net_front(std::shared_ptr<burn_unit> unit, net_identity_s identity)
    : unit_(std::move(unit)), identity_(std::move(identity)) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in own{};
  // The port stays 0, so the system picks a free one; the bind succeeds only if the address
  // belongs to this machine.
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = inet_addr(identity_.pc_ip.c_str());
  if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0) {
    close(socket_);
    socket_ = -1;
  }
  // Without a socket no worker is started, and the destructor's stop() then has nothing to join.
  if (socket_ < 0) return;
  frame_.start([this] { serve(); });
}

net_front::~net_front() {
  // The worker uses the socket and other members, so it must have ended before they go.
  frame_.stop();
  if (socket_ >= 0) close(socket_);
}

void net_front::set_faults(const net_faults_s &faults) {
  std::lock_guard<std::mutex> guard(lock_);
  faults_ = faults;
}

std::vector<std::size_t> net_front::received_blocks() const {
  std::lock_guard<std::mutex> guard(lock_);
  return blocks_;
}

namespace {

// One packet within wait_ms; false on time-out or when the front is stopping.
bool receive_packet(int sock, int stop_fd, int wait_ms, std::string &packet, sockaddr_in &from) {
  pollfd ready[2] = {{sock, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  // The stop event wins even when a packet is waiting. Callers cannot tell a stop from a time-out
  // by the result and check stopping() themselves.
  if (poll(ready, 2, wait_ms) <= 0 || ready[1].revents || !(ready[0].revents & POLLIN)) return false;
  char buffer[2048];
  socklen_t size = sizeof from;
  const ssize_t n = recvfrom(sock, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
  if (n < 0) return false;
  packet.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

std::uint16_t opcode_of(const std::string &packet) {
  return packet.size() < 2 ? 0
                           : static_cast<std::uint16_t>(static_cast<unsigned char>(packet[0]) << 8 |
                                                        static_cast<unsigned char>(packet[1]));
}

// The number goes in high byte first: block 258 is stored as 1, 2. Only the low byte of the opcode
// is written, which is enough for the values used here.
std::string short_packet(std::uint16_t opcode, std::uint16_t number) {
  std::string p(4, '\0');
  p[1] = static_cast<char>(opcode);
  p[2] = static_cast<char>(number >> 8);
  p[3] = static_cast<char>(number);
  return p;
}

}  // namespace

// Sends the request until the option acknowledgement arrives; remembers the PC's data port.
bool net_front::await_oack(std::uint16_t opcode) {
  sockaddr_in pc{};
  pc.sin_family = AF_INET;
  pc.sin_port = htons(identity_.pc_request_port);
  pc.sin_addr.s_addr = inet_addr(identity_.pc_ip.c_str());
  std::string request(2, '\0');
  // Read is 1 and write is 2, so 3 - opcode swaps them (3 - 1 = 2). The note below still records
  // the one that was asked for.
  request[1] = static_cast<char>(refusing_ ? 3 - opcode : opcode);
  request += opcode == 1 ? std::string("cmd", 4) : std::string("rsp", 4);
  // The literal is split after each \0 that precedes a digit, since \01 would be read as a single
  // octal escape. The explicit length of 28 keeps the embedded zeros, and the last terminator is
  // added separately.
  request += std::string(
      "octet\0timeout\0"
      "1\0blksize\0"
      "1468",
      28);
  request += '\0';
  note(opcode == 1 ? "rrq" : "wrq");
  while (!frame_.stopping()) {
    sendto(socket_, request.data(), request.size(), 0, reinterpret_cast<sockaddr *>(&pc), sizeof pc);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request_repeat_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string packet;
      sockaddr_in from{};
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      // At least 1 ms: the remainder can round down to 0 or turn negative once the deadline
      // passes, and a negative time-out would make poll wait without limit.
      if (!receive_packet(socket_, frame_.stop_fd(), std::max(left, 1), packet, from)) continue;
      if (opcode_of(packet) != 6) continue;
      {
        std::lock_guard<std::mutex> guard(lock_);
        // A dropped acknowledgement does not restart the wait; the request is repeated when the
        // current 100 ms are over.
        if (faults_.lose_oacks > 0) {
          --faults_.lose_oacks;
          frame_.note("oack lost");
          continue;
        }
      }
      note("oack " + hex(packet));
      // A TFTP server answers from a new port, so the blocks go to the sender of this packet and
      // not to the request port.
      pc_data_address_ = from.sin_addr.s_addr;
      pc_data_port_ = ntohs(from.sin_port);
      return true;
    }
  }
  return false;
}

// Collects one whole transfer. The 5000 ms wait starts afresh with each packet, and false means
// silence or a stop, with `bytes` possibly holding part of the data.
bool net_front::receive_from_pc(std::string &bytes) {
  bytes.clear();
  if (!await_oack(1)) return false;
  sockaddr_in pc{};
  pc.sin_family = AF_INET;
  pc.sin_port = htons(pc_data_port_);
  pc.sin_addr.s_addr = pc_data_address_;
  // After a read request, the option acknowledgement is itself acknowledged as block 0, which lets
  // the server send block 1.
  const std::string ack0 = short_packet(4, 0);
  sendto(socket_, ack0.data(), ack0.size(), 0, reinterpret_cast<sockaddr *>(&pc), sizeof pc);
  // Blocks count from 1, so 0 cannot match the first one.
  std::uint16_t last = 0;
  for (;;) {
    std::string packet;
    sockaddr_in from{};
    if (!receive_packet(socket_, frame_.stop_fd(), 5000, packet, from)) return false;
    if (opcode_of(packet) != 3 || packet.size() < 4) continue;  // a late acknowledgement of a request
    const std::uint16_t number =
        static_cast<std::uint16_t>(static_cast<unsigned char>(packet[2]) << 8 | static_cast<unsigned char>(packet[3]));
    // Repeated blocks are acknowledged too; otherwise a PC that missed the first acknowledgement
    // would keep sending the same block.
    const std::string ack = short_packet(4, number);
    sendto(socket_, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr *>(&pc), sizeof pc);
    if (number == last) continue;  // a block sent again
    last = number;
    bytes.append(packet, 4, std::string::npos);
    {
      std::lock_guard<std::mutex> guard(lock_);
      blocks_.push_back(packet.size() - 4);
    }
    if (packet.size() - 4 < block_data) return true;
  }
}

// The option acknowledgement stands in for acknowledgement 0 after a write request, so block 1
// follows directly.
bool net_front::send_to_pc(const std::string &bytes) {
  if (!await_oack(2)) return false;
  sockaddr_in pc{};
  pc.sin_family = AF_INET;
  pc.sin_port = htons(pc_data_port_);
  pc.sin_addr.s_addr = pc_data_address_;
  std::uint16_t number = 0;
  // Ends only after a block shorter than 1468 bytes, so 2936 bytes go out as 1468, 1468 and an
  // empty block, and empty input still sends one block.
  for (std::size_t done = 0;;) {
    const std::size_t n = std::min(block_data, bytes.size() - done);
    std::string packet = short_packet(3, ++number);
    packet.append(bytes, done, n);
    bool acknowledged = false;
    // Up to 10 sends with 2000 ms each, so an unanswered block gives up after about 20 seconds.
    for (int attempt = 0; attempt < resends && !acknowledged && !frame_.stopping(); ++attempt) {
      sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&pc), sizeof pc);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(block_wait_ms);
      while (!acknowledged && std::chrono::steady_clock::now() < deadline) {
        std::string reply;
        sockaddr_in from{};
        // Only an acknowledgement of this very block counts; late ones for earlier blocks are
        // ignored and the wait goes on. The 50 ms slices keep the deadline check frequent.
        if (receive_packet(socket_, frame_.stop_fd(), 50, reply, from) && opcode_of(reply) == 4 && reply.size() >= 4 &&
            static_cast<unsigned char>(reply[2]) == (number >> 8) &&
            static_cast<unsigned char>(reply[3]) == (number & 0xFF))
          acknowledged = true;
        if (frame_.stopping()) return false;
      }
    }
    if (!acknowledged) return false;
    done += n;
    if (n < block_data) return true;
  }
}

void net_front::serve() {
  while (!frame_.stopping()) {
    std::string block;
    // A failed or timed-out fetch just leads to a new request, which is how the device keeps
    // polling for commands.
    if (!receive_from_pc(block)) continue;
    if (block.size() != 31 || u32(reinterpret_cast<const std::uint8_t *>(block.data())) != net_signature) {
      note("garbage " + std::to_string(block.size()));
      continue;
    }
    answer(block);
  }
}

void net_front::answer(const std::string &text) {
  const auto *block = reinterpret_cast<const std::uint8_t *>(text.data());
  // The command's own bytes start at offset 15, leaving 16 of the 31; the check code at offset 4
  // and the direction bit in byte 12 lie before them.
  const std::uint8_t *command = block + 15;
  switch (command[0]) {
    case 1: {
      note("cmd 1");
      // Zero-filled, so bytes 4 to 7, which no field below sets, go out as zero.
      std::string info(36, '\0');
      put32(info, 0, info_magic);
      put32(info, 8, identity_.storage_type);
      put32(info, 12, identity_.storage_cap);
      put32(info, 16, identity_.spnd_id[0]);
      put32(info, 20, identity_.spnd_id[1]);
      put32(info, 24, identity_.sector_size);
      put32(info, 28, identity_.fifo_cnt);
      put32(info, 32, identity_.spnd_ver);
      send_to_pc(info);
      return;
    }
    case 3:
    case 33:
      note("cmd " + std::to_string(command[0]) + " type " + std::to_string(command[13]));
      send_to_pc(status_block(0, 0));
      return;
    case 17:
      note("reset");
      send_to_pc(status_block(0, 0));
      return;
    case 2: {
      const std::uint32_t length = u32(command + 9);
      const bool read = block[12] & 0x80;
      const std::uint8_t target = command[13];
      const std::uint64_t address = u64(command + 1);
      note(std::string("cmd 2 ") + (read ? "r " : "w ") + std::to_string(length));
      if (length > largest_command_data) {
        send_to_pc(status_block(0, 2));  // more than the device holds: refused before its data
        return;
      }
      // This first status accepts the command; the data and a second status follow, and if it does
      // not get through, the unit is not touched.
      if (!send_to_pc(status_block(0, 0))) return;
      const std::uint8_t mode = command[14];
      if (read) {
        std::string data(length, '\0');
        const bool ok = unit_->transfer(false, target, address, data, mode) == 0;
        // Only this copy is corrupted. The closing status carries the check code of the intact
        // data, so the PC can notice the difference. For 512 bytes the altered one is at index
        // 256.
        std::string on_the_way = data;
        {
          std::lock_guard<std::mutex> guard(lock_);
          if (faults_.corrupt_reads > 0 && !on_the_way.empty()) {
            --faults_.corrupt_reads;
            on_the_way[on_the_way.size() / 2] ^= 0x5A;
            frame_.note("corrupted");
          }
        }
        if (!send_to_pc(on_the_way)) return;
        send_to_pc(status_block(check_code(data), ok ? 0 : 2));
        return;
      }
      std::string data;
      if (!receive_from_pc(data)) return;
      // Stays 2 unless both length and check code match, and then the unit is never written. Data
      // 01 00 00 00 05 has the check code 1 + 5 = 6.
      std::uint8_t status = 2;
      if (data.size() == length && check_code(data) == u32(block + 4))
        status = unit_->transfer(true, target, address, data, mode);
      send_to_pc(status_block(0, status));
      {
        std::lock_guard<std::mutex> guard(lock_);
        // A negative setting turns this off. The write's own status has already been sent, so the
        // swapped opcodes begin with the next request.
        if (status == 0 && target != 1 && faults_.refuse_after_write_at >= 0 &&
            address == static_cast<std::uint64_t>(faults_.refuse_after_write_at)) {
          refusing_ = true;
          frame_.note("refusing");
        }
      }
      return;
    }
    default:
      note("cmd " + std::to_string(command[0]) + " unknown");
      send_to_pc(status_block(0, 1));
      return;
  }
}

}  // namespace burndev
