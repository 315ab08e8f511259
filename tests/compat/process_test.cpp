// Starting programs: what fails before any child runs.
#include <gtest/gtest.h>
#include <windows.h>
#include <compat/compat.h>
#include <compat/processes.h>

#include <fstream>
#include <string>

namespace {

std::string in_root(const std::string &name) { return compat::platform_path(compat_root()) + "\\" + name; }

TEST(create_process, missing_programs_folder_or_bad_arguments_fail) {
  std::ofstream(compat::host_path(in_root("document.txt"))) << "not a program";
  struct {
    std::string application, command_line, directory;
    DWORD error;
  } cases[] = {
      {"", "no-such-program-here.exe", "", ERROR_FILE_NOT_FOUND},
      {"", "no-such-program-here", "", ERROR_FILE_NOT_FOUND},
      {"", "\"" + in_root("missing\\tool.exe") + "\" /x", "", ERROR_PATH_NOT_FOUND},
      {in_root("absent.exe"), "absent.exe", "", ERROR_FILE_NOT_FOUND},
      {"", "taskkill /?", in_root("no-folder"), ERROR_DIRECTORY},
      {in_root("document.txt"), "document.txt", "", ERROR_ACCESS_DENIED},
  };
  for (const auto &c : cases) {
    std::string line = c.command_line;
    PROCESS_INFORMATION info{};
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    SetLastError(0);
    EXPECT_FALSE(CreateProcessA(c.application.empty() ? nullptr : c.application.c_str(), line.data(), nullptr, nullptr,
                                FALSE, 0, nullptr, c.directory.empty() ? nullptr : c.directory.c_str(), &startup,
                                &info))
        << c.command_line;
    EXPECT_EQ(GetLastError(), c.error) << c.command_line;
    EXPECT_EQ(info.hProcess, nullptr);
  }
  PROCESS_INFORMATION info{};
  EXPECT_FALSE(CreateProcessA(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(win_exec, failures_are_the_old_small_codes) {
  EXPECT_EQ(WinExec("no-such-program-here.exe", SW_SHOW), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(WinExec(("\"" + in_root("nowhere\\x.exe") + "\"").c_str(), SW_SHOW),
            static_cast<UINT>(ERROR_PATH_NOT_FOUND));
}

TEST(shell_execute_ex, refuses_what_it_cannot_start) {
  std::ofstream(compat::host_path(in_root("manual.pdf"))) << "%PDF";
  std::string pdf = in_root("manual.pdf");
  struct {
    DWORD size;
    const char *verb;
    const char *file;
    DWORD error;
    INT_PTR inst;
  } cases[] = {{sizeof(SHELLEXECUTEINFOA) - 4, "open", "taskkill", ERROR_INVALID_PARAMETER, 0},
               {sizeof(SHELLEXECUTEINFOA), "print", "taskkill", 1155, SE_ERR_NOASSOC},
               {sizeof(SHELLEXECUTEINFOA), "open", "no-such-program-here.exe", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
               {sizeof(SHELLEXECUTEINFOA), "open", pdf.c_str(), 1155, SE_ERR_NOASSOC},
               {sizeof(SHELLEXECUTEINFOA), "runas", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF}};
  for (const auto &c : cases) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = c.size;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = c.verb;
    info.lpFile = c.file;
    info.nShow = SW_HIDE;
    SetLastError(0);
    EXPECT_FALSE(ShellExecuteExA(&info)) << (c.file ? c.file : "(null)");
    EXPECT_EQ(GetLastError(), c.error) << (c.file ? c.file : "(null)");
    EXPECT_EQ(info.hProcess, nullptr);
    if (c.inst) {
      EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), c.inst);
    }
  }
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", pdf.c_str(), nullptr, nullptr, SW_SHOW)),
            SE_ERR_NOASSOC);
}

TEST(process_handles, calls_on_bad_handles_fail) {
  DWORD code = 0;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (HANDLE bad : {reinterpret_cast<HANDLE>(0x5554), event}) {
    EXPECT_FALSE(GetExitCodeProcess(bad, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(TerminateProcess(bad, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(event);
  EXPECT_EQ(compat_take_exit_code(0x7FFFFFF0u, &code), 0);
}

}  // namespace
