// Module loading, the program's own path and the debug-output sink.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>

#include <string>

#include "child_process.h"

namespace {

// Loads small test modules through the Win32 loader calls and checks the handles, error codes,
// load counts and DllMain notices that come back, then checks captured debug text and message
// boxes answered from a file. Modules and their load counts belong to the whole process, so a test
// frees what it loaded; a later one may expect the name to be gone. Paths are compared in the
// platform's form.
std::string program_platform_folder() { return compat::platform_path(test_support::program_folder()); }

// The lookup has to supply a missing extension and ignore case. Each pass frees its module, so the
// next spelling is resolved by a new load and not by one still held.
TEST(modules, load_by_name_from_program_folder_with_and_without_extension) {
  for (const char *name : {"sample_module.dll", "sample_module", "SAMPLE_MODULE.DLL"}) {
    HMODULE module = LoadLibraryExA(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr) << name;
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "sample_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST(modules, load_by_full_platform_path) {
  std::string path = program_platform_folder() + "\\sample_module.dll";
  ASSERT_EQ(path.rfind("Z:\\", 0), 0u);
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  char name[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, name, sizeof name);
  EXPECT_EQ(std::string(name, n), path);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(modules, failures_set_the_platform_error) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA("no_such_module.dll", nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryExA(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HMODULE module = LoadLibraryA("sample_module.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "sample_hidden"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));

  // The address of a local is non-null but no load returned it, so the calls must recognise a
  // foreign handle and refuse it.
  int not_a_module = 0;
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&not_a_module)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&not_a_module), "sample_answer"), nullptr);
}

TEST(modules, loads_are_counted_until_the_last_free) {
  HMODULE first = LoadLibraryA("sample_module.dll");
  HMODULE second = LoadLibraryA("sample_module.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(FreeLibrary(first));
  // GetModuleHandleA adds no reference, so this look leaves one load outstanding and the next free
  // is the last.
  EXPECT_EQ(GetModuleHandleA("sample_module.dll"), first);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(GetModuleHandleA("sample_module.dll"), nullptr);
  EXPECT_FALSE(FreeLibrary(second));
}

TEST(modules, program_path_is_on_drive_z_even_from_inside_a_module) {
  char own[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, own, sizeof own);
  ASSERT_GT(n, 3u);
  EXPECT_EQ(std::string(own).rfind("Z:\\", 0), 0u);
  EXPECT_EQ(std::string(own).find('/'), std::string::npos);
  EXPECT_EQ(std::string(own), program_platform_folder() + "\\compat_unit_tests");

  HMODULE module = LoadLibraryA("sample_module.dll");
  auto from_module = reinterpret_cast<DWORD (*)(char *, DWORD)>(GetProcAddress(module, "sample_module_path"));
  ASSERT_NE(from_module, nullptr);
  char inside[MAX_PATH];
  from_module(inside, sizeof inside);
  EXPECT_STREQ(inside, own);
  FreeLibrary(module);

  // A short buffer gets the cut text, terminated, and the buffer size as result.
  char small[5];
  // Five bytes hold four characters and the NUL: "Z:\" and one more. The result is 5, the buffer
  // size, not the 4 characters copied.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), std::string(own).substr(0, 4));
}

DWORD WINAPI do_nothing(LPVOID) { return 0; }

// Starts a compat thread and waits for its end; its id.
DWORD run_thread() {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, do_nothing, nullptr, 0, &id);
  EXPECT_NE(thread, nullptr);
  // Callers read the notice counts as soon as this returns, so the wait must cover the thread's
  // end notice too; 30000 ms keeps a hang from blocking the run.
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
  return id;
}

// Members are initialised in the order declared, so module must stay first: the other two look up
// their exports in it. There is no destructor; the holder calls FreeLibrary, and the two function
// pointers are dead after the last free.
struct notice_module {
  HMODULE module = LoadLibraryA("thread_notice_module.dll");
  int (*heard)(DWORD) = reinterpret_cast<int (*)(DWORD)>(GetProcAddress(module, "notices_heard"));
  DWORD (*last_thread)() = reinterpret_cast<DWORD (*)()>(GetProcAddress(module, "last_notice_thread"));
};

// DllMain hears of the first load, then of each thread's start and end on that thread, until
// DisableThreadLibraryCalls turns the thread notices off; the last free detaches it.
TEST(modules, dll_main_hears_of_threads_until_thread_library_calls_are_disabled) {
  notice_module loaded;
  ASSERT_NE(loaded.module, nullptr);
  ASSERT_NE(loaded.heard, nullptr);
  EXPECT_EQ(loaded.heard(DLL_PROCESS_ATTACH), 1);

  const DWORD first = run_thread();
  EXPECT_EQ(loaded.heard(DLL_THREAD_ATTACH), 1);
  EXPECT_EQ(loaded.heard(DLL_THREAD_DETACH), 1);
  EXPECT_EQ(loaded.last_thread(), first) << "told on the thread itself";

  ASSERT_TRUE(DisableThreadLibraryCalls(loaded.module));
  // With notices still on, these two threads would bring both counts to 3.
  run_thread();
  run_thread();
  EXPECT_EQ(loaded.heard(DLL_THREAD_ATTACH), 1);
  EXPECT_EQ(loaded.heard(DLL_THREAD_DETACH), 1);

  // A second load is counted, not announced; neither is its free.
  HMODULE again = LoadLibraryA("thread_notice_module.dll");
  EXPECT_EQ(again, loaded.module);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(loaded.heard(DLL_PROCESS_ATTACH), 1);
  EXPECT_EQ(loaded.heard(DLL_PROCESS_DETACH), 0);
  EXPECT_TRUE(FreeLibrary(loaded.module));

  int not_a_module = 0;
  EXPECT_FALSE(DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(&not_a_module)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(modules, a_dll_main_that_refuses_its_load_fails_the_load) {
  SetEnvironmentVariableA("THREAD_NOTICE_REFUSE", "1");
  EXPECT_EQ(LoadLibraryA("thread_notice_module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(GetModuleHandleA("thread_notice_module.dll"), nullptr);
  // A null value deletes the variable. This must come before the next load, which would otherwise
  // be refused too.
  SetEnvironmentVariableA("THREAD_NOTICE_REFUSE", nullptr);
  notice_module loaded;
  ASSERT_NE(loaded.module, nullptr);
  EXPECT_TRUE(FreeLibrary(loaded.module));
}

TEST(debug_output, reaches_the_capture_sink_in_order) {
  compat_debug_capture(1);
  OutputDebugStringA("Err: GetIF 12\n");
  OutputDebugStringW(u"wide \u4e2d\n");
  OutputDebugStringA(nullptr);
  // U+4E2D arrives as the UTF-8 bytes E4 B8 AD, and the null call adds nothing. Taking the text
  // also empties the sink, so the second take finds none.
  EXPECT_EQ(compat::debug_take(), "Err: GetIF 12\nwide \xe4\xb8\xad\n");
  EXPECT_EQ(compat::debug_take(), "");
  compat_debug_capture(0);
  OutputDebugStringA("not captured");
  EXPECT_EQ(compat::debug_take(), "");
}

}  // namespace

namespace {

std::string read_file(const std::string &path) {
  FILE *f = ::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string s;
  char b[256];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  fclose(f);
  return s;
}

TEST(message_box, answers_from_the_answer_file_in_turn_then_the_default_button) {
  std::string root = compat_root();
  FILE *answers = ::fopen((root + "/messagebox.answers").c_str(), "w");
  // One line answers one box: 7 is IDNO and 2 is IDCANCEL. With two lines for four boxes, the last
  // two fall back to their default button, first Yes and then, through MB_DEFBUTTON2, No.
  fputs("7\n2\n", answers);
  fclose(answers);
  EXPECT_EQ(MessageBoxA(nullptr, "Format?", "Burn", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Again", nullptr, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "Default", "Burn", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Second", "Burn", MB_YESNO | MB_DEFBUTTON2), IDNO);
  std::string log = read_file(root + "/messagebox.log");
  // Fields are tab-separated: style, answer, caption, text. Here 4 is MB_YESNO and 7 is IDNO; in
  // the next check 1 is MB_OKCANCEL and the null caption is logged as "Error".
  EXPECT_NE(log.find("\t4\t7\tBurn\tFormat?\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t1\t2\tError\tAgain\n"), std::string::npos) << log;
}

}  // namespace
