// A stand-in for the burning tool in the runner's tests: started with the tool's command line
// (host window title, device, package), it reads what to do from the "package", one command a
// line, in order:
//   post N        posts the progress message with step N to the host window (found by its title)
//   exit N        ends with exit code N (32-bit)
//   crash         ends by a segmentation fault
//   args PATH     writes its program path and arguments to PATH, one a line
//   wait PATH     waits until the file PATH exists (the test's gate is open)
//   hang          waits until it is killed
#include <windows.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr UINT progress_message = 0x0C04;

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 1000;
  std::ifstream script(argv[3]);
  if (!script) return 1001;
  HWND host = FindWindowA(nullptr, argv[1]);
  for (std::string command; script >> command;) {
    if (command == "post") {
      long long step = 0;
      script >> step;
      if (host) PostMessageA(host, progress_message, 0, static_cast<LPARAM>(step));
    } else if (command == "exit") {
      unsigned long code = 0;
      script >> code;
      exit(static_cast<int>(code));
    } else if (command == "crash") {
      raise(SIGSEGV);
    } else if (command == "args") {
      std::string path;
      script >> path;
      std::ofstream out(path);
      for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    } else if (command == "wait") {
      std::string path;
      script >> path;
      // The gate opens when the test makes the file, before or after the tool gets here.
      while (access(path.c_str(), F_OK) != 0) usleep(10000);
    } else if (command == "hang") {
      for (;;) pause();
    } else {
      fprintf(stderr, "fake_burn_tool: unknown command %s\n", command.c_str());
      return 1;
    }
  }
  return 0;
}
