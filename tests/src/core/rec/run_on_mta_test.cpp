// Codec work that needs the multithreaded COM apartment runs on a thread of its own in it, and the
// caller's apartment stays what it was.
#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "core/rec/run_on_mta.h"

namespace {

TEST(run_on_mta, runs_the_task_on_another_thread_in_the_multithreaded_apartment_and_waits_for_it) {
  const HRESULT caller = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(SUCCEEDED(caller));
  std::thread::id task_thread;
  HRESULT asked_for_sta = S_OK;
  HRESULT asked_for_mta = E_FAIL;
  core::rec::run_on_mta([&] {
    task_thread = std::this_thread::get_id();
    // The thread already is in the multithreaded apartment: asking for it again nests, asking for
    // a single-threaded one is refused.
    asked_for_sta = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    asked_for_mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(asked_for_mta)) CoUninitialize();
  });
  EXPECT_NE(task_thread, std::thread::id());
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_EQ(asked_for_sta, RPC_E_CHANGED_MODE);
  EXPECT_EQ(asked_for_mta, S_FALSE);
  // The caller is still in its single-threaded apartment.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
}

}  // namespace
