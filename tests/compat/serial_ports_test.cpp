// Serial ports over a pseudo-terminal: the test holds the terminal's main side as the device
// would, the code under test opens "\\.\COMn" and sees queue counts, purges, reads and writes.
#include <gtest/gtest.h>
#include <windows.h>

#include <compat/serial_ports.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// Each test gets its own raw pseudo-terminal, attached under the name COM7 and opened through
// CreateFileA. Bytes written to main_fd_ arrive as port input, and bytes written to port_ come out
// of main_fd_. The helpers play the device: one waits until the port reports the bytes as queued,
// the other collects output under a time limit. The name must be attached before the open, and
// teardown closes the port before detaching the name.
class serial_port : public ::testing::Test {
 protected:
  void SetUp() override {
    main_fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(main_fd_, 0);
    ASSERT_EQ(grantpt(main_fd_), 0);
    ASSERT_EQ(unlockpt(main_fd_), 0);
    termios mode{};
    tcgetattr(main_fd_, &mode);
    // With echo left on, bytes sent from the device side would also come back to it and mix with
    // the port's output.
    cfmakeraw(&mode);
    tcsetattr(main_fd_, TCSANOW, &mode);
    attach_id_ = compat_serial_attach("COM7", ptsname(main_fd_));
    ASSERT_GE(attach_id_, 0);
    port_ = CreateFileA("\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // Google Test runs TearDown even after an assertion has stopped SetUp, so the members may
    // still hold their initial invalid values here.
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    compat_serial_detach(attach_id_);
    if (main_fd_ >= 0) close(main_fd_);
  }

  // Sends bytes from the device side and waits until the port's input queue holds them all.
  void device_sends(const std::string &bytes) {
    ASSERT_EQ(write(main_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    COMSTAT status{};
    // Gives up after 2000 rounds of 500 microseconds, about a second. A failed assertion leaves
    // only this helper, and the calling test goes on.
    for (int i = 0; i < 2000 && status.cbInQue < bytes.size(); ++i) {
      ASSERT_TRUE(ClearCommError(port_, nullptr, &status));
      if (status.cbInQue < bytes.size()) usleep(500);
    }
    ASSERT_GE(status.cbInQue, bytes.size());
  }

  // Returns fewer bytes than asked for after two seconds of silence, a hang-up or a read error, so
  // the caller's comparison fails instead of the test hanging. The limit starts again with each
  // chunk.
  std::string device_receives(size_t size) {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
      pollfd ready{main_fd_, POLLIN, 0};
      if (poll(&ready, 1, 2000) <= 0) break;
      const ssize_t n = read(main_fd_, bytes.data() + got, size - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

  int main_fd_ = -1;
  int attach_id_ = -1;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(serial_port, queue_count_read_and_write_move_raw_bytes) {
  // The explicit length keeps the zero byte, where construction from a plain C string would stop.
  const std::string from_device("\xFF\x00\x0A\x0D\x11\x13 TRAU", 10);  // bytes a cooked line would change
  device_sends(from_device);
  COMSTAT status{};
  // Starts at a value that is not zero, so the check below proves that the call stored its result.
  DWORD errors = 99;
  ASSERT_TRUE(ClearCommError(port_, &errors, &status));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(status.cbInQue, from_device.size());
  std::string read_back(from_device.size(), '\0');
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(port_, read_back.data(), static_cast<DWORD>(read_back.size()), &done, nullptr));
  EXPECT_EQ(done, from_device.size());
  EXPECT_EQ(read_back, from_device);

  const std::string to_device("\x55\x41\x52\x54\x00\xFF\x0A", 7);
  ASSERT_TRUE(WriteFile(port_, to_device.data(), static_cast<DWORD>(to_device.size()), &done, nullptr));
  EXPECT_EQ(done, to_device.size());
  EXPECT_EQ(device_receives(to_device.size()), to_device);
}

TEST_F(serial_port, purging_the_input_drops_what_waits) {
  device_sends("stale bytes");
  // Without this purge the count would not fall to zero, and the three-byte read below would
  // return "sta" instead of "new".
  ASSERT_TRUE(PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR));
  COMSTAT status{};
  ASSERT_TRUE(ClearCommError(port_, nullptr, &status));
  EXPECT_EQ(status.cbInQue, 0u);
  device_sends("new");
  char bytes[3];
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(port_, bytes, 3, &done, nullptr));
  EXPECT_EQ(std::string(bytes, done), "new");
}

// A pseudo-terminal's output queue is always empty: what was written is at the device, and the
// output purge before the next write (the burn engine purges before every write) must not take
// it back.
TEST_F(serial_port, purging_the_output_keeps_what_was_already_sent) {
  const std::string block(31, '\x42');
  for (int i = 0; i < 50; ++i) {
    // Each round sends 4 * 31 = 124 bytes and reads them only after the fourth purge, so every
    // purge runs while sent bytes are still unread.
    for (int n = 0; n < 4; ++n) {
      DWORD done = 0;
      ASSERT_TRUE(WriteFile(port_, block.data(), static_cast<DWORD>(block.size()), &done, nullptr));
      ASSERT_TRUE(PurgeComm(port_, PURGE_TXCLEAR));
    }
    ASSERT_EQ(device_receives(4 * block.size()), block + block + block + block) << "round " << i;
  }
}

TEST_F(serial_port, a_read_with_a_total_time_out_returns_what_arrived) {
  COMMTIMEOUTS limits{};
  // The other limits stay zero, so 60 ms is the whole allowance whatever the size asked for. Two
  // of eight bytes arrive, and the read must wait out the time and still succeed.
  limits.ReadTotalTimeoutConstant = 60;
  ASSERT_TRUE(SetCommTimeouts(port_, &limits));
  device_sends("ab");
  char bytes[8];
  DWORD done = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ReadFile(port_, bytes, sizeof(bytes), &done, nullptr));
  // Five milliseconds of slack allow for differences in clocks and rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));
  EXPECT_EQ(std::string(bytes, done), "ab");

  limits = COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 0};  // return at once with what is there
  ASSERT_TRUE(SetCommTimeouts(port_, &limits));
  // The earlier read took "ab", so the queue is empty; that counts as success with zero bytes, not
  // as a failure.
  ASSERT_TRUE(ReadFile(port_, bytes, sizeof(bytes), &done, nullptr));
  EXPECT_EQ(done, 0u);
}

TEST_F(serial_port, line_settings_read_back_and_bad_ones_are_refused) {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  dcb.BaudRate = CBR_57600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB read_back{};
  ASSERT_TRUE(GetCommState(port_, &read_back));
  EXPECT_EQ(read_back.BaudRate, 57600u);
  EXPECT_EQ(read_back.ByteSize, 8);
  EXPECT_EQ(read_back.Parity, NOPARITY);
  // The other fields keep the values accepted above, so the refusal can only come from the byte
  // size.
  dcb.ByteSize = 9;
  EXPECT_FALSE(SetCommState(port_, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(serial_port, names_are_exact_and_other_handles_are_no_ports) {
  // COM7 is attached and is a prefix of this name, so a lookup that compared only the beginning
  // would open it.
  EXPECT_EQ(CreateFileA("\\\\.\\COM70", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(compat_serial_attach("LPT1", "/dev/null"), -1);
  EXPECT_EQ(compat_serial_attach("COM1x", "/dev/null"), -1);
  // A valid handle of another kind: the port calls must check what a handle refers to, not just
  // that it exists.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  COMSTAT status{};
  EXPECT_FALSE(ClearCommError(event, nullptr, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(PurgeComm(event, PURGE_RXCLEAR));
  CloseHandle(event);
}

TEST_F(serial_port, a_read_fails_once_the_device_side_is_gone) {
  close(main_fd_);
  // Keeps TearDown from closing the same descriptor number a second time.
  main_fd_ = -1;
  char byte;
  DWORD done = 0;
  EXPECT_FALSE(ReadFile(port_, &byte, 1, &done, nullptr));
  EXPECT_EQ(done, 0u);
  COMSTAT status{};
  EXPECT_FALSE(ClearCommError(port_, nullptr, &status)) << "a poll of the queue must not wait for ever";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

}  // namespace
