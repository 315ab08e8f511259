// The filter library's DllMain: on its load it turns off the notices of the host program's
// threads, which it has no use for. Told the handle of a module that counts its notices, as the
// loader would tell it its own, it leaves that module deaf to threads.
#include "module_state.h"

#include <gtest/gtest.h>
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {

DWORD WINAPI do_nothing(LPVOID) { return 0; }

void run_thread() {
  HANDLE thread = CreateThread(nullptr, 0, do_nothing, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST(dll_main, process_attach_turns_thread_notices_off) {
  HMODULE module = LoadLibraryA("thread_notice_module.dll");
  ASSERT_NE(module, nullptr);
  auto heard = reinterpret_cast<int (*)(DWORD)>(GetProcAddress(module, "notices_heard"));
  ASSERT_NE(heard, nullptr);
  run_thread();
  ASSERT_EQ(heard(DLL_THREAD_ATTACH), 1) << "the module hears of threads until it is told otherwise";

  EXPECT_TRUE(DllMain(module, DLL_PROCESS_ATTACH, nullptr));
  platform::vcam::module_state::set_module(nullptr);
  run_thread();
  EXPECT_EQ(heard(DLL_THREAD_ATTACH), 1);
  EXPECT_EQ(heard(DLL_THREAD_DETACH), 1);
  FreeLibrary(module);
}

}  // namespace
