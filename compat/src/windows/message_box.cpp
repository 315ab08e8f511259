// Message boxes on a machine with no one at the screen: recorded and answered from files under
// the root, so that a test (or a parent process) decides the answer.
#include "internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int default_answer(UINT type) {
  static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY, IDCANCEL};
  static const int second[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL, IDTRYAGAIN};
  static const int third[] = {IDOK, IDCANCEL, IDIGNORE, IDCANCEL, IDNO, IDCANCEL, IDCONTINUE};
  UINT buttons = type & 0x0F;
  if (buttons > 6) buttons = 0;
  switch (type & 0xF00) {
    case MB_DEFBUTTON2: return second[buttons];
    case MB_DEFBUTTON3: return third[buttons];
    default: return first[buttons];
  }
}

// Takes the first answer line from the answers file, under an exclusive lock (shared by processes).
int next_answer(UINT type) {
  std::string root = compat_root();
  std::string path = root + "/messagebox.answers";
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return default_answer(type);
  flock(fd, LOCK_EX);
  std::string content;
  char buffer[512];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
  int answer = default_answer(type);
  size_t eol = content.find('\n');
  std::string line = content.substr(0, eol);
  if (!line.empty()) {
    answer = atoi(line.c_str());
    std::string rest = eol == std::string::npos ? std::string() : content.substr(eol + 1);
    if (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 && !rest.empty()) {
      if (write(fd, rest.data(), rest.size()) < 0) answer = default_answer(type);
    }
  }
  flock(fd, LOCK_UN);
  close(fd);
  return answer;
}

void record(const std::string &caption, const std::string &text, UINT type, int answer) {
  std::string path = std::string(compat_root()) + "/messagebox.log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  std::ostringstream line;
  line << getpid() << '\t' << type << '\t' << answer << '\t' << caption << '\t';
  for (char c : text) line << (c == '\n' ? ' ' : c);
  line << '\n';
  std::string s = line.str();
  flock(fd, LOCK_EX);
  if (write(fd, s.data(), s.size()) < 0) { /* nothing more to do: the box is still answered */
  }
  flock(fd, LOCK_UN);
  close(fd);
}

}  // namespace

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  int answer = next_answer(type);
  record(caption ? caption : "Error", text ? text : "", type, answer);
  return answer;
}

extern "C" int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::string t = compat::narrow(text), c = caption ? compat::narrow(caption) : std::string("Error");
  return MessageBoxA(owner, t.c_str(), c.c_str(), type);
}
