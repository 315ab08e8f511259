// The single-instance module across two real processes under one emulated machine.
#include <unirun_if.h>

#include <child_process.h>
#include <compat/compat.h>

#include "../package/module_table.h"

#include <filesystem>
#include <string>

namespace {

constexpr const char *instance_id = "81535068";

// Exit codes of the child: 0 it got the guard, 1 another instance runs, 2 no table.
CHILD_ROLE(unirun_try_once) {
  package_test::module_table<unirun_if> guard{"unirun.dll", UNIRUN_GUID};
  if (!guard.table) return 2;
  HANDLE handle = guard->Only_init("Tarnbolt", args.at(0).c_str());
  if (!handle) return 1;
  guard->Only_uninit(handle);
  return 0;
}

TEST(unirun, a_second_process_is_refused_while_the_first_holds_the_guard_and_runs_after) {
  package_test::module_table<unirun_if> guard{"unirun.dll", UNIRUN_GUID};
  ASSERT_NE(guard.table, nullptr);
  compat_debug_capture(1);
  HANDLE first = guard->Only_init("Tarnbolt", instance_id);
  ASSERT_NE(first, nullptr) << compat::debug_take();

  EXPECT_EQ(test_support::run_child("unirun_try_once", {instance_id}), 1);
  EXPECT_EQ(test_support::run_child("unirun_try_once", {"another-id"}), 0);

  // In this process too, a second guard is refused, with the message.
  compat::debug_take();
  EXPECT_EQ(guard->Only_init("Tarnbolt", instance_id), nullptr);
  EXPECT_NE(compat::debug_take().find("Tarnbolt is already run ! ID = 81535068\n"), std::string::npos);

  EXPECT_EQ(guard->Only_uninit(first), 0);
  // The refused calls kept no handle of their own, so the name is free now.
  EXPECT_EQ(test_support::run_child("unirun_try_once", {instance_id}), 0);
  compat_debug_capture(0);
}

// Takes the guard and ends without releasing it: the end of the process releases it.
CHILD_ROLE(unirun_hold_and_exit) {
  package_test::module_table<unirun_if> guard{"unirun.dll", UNIRUN_GUID};
  if (!guard.table) return 2;
  return guard->Only_init("Tarnbolt", args.at(0).c_str()) ? 0 : 1;
}

TEST(unirun, the_end_of_the_holding_process_frees_the_name) {
  ASSERT_EQ(test_support::run_child("unirun_hold_and_exit", {instance_id}), 0);
  package_test::module_table<unirun_if> guard{"unirun.dll", UNIRUN_GUID};
  ASSERT_NE(guard.table, nullptr);
  HANDLE handle = guard->Only_init("Tarnbolt", instance_id);
  EXPECT_NE(handle, nullptr);
  if (handle) guard->Only_uninit(handle);
}

// The longest identifier the module accepts guards like a short one, across processes too.
TEST(unirun, the_longest_identifier_guards_like_a_short_one) {
  package_test::module_table<unirun_if> guard{"unirun.dll", UNIRUN_GUID};
  ASSERT_NE(guard.table, nullptr);
  compat_debug_capture(1);
  const std::string longest(UNIRUN_MAX_ID, 'x');
  HANDLE first = guard->Only_init("Tarnbolt", longest.c_str());
  ASSERT_NE(first, nullptr) << compat::debug_take();
  EXPECT_EQ(test_support::run_child("unirun_try_once", {longest}), 1);
  EXPECT_EQ(guard->Only_init("Tarnbolt", longest.c_str()), nullptr);
  EXPECT_EQ(guard->Only_uninit(first), 0);
  EXPECT_EQ(test_support::run_child("unirun_try_once", {longest}), 0);
  compat_debug_capture(0);
}

TEST(unirun, an_identifier_too_long_or_missing_creates_nothing) {
  package_test::module_table<unirun_if> guard{"unirun.dll", UNIRUN_GUID};
  ASSERT_NE(guard.table, nullptr);
  compat_debug_capture(1);
  const std::string too_long(257, 'x');
  EXPECT_EQ(guard->Only_init("Tarnbolt", too_long.c_str()), nullptr);
  EXPECT_EQ(guard->Only_init("Tarnbolt", nullptr), nullptr);
  EXPECT_NE(compat::debug_take().find("Err: Only_init "), std::string::npos);
  // The refused names left no object behind.
  const std::filesystem::path objects = std::filesystem::path(compat_root()) / "objects";
  if (std::filesystem::exists(objects)) {
    for (const auto &entry : std::filesystem::directory_iterator(objects)) {
      EXPECT_EQ(entry.path().filename().string().find("xxxxxxxx"), std::string::npos) << entry.path();
    }
  }
  EXPECT_NE(guard->Only_uninit(nullptr), 0);
  compat_debug_capture(0);
}

TEST(unirun, exports_name_the_module_unirun) {
  package_test::loaded_module module("unirun.dll");
  ASSERT_NE(module.handle(), nullptr);
  EXPECT_NE(module.get_if(UNIRUN_GUID), nullptr);
  EXPECT_EQ(module.get_if("720f4e83-2445-410f-b160-8c0a447cde40"), nullptr);
  EXPECT_STREQ(module.proc<const char *()>("GetName")(), "unirun");
  EXPECT_EQ(module.proc<int(const char *)>("QueryIF")(UNIRUN_GUID), 0);
  EXPECT_EQ(module.proc<int()>("GetVer")(), 256);
}

}  // namespace
