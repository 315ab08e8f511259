// Veilwright: registers or unregisters the virtual camera filter that sits beside this program,
// by calling the filter library's own registration exports. One line of outcome, exit code 0 or 1.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "com_guards.h"

namespace {

enum class mode_e { install, uninstall };

using registration_export = HRESULT(STDAPICALLTYPE *)();

bool equals_ignoring_case(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

void print_usage() {
  std::fputs("用法: Veilwright.exe [/install | /uninstall]\n", stdout);
  std::fputs("  /install    注册虚拟摄像头 DirectShow Filter（默认）\n", stdout);
  std::fputs("  /uninstall  卸载虚拟摄像头 DirectShow Filter\n", stdout);
  std::fflush(stdout);
}

// The filter library beside this program; "Lensveil64.dll" alone when the program's path has no
// folder; empty when the program's path is unknown.
std::string get_filter_dll_path() {
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::string program(path, length);
  size_t slash = program.find_last_of('\\');
  if (slash == std::string::npos) return "Lensveil64.dll";
  return program.substr(0, slash + 1) + "Lensveil64.dll";
}

bool call_filter_export(const std::string &library_path, const char *name) {
  HMODULE library = LoadLibraryA(library_path.c_str());
  if (!library) {
    std::fprintf(stderr, "[Veilwright] 无法加载 Filter DLL, 错误码: %lu\n", static_cast<unsigned long>(GetLastError()));
    return false;
  }
  auto call = reinterpret_cast<registration_export>(GetProcAddress(library, name));
  if (!call) {
    std::fprintf(stderr, "[Veilwright] 无法获取导出函数 %s, 错误码: %lu\n", name,
                 static_cast<unsigned long>(GetLastError()));
    FreeLibrary(library);
    return false;
  }
  HRESULT hr = E_FAIL;
  {
    win_com::com_apartment apartment;
    hr = call();
  }
  FreeLibrary(library);
  if (FAILED(hr)) {
    std::fprintf(stderr, "[Veilwright] %s 调用失败: HRESULT = 0x%08X\n", name, static_cast<unsigned int>(hr));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  mode_e mode = mode_e::install;
  for (int i = 1; i < argc; ++i) {
    const char *argument = argv[i];
    if (equals_ignoring_case(argument, "/install") || equals_ignoring_case(argument, "-install")) {
      mode = mode_e::install;
    } else if (equals_ignoring_case(argument, "/uninstall") || equals_ignoring_case(argument, "-uninstall")) {
      mode = mode_e::uninstall;
    } else if (equals_ignoring_case(argument, "/?") || equals_ignoring_case(argument, "-h")) {
      print_usage();
      return 0;
    }
  }

  const std::string library_path = get_filter_dll_path();
  if (library_path.empty()) {
    std::fputs("[Veilwright] 无法确定辅助程序路径\n", stderr);
    return 1;
  }
  if (GetFileAttributesA(library_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fputs("[Veilwright] Filter DLL 不存在\n", stderr);
    return 1;
  }
  const bool install = mode == mode_e::install;
  if (!call_filter_export(library_path, install ? "DllRegisterServer" : "DllUnregisterServer")) return 1;
  std::printf("[Veilwright] %s 成功\n", install ? "注册" : "卸载");
  return 0;
}
