// The byte form of hosted-driver requests: what the host accepts from any process on the
// machine, and the only names a shared buffer may have.
#include <compat/driver_wire.h>
#include <gtest/gtest.h>

#include <random>

namespace {

using namespace compat::driver_wire;

// A request that decodes as it stands; the tests below spoil one field at a time. The page range
// is 0x40 = 64 bytes long, just the output size, and the shared size of 1 MiB more than covers it.
driver_request_s direct_request() {
  driver_request_s request;
  request.code = 0x222091;
  request.output_size = 64;
  request.input = "in";
  request.direct = true;
  request.address = 0x7f0000001000;
  // Readable but not writable, so that two swapped flags would show after the trip.
  request.pages = {{0x7f0000001000, 0x7f0000001040, true, false}};
  request.shared_name = "/proc/123/fd/7";
  request.shared_size = 1 << 20;
  return request;
}

TEST(driver_wire, requests_and_replies_survive_the_trip) {
  driver_request_s decoded;
  ASSERT_TRUE(decode(encode(direct_request()), decoded));
  EXPECT_EQ(decoded.code, 0x222091u);
  EXPECT_EQ(decoded.output_size, 64u);
  EXPECT_EQ(decoded.input, "in");
  EXPECT_EQ(decoded.address, 0x7f0000001000u);
  ASSERT_EQ(decoded.pages.size(), 1u);
  EXPECT_TRUE(decoded.pages[0].readable);
  EXPECT_FALSE(decoded.pages[0].writable);
  EXPECT_EQ(decoded.shared_name, "/proc/123/fd/7");

  // The status is 0xC0000005 as a signed number: a negative value has to survive too.
  driver_reply_s reply{-1073741819, 0, 4, "abc", 9};
  driver_reply_s back;
  ASSERT_TRUE(decode(encode(reply), back));
  EXPECT_EQ(back.status, -1073741819);
  EXPECT_EQ(back.offset, 4u);
  EXPECT_EQ(back.output, "abc");
  EXPECT_EQ(back.shared_length, 9u);
}

TEST(driver_wire, cut_or_padded_or_random_payloads_are_refused) {
  const std::string whole = encode(direct_request());
  driver_request_s decoded;
  // Every proper prefix is tried, the empty one included. With the extra byte below, this pins
  // decode to payloads of exactly the right length.
  for (size_t size = 0; size < whole.size(); ++size) EXPECT_FALSE(decode(whole.substr(0, size), decoded)) << size;
  EXPECT_FALSE(decode(whole + "x", decoded));
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string noise(random() % 200, '\0');
    for (char &c : noise) c = static_cast<char>(random());
    decode(noise, decoded);  // must come back, whatever it says
    driver_reply_s reply;
    decode(noise, reply);
  }
}

TEST(driver_wire, a_shared_buffer_is_named_only_as_a_memory_file_of_a_process) {
  for (const char *name : {"/proc/1/fd/3", "/proc/4194304/fd/1023"}) EXPECT_TRUE(is_shared_buffer_name(name)) << name;
  // Each name breaks the form /proc/<digits>/fd/<digits> in some way, for instance a word for the
  // process, a way up the tree, a missing number, or a process number of 11 digits.
  for (const char *name : {"/proc/self/fd/3", "/proc/1/fd/../../etc/passwd", "/etc/passwd", "/proc/1/fd/",
                           "/proc//fd/3", "/proc/1/fd/3/", "proc/1/fd/3", "/proc/1/fdx/3", "/proc/12345678901/fd/3"})
    EXPECT_FALSE(is_shared_buffer_name(name)) << name;
  driver_request_s request = direct_request();
  request.shared_name = "/tmp/other";
  driver_request_s decoded;
  EXPECT_FALSE(decode(encode(request), decoded));
  // A shared buffer smaller than the output is refused as well.
  request = direct_request();
  // 32 bytes cannot hold the 64 of output_size; the name is valid again, so the size alone causes
  // the refusal.
  request.shared_size = 32;
  EXPECT_FALSE(decode(encode(request), decoded));
}

TEST(driver_wire, statuses_become_the_platforms_errors) {
  struct case_s {
    std::int32_t status;
    DWORD error;
  };
  // The last row is a status without a meaning of its own here and shows the fallback, 317.
  for (const case_s &c :
       {case_s{0, 0}, case_s{static_cast<std::int32_t>(0xC0000056), 5},
        case_s{static_cast<std::int32_t>(0xC0000023), 122}, case_s{static_cast<std::int32_t>(0xC000000D), 87},
        case_s{static_cast<std::int32_t>(0xC0000005), 998}, case_s{static_cast<std::int32_t>(0xC0000001), 31},
        case_s{static_cast<std::int32_t>(0xC0001234), 317}})
    EXPECT_EQ(error_of_status(c.status), c.error) << std::hex << c.status;
}

}  // namespace
