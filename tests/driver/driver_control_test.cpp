// Ruvel's control codes as a program meets them: every call is a DeviceIoControl on the driver's
// interface path, answered by the driver in the device host and the simulated burn-mode device.
#include "burn_session.h"

#include <winerror.h>

#include <sys/mman.h>

#include <cstring>

namespace burn_test {
namespace {

using driver_control = burn_session;

// Fixes the device type and access bits, so that a test varies just the function number and the
// transfer method.
constexpr DWORD code_of(DWORD function, DWORD method) {
  return CTL_CODE(FILE_DEVICE_UNKNOWN, function, method, FILE_ANY_ACCESS);
}

// Reads four bytes as a little-endian number. The step through unsigned char keeps a byte such as
// 0x80 from being sign-extended over the higher bits. The caller must make sure that at + 3 is
// inside the string.
std::uint32_t u32_at(const std::string &bytes, size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

TEST_F(driver_control, descriptors_and_queries_answer_with_the_devices_records) {
  HANDLE device = open(plug());

  std::string descriptor(18, '\0');
  io_s io = ioctl(device, IOCTL_PKG_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor.data(), 18);
  ASSERT_TRUE(io.ok) << io.error;
  EXPECT_EQ(io.returned, 18u);
  // A descriptor opens with its own length and its type: 0x12 is 18 bytes, and 1 is the device
  // type. The IDs checked next are stored low byte first.
  EXPECT_EQ(descriptor.substr(0, 2), std::string("\x12\x01", 2));
  EXPECT_EQ(descriptor.substr(8, 4), std::string("\x1D\x6C\x18\x20", 4));  // VID 6C1D, PID 2018

  // The header first, then wTotalLength bytes.
  std::string header(9, '\0');
  io = ioctl(device, IOCTL_PKG_GET_CONFIGURATION_DESCRIPTOR, nullptr, 0, header.data(), 9);
  ASSERT_TRUE(io.ok);
  ASSERT_EQ(io.returned, 9u);
  // wTotalLength is little-endian at offset 2. The 32 bytes are the 9-byte configuration header, a
  // 9-byte interface descriptor and two 7-byte endpoint descriptors.
  const DWORD total = static_cast<unsigned char>(header[2]) | static_cast<unsigned char>(header[3]) << 8;
  EXPECT_EQ(total, 32u);
  std::string whole(total, '\0');
  io = ioctl(device, IOCTL_PKG_GET_CONFIGURATION_DESCRIPTOR, nullptr, 0, whole.data(), total);
  EXPECT_TRUE(io.ok);
  EXPECT_EQ(io.returned, total);
  EXPECT_EQ(whole[9 + 1], 4);  // the interface descriptor follows the header

  // 0x0409 is the language identifier for US English.
  GET_STRING_DESCRIPTOR_IN string_in{2, 0, 0x0409};
  std::string text(64, '\0');
  io = ioctl(device, IOCTL_PKG_GET_STRING_DESCRIPTOR, &string_in, 4, text.data(), 64);
  ASSERT_TRUE(io.ok) << io.error;
  // A string descriptor also begins with its length and type, here 3. The text follows as
  // UTF-16LE, so text[2] is the low byte of the first character.
  EXPECT_EQ(io.returned, static_cast<unsigned char>(text[0]));
  EXPECT_EQ(text[1], 3);
  EXPECT_EQ(text[2], 'V');

  QUERY_INFO query{};
  query.Query = eQueryInterfaceInfo;
  QUERY_INFO answer{};
  io = ioctl(device, IOCTL_PKG_QUERY_INFO, &query, sizeof query, &answer, sizeof answer);
  ASSERT_TRUE(io.ok) << io.error;
  EXPECT_EQ(io.returned, 0u);  // the record comes back through the buffer, not the count
  EXPECT_EQ(answer.Result, static_cast<ULONG>(QUERY_INFO_DONE));
  EXPECT_EQ(answer.NumberOfPipes, 2u);
  EXPECT_EQ(answer.Class, 0xFF);
  EXPECT_NE(answer.InterfaceHandle, 0u);

  struct pipe_case_s {
    ULONG index;
    UCHAR endpoint;
  };
  // Bit 7 of an endpoint address gives the direction: 0x01 is the OUT pipe and 0x81 the IN pipe.
  // Pipe type 2 is bulk.
  for (const pipe_case_s &pipe : {pipe_case_s{0, 0x01}, pipe_case_s{1, 0x81}}) {
    query.Query = eQueryPipeInfo;
    query.PipeIndex = pipe.index;
    PKG_PIPE_INFO info{};
    io = ioctl(device, IOCTL_PKG_QUERY_INFO, &query, sizeof query, &info, sizeof info);
    ASSERT_TRUE(io.ok) << io.error;
    EXPECT_EQ(info.EndpointAddress, pipe.endpoint);
    EXPECT_EQ(info.PipeType, 2u);
    EXPECT_EQ(info.MaximumTransferSize, 0x100000u);
    EXPECT_EQ(info.MaximumPacketSize, 512);
  }

  // A pipe index equal to the count: refused, nothing in the output.
  query.PipeIndex = 2;
  // The fill byte makes any write by the refused request visible in the comparison below.
  std::string untouched(24, '\x77');
  io = ioctl(device, IOCTL_PKG_QUERY_INFO, &query, sizeof query, untouched.data(), 24);
  EXPECT_FALSE(io.ok);
  EXPECT_EQ(io.error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(untouched, std::string(24, '\x77'));
  EXPECT_NE(driver_log().find("QueryInfo eQueryPipeInfo pipe value out of range error\n"), std::string::npos);

  // Any other query: success, nothing written, nothing returned.
  query.Query = 7;
  std::string output(96, '\x33');
  io = ioctl(device, IOCTL_PKG_QUERY_INFO, &query, sizeof query, output.data(), 96);
  EXPECT_TRUE(io.ok);
  EXPECT_EQ(io.returned, 0u);
  EXPECT_EQ(output, std::string(96, '\x33'));
}

TEST_F(driver_control, every_other_function_number_is_an_invalid_parameter) {
  HANDLE device = open(plug());
  // These 11 of the 49 numbers from 0x800 to 0x830 are skipped, which leaves 38 functions with
  // four methods each, or 152 codes that must be refused.
  const std::vector<DWORD> known = {0x804, 0x805, 0x806, 0x807, 0x808, 0x809, 0x80A, 0x80B, 0x80C, 0x823, 0x824};
  for (DWORD function = 0x800; function <= 0x830; ++function) {
    if (std::find(known.begin(), known.end(), function) != known.end()) continue;
    for (DWORD method : {METHOD_BUFFERED, METHOD_IN_DIRECT, METHOD_OUT_DIRECT, METHOD_NEITHER}) {
      char buffer[16] = {};
      io_s io = ioctl(device, code_of(function, method), buffer, sizeof buffer, buffer, sizeof buffer);
      EXPECT_FALSE(io.ok) << std::hex << code_of(function, method);
      EXPECT_EQ(io.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << std::hex << code_of(function, method);
    }
  }
  // The known functions with another method are other codes as well.
  io_s io = ioctl(device, code_of(0x823, METHOD_BUFFERED), nullptr, 0, nullptr, 0);
  EXPECT_EQ(io.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The three pairs run one after the other on the same handle. Each round therefore has to finish
// its exchange, command, data and status, before the next command block goes out; a status left
// unread would still be waiting when the next round reads its data.
TEST_F(driver_control, the_older_bulk_codes_move_data_as_the_bulk_codes_do) {
  HANDLE device = open(plug());
  struct pair_s {
    DWORD out;
    DWORD in;
  };
  for (const pair_s &codes :
       {pair_s{IOCTL_PKG_BULK_OUT, IOCTL_PKG_BULK_IN}, pair_s{IOCTL_PKG_BULK_OUT_808, IOCTL_PKG_BULK_IN_809},
        pair_s{IOCTL_PKG_BULK_OUT_80A, IOCTL_PKG_BULK_IN_80B}}) {
    // Command 1 asks for 32 bytes, and 0x80 goes with a data phase towards the caller. What
    // follows is a 32-byte read of data and then a 13-byte read of status.
    io_s io = send(device, command_block(1, 32, 0x80), codes.out);
    ASSERT_TRUE(io.ok) << std::hex << codes.out;
    EXPECT_EQ(io.returned, 31u);
    std::string info = receive(device, 32, codes.in, &io);
    ASSERT_TRUE(io.ok) << std::hex << codes.in;
    ASSERT_EQ(info.size(), 32u);
    EXPECT_EQ(info[9], 1);  // loader stage
    std::string status = receive(device, 13, codes.in);
    ASSERT_EQ(status.size(), 13u);
    EXPECT_EQ(u32_at(status, 0), 0u);
    // The last status byte is 0 for a command that worked; the stall test further down gets 1
    // there for a command the device does not support.
    EXPECT_EQ(status[12], 0);
  }
}

TEST_F(driver_control, string_descriptor_requests_need_exactly_four_input_bytes_and_some_output) {
  HANDLE device = open(plug());
  struct case_s {
    DWORD in_size;
    DWORD out_size;
    bool ok;
  };
  // Input sizes 3 and 5 sit on both sides of the required 4, and the third case has the right
  // input but no output. The last case shows that the same request passes once both sizes fit.
  for (const case_s &c : {case_s{3, 16, false}, case_s{5, 16, false}, case_s{4, 0, false}, case_s{4, 16, true}}) {
    char in[5] = {1, 0, 0x09, 0x04, 0};
    // The 4 extra bytes are not reported to the driver, so a write beyond out_size shows up in the
    // comparison of the whole string.
    std::string out(c.out_size + 4, '\x44');
    // Reading the log also empties it, so the exact comparison below sees just the output of this
    // iteration's request.
    driver_log();
    io_s io =
        ioctl(device, IOCTL_PKG_GET_STRING_DESCRIPTOR, in, c.in_size, c.out_size ? out.data() : nullptr, c.out_size);
    EXPECT_EQ(io.ok, c.ok) << c.in_size << "/" << c.out_size;
    if (c.ok) {
      EXPECT_EQ(io.returned, 10u);  // "Velk": 2 + 4 * 2 bytes
      continue;
    }
    EXPECT_EQ(io.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(driver_log(), "USB_IOCTL GET_STRING_DESCRIPTOR_IN invalid \n");
    EXPECT_EQ(out, std::string(c.out_size + 4, '\x44'));
  }
}

TEST_F(driver_control, vendor_requests_send_the_record_byte_or_the_counting_pattern_and_read_back) {
  std::string path = plug();
  HANDLE device = open(path);
  struct case_s {
    USHORT length;
    std::string received;
  };
  for (const case_s &c : {case_s{4, "data=00010203"}, case_s{1, "data=a5"}, case_s{300, ""}}) {
    // The length selects the data sent: one byte takes the record's last field, 0xA5, while 4 and
    // 300 bytes take the counting pattern. The request number 0x1C2 reaches the device as 194,
    // which is its low byte 0xC2, and the value 0x1234 is logged as 4660.
    VENDOR_REQUEST_IN request{0x1C2, 0x1234, 0x0002, c.length, 0, 0xA5};
    io_s io = ioctl(device, IOCTL_PKG_VENDOR_REQUEST, &request, sizeof request, nullptr, 0);
    ASSERT_TRUE(io.ok) << io.error;
    EXPECT_EQ(io.returned, c.length);
  }
  std::string log = verb("burn.vendor", path);
  EXPECT_NE(log.find("request=194 value=4660 index=2 data=00010203\n"), std::string::npos) << log;
  EXPECT_NE(log.find("request=194 value=4660 index=2 data=a5\n"), std::string::npos);
  // 300 bytes: 0, 1, ..., 255, 0, 1, ...
  EXPECT_NE(log.find("fdfeff000102"), std::string::npos);

  // The fifth field, 1, makes this a read, here of 8 bytes. Request and answer share one buffer:
  // byte 0 starts as the request number 1 and must turn into 0, while byte 8, the direction field
  // just behind the 8 bytes read, must keep its 1.
  VENDOR_REQUEST_IN read_request{0x01, 0, 0, 8, 1, 0};
  char answer[10] = {};
  memcpy(answer, &read_request, sizeof read_request);
  io_s io = ioctl(device, IOCTL_PKG_VENDOR_REQUEST, answer, sizeof read_request, answer, sizeof answer);
  ASSERT_TRUE(io.ok);
  EXPECT_EQ(io.returned, 8u);
  EXPECT_EQ(answer[0], 0);  // the information record's first 8 bytes replaced the request
  EXPECT_EQ(answer[8], 1);  // and nothing after them
}

TEST_F(driver_control, short_buffers_are_refused_and_never_written_past) {
  HANDLE device = open(plug());
  struct case_s {
    const char *name;
    DWORD code;
    std::string input;
    DWORD out_size;
    DWORD error;
  };
  QUERY_INFO interface_query{};
  interface_query.Query = eQueryInterfaceInfo;
  QUERY_INFO pipe_query{};
  pipe_query.Query = eQueryPipeInfo;
  auto bytes = [](const void *record, size_t size) { return std::string(static_cast<const char *>(record), size); };
  VENDOR_REQUEST_IN vendor_in{0x10, 0, 0, 8, 1, 0};
  // Too little input gives ERROR_INVALID_PARAMETER, as with 95 of the query's 96 bytes or 9 of the
  // vendor record's 10. Too little output gives ERROR_INSUFFICIENT_BUFFER, even at size 0 for an
  // interface query. The device descriptor request without buffers differs and ends in
  // ERROR_GEN_FAILURE.
  const std::vector<case_s> cases = {
      {"device descriptor into 17 bytes", IOCTL_PKG_GET_DEVICE_DESCRIPTOR, "", 17, ERROR_INSUFFICIENT_BUFFER},
      {"device descriptor into 4 bytes", IOCTL_PKG_GET_DEVICE_DESCRIPTOR, std::string(10, '\0'), 4,
       ERROR_INSUFFICIENT_BUFFER},
      {"device descriptor without buffers", IOCTL_PKG_GET_DEVICE_DESCRIPTOR, "", 0, ERROR_GEN_FAILURE},
      {"query record of 95 bytes", IOCTL_PKG_QUERY_INFO, bytes(&interface_query, 95), 96, ERROR_INVALID_PARAMETER},
      {"interface query into 95 bytes", IOCTL_PKG_QUERY_INFO, bytes(&interface_query, 96), 95,
       ERROR_INSUFFICIENT_BUFFER},
      {"interface query without output", IOCTL_PKG_QUERY_INFO, bytes(&interface_query, 96), 0,
       ERROR_INSUFFICIENT_BUFFER},
      {"pipe query into 23 bytes", IOCTL_PKG_QUERY_INFO, bytes(&pipe_query, 96), 23, ERROR_INSUFFICIENT_BUFFER},
      {"vendor read of 8 into 4 bytes", IOCTL_PKG_VENDOR_REQUEST, bytes(&vendor_in, 10), 4, ERROR_INSUFFICIENT_BUFFER},
      {"vendor record of 9 bytes", IOCTL_PKG_VENDOR_REQUEST, bytes(&vendor_in, 9), 16, ERROR_INVALID_PARAMETER},
  };
  for (const case_s &c : cases) {
    constexpr size_t guard = 64;
    // The driver is told of out_size bytes while the string is 64 longer. Comparing the whole
    // string proves both that the refused request left the buffer alone and that nothing was
    // written behind it.
    std::string out(c.out_size + guard, '\x6B');
    std::string input = c.input;
    // Empty input and output are passed as null pointers, so the zero-size cases reach the driver
    // without a buffer.
    io_s io = ioctl(device, c.code, input.empty() ? nullptr : input.data(), static_cast<DWORD>(input.size()),
                    c.out_size ? out.data() : nullptr, c.out_size);
    EXPECT_FALSE(io.ok) << c.name;
    EXPECT_EQ(io.error, c.error) << c.name;
    EXPECT_EQ(out, std::string(c.out_size + guard, '\x6B')) << c.name;
  }
}

TEST_F(driver_control, bulk_before_the_start_fails_with_interface_null_and_works_after_it) {
  // With start=0 the unit has an interface path that can be opened, but the driver holds no
  // interface for it until the burn.start verb.
  std::string path = plug("held", "start=0");
  HANDLE device = open(path);
  // Drops what plugging and opening logged, because the check below compares the complete log with
  // three messages, in the order of the three requests.
  driver_log();
  io_s io = send(device, command_block(1, 32, 0x80));
  EXPECT_FALSE(io.ok);
  EXPECT_EQ(io.error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  receive(device, 13, IOCTL_PKG_BULK_IN, &io);
  EXPECT_FALSE(io.ok);
  QUERY_INFO query{};
  query.Query = eQueryInterfaceInfo;
  QUERY_INFO answer{};
  EXPECT_FALSE(ioctl(device, IOCTL_PKG_QUERY_INFO, &query, sizeof query, &answer, sizeof answer).ok);
  EXPECT_EQ(driver_log(),
            "UsbSendData interface null error\nRecvData interface null error \nQueryInfo interface null error\n");

  verb("burn.start", path);
  // The handle opened before the start is used again, so the start must take effect for handles
  // that already exist.
  io = send(device, command_block(1, 32, 0x80));
  EXPECT_TRUE(io.ok);
  EXPECT_EQ(io.returned, 31u);
}

TEST_F(driver_control, a_stalled_out_succeeds_with_no_bytes_and_a_short_in_returns_what_came) {
  std::string path = plug();
  HANDLE device = open(path);
  // The stall does not last: the valid block sent further down is taken in full, with no other
  // verb in between. A stalled OUT is reported as a success, so callers have to look at the
  // returned count to notice it.
  verb("burn.fault", path, "stall_out=1");
  io_s io = send(device, command_block(1, 32, 0x80));
  EXPECT_TRUE(io.ok);
  EXPECT_EQ(io.returned, 0u);
  // An unknown block stalls as well.
  io = send(device, std::string(20, '\x01'));
  EXPECT_TRUE(io.ok);
  EXPECT_EQ(io.returned, 0u);

  // A command without a data phase, then a 31-byte read of its 13-byte status.
  io = send(device, command_block(52, 0, 0));
  ASSERT_TRUE(io.ok);
  ASSERT_EQ(io.returned, 31u);
  std::string status = receive(device, 31, IOCTL_PKG_BULK_IN, &io);
  EXPECT_TRUE(io.ok);
  EXPECT_EQ(io.returned, 13u);
  EXPECT_EQ(status[12], 1);  // not supported in the loader stage

  // The short-read switch cuts the next data phase.
  verb("burn.fault", path, "short_read=5");
  send(device, command_block(1, 32, 0x80));
  // receive gives an empty string on failure, so a size of 5 also shows that the shortened read
  // counted as a success.
  EXPECT_EQ(receive(device, 32).size(), 5u);
  EXPECT_EQ(receive(device, 13).size(), 13u);
}

TEST_F(driver_control, bulk_in_into_pages_the_caller_cannot_write_fails_without_touching_them) {
  HANDLE device = open(plug());
  // The data has to be waiting at the device first, so that the read below fails because of its
  // buffer and not for want of data.
  ASSERT_TRUE(send(device, command_block(1, 32, 0x80)).ok);

  const long page = sysconf(_SC_PAGESIZE);
  void *mapping = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  // The fill must come before mprotect, since afterwards this write would fault in the test
  // itself. Protection applies to whole pages, hence the page-sized mapping for a 32-byte read.
  memset(mapping, 0x3C, page);
  ASSERT_EQ(mprotect(mapping, page, PROT_READ), 0);
  driver_log();
  io_s io = ioctl(device, IOCTL_PKG_BULK_IN, nullptr, 0, mapping, 32);
  EXPECT_FALSE(io.ok);
  // The log shows the status 0xc0000005, an access violation, which the caller sees as the Win32
  // error ERROR_NOACCESS.
  EXPECT_EQ(io.error, static_cast<DWORD>(ERROR_NOACCESS));
  // ioctl presets the count to a marker, so 0 here means that the call really set it.
  EXPECT_EQ(io.returned, 0u);
  EXPECT_NE(driver_log().find("RecvData output buffer not writable 0xc0000005\n"), std::string::npos);
  for (long i = 0; i < page; ++i) ASSERT_EQ(static_cast<unsigned char *>(mapping)[i], 0x3C) << i;
  munmap(mapping, page);

  // The device's data is still there for a buffer that can take it.
  std::string info = receive(device, 32);
  ASSERT_EQ(info.size(), 32u);
  EXPECT_EQ(info[9], 1);
}

// The command goes out on one handle, its data is read on the other and its status on the first
// again. The state of an exchange thus belongs to the device and not to a handle.
TEST_F(driver_control, two_handles_work_at_once) {
  std::string path = plug();
  HANDLE first = open(path);
  HANDLE second = open(path);
  ASSERT_TRUE(send(first, command_block(1, 32, 0x80)).ok);
  EXPECT_EQ(receive(second, 32).size(), 32u);
  EXPECT_EQ(receive(first, 13).size(), 13u);
}

}  // namespace
}  // namespace burn_test
