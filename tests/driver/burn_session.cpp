/*
 * Drives simulated burn-mode devices for the driver tests along two paths: verbs sent to the host
 * process, and Win32 calls on the interface path that plug returns. SetUp writes the scenario and
 * starts the host, which both paths depend on. open records its handles so that TearDown can close
 * them before it stops the host. send and receive both go through ioctl, which turns the outcome
 * of a call into an io_s.
 */
#include "burn_session.h"

#include <child_process.h>
#include <compat/compat.h>
#include <compat/devhost.h>

#include <fstream>

namespace burn_test {

std::string command_block(std::uint8_t code, std::uint32_t length, std::uint8_t flags,
                          const std::vector<std::pair<int, std::uint8_t>> &operands) {
  std::string block(31, '\0');
  // Little-endian at bytes 8 to 11: a length of 32 is stored as 20 00 00 00.
  for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  block[12] = static_cast<char>(flags);
  block[14] = 16;
  block[15] = static_cast<char>(code);
  // Operand positions count from the code byte at 15, so position 1 is block[16] and 15 is the
  // last that fits in 31 bytes.
  for (const auto &[at, value] : operands) block[15 + at] = static_cast<char>(value);
  return block;
}

void burn_session::SetUp() {
  std::string scenario = std::string(compat_root()) + "/burn_scenario.json";
  std::ofstream(scenario) << scenario_text();
  std::string error;
  ASSERT_TRUE(host_.start(test_support::program_folder(), scenario, error)) << error;
}

void burn_session::TearDown() {
  for (HANDLE handle : handles_) CloseHandle(handle);
  handles_.clear();
  host_.stop();
}

std::string burn_session::verb(const std::string &name, const std::string &target, const std::string &payload,
                               std::uint32_t *status) {
  compat::devhost::reply_s reply;
  bool reached = compat::devhost::request(name, target, payload, reply, 20000);
  EXPECT_TRUE(reached) << name;
  if (status)
    *status = reply.status;
  else
    EXPECT_EQ(reply.status, 0u) << name << " " << target;
  return reply.payload;
}

std::string burn_session::plug(const std::string &unit, const std::string &options) {
  std::string path = verb("burn.plug", unit, options);
  EXPECT_FALSE(path.empty());
  return path;
}

HANDLE burn_session::open(const std::string &path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
  if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
  return handle;
}

io_s burn_session::ioctl(HANDLE device, DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size) {
  io_s io;
  // A marker, so that a count the call left unset cannot pass for 0.
  io.returned = 0xDEADBEEF;
  io.ok = DeviceIoControl(device, code, const_cast<void *>(in), in_size, out, out_size, &io.returned, nullptr) != FALSE;
  io.error = io.ok ? 0 : GetLastError();
  return io;
}

io_s burn_session::send(HANDLE device, const std::string &bytes, DWORD code) {
  std::string copy = bytes;
  // The bytes to send travel in the output buffer, with no input, which is why a writable copy is
  // made.
  return ioctl(device, code, nullptr, 0, copy.data(), static_cast<DWORD>(copy.size()));
}

std::string burn_session::receive(HANDLE device, DWORD size, DWORD code, io_s *io) {
  std::string buffer(size, '\x5A');
  io_s result = ioctl(device, code, nullptr, 0, buffer.data(), size);
  if (io) *io = result;
  // A failed read and a successful one of no bytes both give an empty string; pass `io` to tell
  // them apart.
  if (!result.ok) return std::string();
  buffer.resize(result.returned);
  return buffer;
}

}  // namespace burn_test
