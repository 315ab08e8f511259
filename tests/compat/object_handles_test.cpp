// The process-wide table of 32-bit object handles.
#include <windows.h>
#include <compat/object_handles.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Registers the addresses of local objects under a kind and checks that the returned number leads
// back to the address only with that kind, and only until it is released. The table is shared by
// the threads and loaded modules of the process, so the tests release what they register, and
// counts are compared with a starting value instead of zero.
constexpr uint32_t kind_usb = 0x55534244;     // "USBD"
constexpr uint32_t kind_serial = 0x55415254;  // "UART"

TEST(object_handles, a_registered_object_resolves_under_its_kind_only) {
  int object = 0;
  uint32_t handle = compat_handle_register(&object, kind_usb);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(compat_handle_resolve(handle, kind_usb), &object);
  EXPECT_EQ(compat_handle_resolve(handle, kind_serial), nullptr);
  EXPECT_EQ(compat_handle_kind(handle), kind_usb);
  EXPECT_EQ(compat_handle_release(handle, kind_serial), nullptr);
  EXPECT_EQ(compat_handle_resolve(handle, kind_usb), &object) << "a release under another kind keeps the entry";
  EXPECT_EQ(compat_handle_release(handle, kind_usb), &object);
}

TEST(object_handles, zero_null_and_released_handles_name_nothing) {
  // Zero doubles as the failure result: a null object gets it, and no lookup may find anything
  // under it.
  EXPECT_EQ(compat_handle_register(nullptr, kind_usb), 0u);
  EXPECT_EQ(compat_handle_resolve(0, kind_usb), nullptr);
  EXPECT_EQ(compat_handle_kind(0), 0u);
  EXPECT_EQ(compat_handle_release(0, kind_usb), nullptr);

  int object = 0;
  uint32_t handle = compat_handle_register(&object, kind_usb);
  ASSERT_EQ(compat_handle_release(handle, kind_usb), &object);
  EXPECT_EQ(compat_handle_resolve(handle, kind_usb), nullptr);
  EXPECT_EQ(compat_handle_kind(handle), 0u);
  EXPECT_EQ(compat_handle_release(handle, kind_usb), nullptr) << "a second release finds nothing";
}

TEST(object_handles, a_released_value_is_never_handed_out_again) {
  int first = 0, second = 0;
  uint32_t old_handle = compat_handle_register(&first, kind_usb);
  compat_handle_release(old_handle, kind_usb);
  uint32_t new_handle = compat_handle_register(&second, kind_usb);
  // If the value were reused, the stale old_handle would resolve to second, an object its holder
  // never registered.
  EXPECT_NE(new_handle, old_handle);
  EXPECT_EQ(compat_handle_resolve(old_handle, kind_usb), nullptr);
  compat_handle_release(new_handle, kind_usb);
}

TEST(object_handles, threads_registering_at_once_get_distinct_handles_and_leave_no_entry) {
  constexpr int threads = 8, per_thread = 2000;
  uint32_t before = compat_handle_count();
  std::vector<std::vector<uint32_t>> seen(threads);
  std::vector<int> objects(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it. Worker t touches only seen[t]
    // and objects[t], and both outer vectors have their full size before the first thread starts,
    // so the test needs no lock of its own.
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        uint32_t handle = compat_handle_register(&objects[t], kind_serial);
        seen[t].push_back(handle);
        // A mismatch is recorded as a 0, which the main thread's check turns into a failure after
        // the join.
        if (compat_handle_resolve(handle, kind_serial) != &objects[t]) seen[t].push_back(0);
        // Odd rounds release at once, even ones stay: 1000 per thread, 8000 in all, the number the
        // count below expects.
        if (i % 2) compat_handle_release(handle, kind_serial);
      }
    });
  }
  for (auto &w : workers) w.join();
  std::set<uint32_t> all;
  for (int t = 0; t < threads; ++t) {
    for (uint32_t handle : seen[t]) {
      ASSERT_NE(handle, 0u) << "a handle was 0 or resolved to another object";
      all.insert(handle);
    }
  }
  // The set drops duplicates, so 16000 entries mean no value was given out twice, released ones
  // included.
  EXPECT_EQ(all.size(), size_t(threads * per_thread));
  EXPECT_EQ(compat_handle_count(), before + threads * per_thread / 2);
  // Index and round number agree because no 0 was inserted, so the even indexes are the handles
  // still registered.
  for (int t = 0; t < threads; ++t)
    for (size_t i = 0; i < seen[t].size(); i += 2)
      EXPECT_EQ(compat_handle_release(seen[t][i], kind_serial), &objects[t]);
  EXPECT_EQ(compat_handle_count(), before);
}

TEST(object_handles, a_program_and_a_module_share_one_table) {
  HMODULE module = LoadLibraryA("handle_module.dll");
  ASSERT_NE(module, nullptr);
  auto module_register =
      reinterpret_cast<uint32_t (*)(void *, uint32_t)>(GetProcAddress(module, "handle_module_register"));
  auto module_resolve =
      reinterpret_cast<void *(*)(uint32_t, uint32_t)>(GetProcAddress(module, "handle_module_resolve"));
  auto module_release =
      reinterpret_cast<void *(*)(uint32_t, uint32_t)>(GetProcAddress(module, "handle_module_release"));
  ASSERT_TRUE(module_register && module_resolve && module_release);

  int in_program = 0, in_module = 0;
  uint32_t program_handle = compat_handle_register(&in_program, kind_usb);
  uint32_t module_handle = module_register(&in_module, kind_serial);
  ASSERT_NE(module_handle, 0u);
  EXPECT_NE(module_handle, program_handle);
  EXPECT_EQ(module_resolve(program_handle, kind_usb), &in_program);
  EXPECT_EQ(compat_handle_resolve(module_handle, kind_serial), &in_module);
  // Each side releases a handle the other registered, which can't work if the module has a table
  // of its own.
  EXPECT_EQ(module_release(program_handle, kind_usb), &in_program);
  EXPECT_EQ(compat_handle_resolve(program_handle, kind_usb), nullptr);
  EXPECT_EQ(compat_handle_release(module_handle, kind_serial), &in_module);
  EXPECT_EQ(module_resolve(module_handle, kind_serial), nullptr);
  FreeLibrary(module);
}

}  // namespace
