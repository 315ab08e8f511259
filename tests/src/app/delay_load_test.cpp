// The delay-load stubs of a program (src/app/delay_load): a library called only through them is not
// loaded when the program starts, is loaded on the first call, and every call reaches it with its
// arguments, results and exceptions as a direct call would, from any number of threads at once.
#include "fixtures/delay_fixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

bool fixture_loaded() {
  void *handle = dlopen("delay_fixture.dll", RTLD_LAZY | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The first test of the program: nothing has called the library yet. (GoogleTest runs the tests
// of a program in the order they are written.)
TEST(delay_load, the_library_is_loaded_by_the_first_call_and_not_before) {
  EXPECT_FALSE(fixture_loaded()) << "loaded when the program started";
  EXPECT_EQ(delay_fixture_ints(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 385);
  EXPECT_TRUE(fixture_loaded());
}

TEST(delay_load, arguments_results_and_exceptions_cross_the_stubs_on_their_first_call_and_after) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first call" : "bound");
    EXPECT_EQ(delay_fixture_ints(-1, 2, -3, 4, -5, 6, -7, 8, -9, 10), 55);
    EXPECT_DOUBLE_EQ(delay_fixture_floats(0.5, 1.5f, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5), 357.5);
    char text[64];
    EXPECT_EQ(delay_fixture_format(text, sizeof text, "%d %.2f %s %.1f", 7, 2.25, "x", -1.5), 13);
    EXPECT_STREQ(text, "7 2.25 x -1.5");
    const delay_triple_s triple = delay_fixture_triple(-3);
    EXPECT_EQ(triple.a, -3);
    EXPECT_EQ(triple.b, 9);
    EXPECT_EQ(triple.c, -27);
    try {
      delay_fixture::fail("thrown in the library");
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error &error) {
      EXPECT_STREQ(error.what(), "thrown in the library");
    }
  }
}

TEST(delay_load, many_threads_making_the_first_call_at_once_all_reach_the_library) {
  constexpr int threads = 8;
  std::atomic<int> ready{0};
  std::vector<long> seen(threads, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < threads; ++i) {
    callers.emplace_back([&, i] {
      ++ready;
      while (ready.load() < threads) {
      }
      seen[i] = delay_fixture_count();
    });
  }
  for (std::thread &caller : callers) caller.join();
  std::vector<bool> counted(threads + 1, false);
  for (long value : seen) {
    ASSERT_GE(value, 1);
    ASSERT_LE(value, threads);
    EXPECT_FALSE(counted[value]) << "two calls counted as " << value;
    counted[value] = true;
  }
  EXPECT_EQ(delay_fixture_count(), threads + 1);
}

}  // namespace
