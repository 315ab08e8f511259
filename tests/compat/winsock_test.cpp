// Winsock over host sockets: start-up, receive time-outs in milliseconds, recvfrom's int
// address length and WSA error codes.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstring>

namespace {

// Fixture that puts one successful WSAStartup before the test body and one WSACleanup after it, so
// the socket calls run while the library is started. The start-up rules themselves are tested by a
// plain TEST, which must not have this start-up behind it.
class winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 0));
  }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

  // Port 0 lets the system pick a free port, which port_of reads back. When bind fails the socket
  // is closed here, so the caller owns a handle only if the result is not INVALID_SOCKET.
  static SOCKET bound_udp(unsigned short port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return s;
    SOCKADDR_IN address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (bind(s, reinterpret_cast<SOCKADDR *>(&address), sizeof(address)) == SOCKET_ERROR) {
      closesocket(s);
      return INVALID_SOCKET;
    }
    return s;
  }

  // The port comes back in host byte order, so it needs htons again before it goes into another
  // address.
  static unsigned short port_of(SOCKET s) {
    SOCKADDR_IN address{};
    socklen_t size = sizeof(address);
    getsockname(static_cast<int>(s), reinterpret_cast<SOCKADDR *>(&address), &size);
    return ntohs(address.sin_port);
  }
};

TEST_F(winsock, a_receive_time_out_given_in_milliseconds_ends_the_wait) {
  SOCKET s = bound_udp(0);
  ASSERT_NE(s, INVALID_SOCKET);
  const DWORD ms = 40;
  // The value is a plain DWORD of milliseconds, as Winsock defines this option, where host sockets
  // take a timeval.
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), sizeof(ms)), 0);
  char buffer[16];
  SOCKADDR_IN from{};
  int from_length = sizeof(from);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(recvfrom(s, buffer, sizeof(buffer), 0, reinterpret_cast<SOCKADDR *>(&from), &from_length), SOCKET_ERROR);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  // The bound is 5 ms under the 40 ms asked for, so a slightly early timer passes while a call
  // that returns at once fails.
  EXPECT_GE(waited, std::chrono::milliseconds(35));
  EXPECT_LT(waited, std::chrono::seconds(10));  // milliseconds, not seconds (40 s)
  EXPECT_EQ(closesocket(s), 0);
}

TEST_F(winsock, a_datagram_arrives_with_its_sender) {
  SOCKET receiver = bound_udp(0);
  SOCKET sender = bound_udp(0);
  ASSERT_NE(receiver, INVALID_SOCKET);
  ASSERT_NE(sender, INVALID_SOCKET);
  SOCKADDR_IN to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_of(receiver));
  to.sin_addr.s_addr = inet_addr("127.0.0.1");
  // The length is explicit because the payload begins with a zero byte: 2 bytes and the 7 letters
  // make 9.
  ASSERT_EQ(sendto(sender, "\x00\x06timeout", 9, 0, reinterpret_cast<SOCKADDR *>(&to), sizeof(to)), 9);
  char buffer[16];
  SOCKADDR_IN from{};
  // Holds the room in `from` on entry and the length of the sender's address on return.
  int from_length = sizeof(from);
  ASSERT_EQ(recvfrom(receiver, buffer, sizeof(buffer), 0, reinterpret_cast<SOCKADDR *>(&from), &from_length), 9);
  EXPECT_EQ(std::memcmp(buffer, "\x00\x06timeout", 9), 0);
  EXPECT_EQ(from_length, static_cast<int>(sizeof(from)));
  EXPECT_EQ(ntohs(from.sin_port), port_of(sender));
  closesocket(receiver);
  closesocket(sender);
}

TEST_F(winsock, a_port_in_use_and_a_bad_length_give_wsa_codes) {
  SOCKET first = bound_udp(0);
  ASSERT_NE(first, INVALID_SOCKET);
  SOCKET second = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  SOCKADDR_IN address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_of(first));
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  EXPECT_EQ(bind(second, reinterpret_cast<SOCKADDR *>(&address), sizeof(address)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
  // Two bytes cannot hold the DWORD that the option takes.
  const WORD too_short = 5;
  EXPECT_EQ(setsockopt(first, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&too_short), sizeof(too_short)),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  closesocket(first);
  closesocket(second);
}

TEST(winsock_startup, version_one_is_refused_and_cleanup_without_start_up_fails) {
  WSADATA data{};
  // A refused start-up must not count as one, so the cleanup that follows has nothing to undo and
  // fails.
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

}  // namespace
