// Starting programs: CreateProcess and WinExec. A child is started with an argument vector (no
// shell); a thread of ours waits for it, so that no zombie is left and its exit code is known
// the moment it ends.
#include "kernel/handles.h"
#include "kernel/process_spawn.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

// Starts host programs for the platform's process calls and keeps track of how they end.
// CreateProcessA, CreateProcessW and WinExec go through create_process, which splits the command
// line, finds the file and calls spawn_process. That starts the child, wraps its pid in a
// process_object and hands the object to a detached thread, which reaps the child and stores its
// exit code. GetExitCodeProcess and TerminateProcess work on the same object, and wait_lock()
// guards its end state between them and that thread.
extern char **environ;

namespace {

class process_object : public compat::kernel_object {
 public:
  process_object(pid_t pid, std::string root)
      : kernel_object(compat::object_kind::process), pid(pid), root(std::move(root)) {}
  bool waitable() const override { return true; }
  // Takes nothing on success: ended never goes back to false, so later waits on the process
  // succeed too.
  compat::acquire_result acquire() override {
    return ended ? compat::acquire_result::signalled : compat::acquire_result::busy;
  }
  const pid_t pid;
  const std::string root;
  // Guarded by wait_lock().
  bool ended = false;
  // Stays STILL_ACTIVE until wait_for_end stores the real code, so GetExitCodeProcess succeeds on
  // a running child as well.
  DWORD exit_code = STILL_ACTIVE;
  bool terminated = false;
  DWORD terminate_code = 0;
};

void wait_for_end(std::shared_ptr<process_object> process) {
  // Wait for the end without reaping, then reap under the wait lock: TerminateProcess, which
  // takes the same lock, never signals a pid that was already given back to the system.
  siginfo_t info{};
  // Blocks without the lock, so other waits can go on while the child runs. The waitpid below then
  // finds the child already ended and holds the lock only briefly.
  while (waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> guard(compat::wait_lock());
    int status = 0;
    while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    DWORD reported = 0;
    // The signal is checked too, because the child may have ended by itself just before the kill
    // reached it; then its own code counts, not terminate_code.
    if (process->terminated && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      process->exit_code = process->terminate_code;
    } else if (compat::take_exit_report(process->root, process->pid, reported)) {
      // The report keeps all 32 bits: a child that ends with 1000 gives 1000 here, where
      // WEXITSTATUS would give 232.
      process->exit_code = reported;
    } else if (WIFEXITED(status)) {
      process->exit_code = static_cast<DWORD>(WEXITSTATUS(status));
    } else {
      // A crash by signal reads as the platform's access violation.
      process->exit_code = STATUS_ACCESS_VIOLATION;
    }
    process->ended = true;
  }
  // Called with the lock released and ended set, so a waiter that looks again sees the end.
  compat::notify_waiters();
}

bool is_file(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file in folder, ignoring letter case as the platform's file system does; "" when absent.
std::string find_in_folder(const std::string &folder, const std::string &name) {
  std::string exact = folder + "/" + name;
  // The name as written wins when several files differ only in case; the scan below takes the
  // first match in directory order.
  if (is_file(exact)) return exact;
  std::string found;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, name.c_str()) == 0 && is_file(folder + "/" + entry->d_name)) {
        found = folder + "/" + entry->d_name;
        break;
      }
    }
    closedir(dir);
  }
  return found;
}

std::string compat_folder() {
  Dl_info info{};
  // dladdr tells which binary holds find_program, so the result is the folder of the library or
  // program this code is linked into, with symbolic links resolved.
  if (dladdr(reinterpret_cast<void *>(&compat::find_program), &info) && info.dli_fname) {
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return compat::host_dirname(resolved);
  }
  return {};
}

std::string current_folder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

DWORD spawn_error(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

std::vector<std::string> child_environment(compat::elevation elevated) {
  std::vector<std::string> out;
  for (char **entry = environ; entry && *entry; ++entry) {
    // For elevate and drop the caller's mark is left out, so the child gets one fresh entry or
    // none; inherit passes it on unchanged.
    if (elevated != compat::elevation::inherit && strncmp(*entry, "COMPAT_ELEVATED=", 16) == 0) continue;
    out.emplace_back(*entry);
  }
  if (elevated == compat::elevation::elevate) out.emplace_back("COMPAT_ELEVATED=1");
  // Asks a compat child (and what it starts) to leave its full exit code for us.
  if (!getenv("COMPAT_EXIT_REPORT")) out.emplace_back("COMPAT_EXIT_REPORT=1");
  return out;
}

// The pointers lead into texts, which must stay alive and unchanged until posix_spawn returns. The
// closing null ends the vector.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (auto &text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

BOOL create_process(const char *application, const char *command_line, DWORD flags, LPVOID environment,
                    const char *directory, LPPROCESS_INFORMATION info) {
  if ((!application && !command_line) || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Refused rather than ignored: spawn_process lets the child run at once, with an environment
  // built from this process's own.
  if ((flags & CREATE_SUSPENDED) || environment) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  compat::spawn_request request;
  if (command_line) request.argv = compat::split_command_line(command_line, true);
  if (request.argv.empty()) {
    if (!application) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    request.argv.emplace_back(application);
  }
  DWORD error = ERROR_SUCCESS;
  // application only chooses the file. argv[0] remains the first word of the command line, so the
  // two may differ.
  request.program = compat::find_program(application ? application : request.argv[0], error);
  if (request.program.empty()) {
    SetLastError(error);
    return FALSE;
  }
  if (directory && *directory) request.directory = compat::host_path(directory);
  DWORD pid = 0;
  if (!compat::spawn_process(request, &info->hProcess, &info->hThread, &pid)) return FALSE;
  info->dwProcessId = pid;
  info->dwThreadId = pid;  // the host's main thread id is the process id
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

namespace compat {

std::vector<std::string> split_command_line(const std::string &line, bool program_first) {
  std::vector<std::string> out;
  size_t i = 0, n = line.size();
  auto blank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t'; };
  while (i < n && blank(i)) ++i;
  if (program_first && i < n) {
    std::string program;
    if (line[i] == '"') {
      ++i;
      while (i < n && line[i] != '"') program += line[i++];
      // Text right after the closing quote still belongs to the name: "C:\a b"x y gives C:\a bx,
      // then y.
      if (i < n) ++i;
    }
    while (i < n && !blank(i)) program += line[i++];
    out.push_back(program);
  }
  for (;;) {
    while (i < n && blank(i)) ++i;
    // Trailing blanks add no word, but a pair of quotes standing alone does: it enters the loop
    // below and leaves word empty.
    if (i >= n) break;
    std::string word;
    bool quoted = false;
    // Blanks end a word only outside quotes, so an unclosed quote takes in the rest of the line.
    while (i < n && (quoted || !blank(i))) {
      char c = line[i];
      if (c == '\\') {
        size_t count = 0;
        while (i < n && line[i] == '\\') ++count, ++i;
        // Before a quote, each pair of backslashes becomes one, and an odd one left over makes the
        // quote literal. Three and a quote give one backslash and a quote character; two and a
        // quote give one backslash and leave the quote for the next pass.
        if (i < n && line[i] == '"') {
          word.append(count / 2, '\\');
          if (count % 2) {
            word += '"';
            ++i;
          }
        } else {
          // With no quote behind them backslashes are plain text, so C:\dir comes through
          // unchanged.
          word.append(count, '\\');
        }
      } else if (c == '"') {
        // Inside quotes a doubled quote is one quote character and the quoting goes on: "a""b"
        // gives a"b.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          word += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word += c;
        ++i;
      }
    }
    out.push_back(word);
  }
  return out;
}

std::string find_program(const std::string &name, DWORD &error) {
  // Set in advance and not cleared on success, so callers must test the returned path, not error.
  error = ERROR_FILE_NOT_FOUND;
  if (name.empty()) return {};
  std::string host = compat::host_path(name);
  if (host.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return {};
  }
  std::vector<std::string> names{base_name(host)};
  // A dot anywhere in the name stops the addition: tool is tried as tool and then tool.exe in one
  // folder before the next folder is searched, but my.tool only as written.
  if (names[0].find('.') == std::string::npos) names.push_back(names[0] + ".exe");
  // A drive letter alone counts as a folder, so C:tool is not searched for in the three folders
  // below.
  bool has_folder = name.find_first_of("\\/") != std::string::npos || (name.size() > 1 && name[1] == ':');
  std::vector<std::string> folders;
  if (has_folder) {
    folders.push_back(compat::host_dirname(host));
    if (!is_folder(folders[0])) {
      error = ERROR_PATH_NOT_FOUND;
      return {};
    }
  } else {
    folders = {compat::host_dirname(compat::executable_path()), current_folder(), compat_folder()};
  }
  for (const auto &folder : folders) {
    // An unknown folder is "", and joining it with the name would search the host's root
    // directory.
    if (folder.empty()) continue;
    for (const auto &candidate : names) {
      std::string found = find_in_folder(folder, candidate);
      if (!found.empty()) return found;
    }
  }
  return {};
}

bool spawn_process(const spawn_request &request, HANDLE *process, HANDLE *thread, DWORD *pid_out) {
  // Checked before the spawn so that a missing folder is reported as ERROR_DIRECTORY and not
  // mistaken for a missing program.
  if (!request.directory.empty() && !is_folder(request.directory)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  // Kept in the process_object, so the waiting thread looks for the exit report under this root
  // even if COMPAT_ROOT changes while the child runs.
  std::string root = compat_root();
  std::vector<std::string> argv_text = request.argv, env_text = child_environment(request.elevated);
  std::vector<char *> argv = pointers(argv_text), envp = pointers(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!request.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Blocked and ignored signals survive an exec. Without the empty mask and these defaults a child
  // could start deaf to SIGTERM only because the calling thread had blocked it.
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // The error comes back as the return value, not through errno, and pid is meaningful only when
  // that is 0.
  int err = posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err != 0) {
    SetLastError(spawn_error(err));
    return false;
  }
  auto object = std::make_shared<process_object>(pid, root);
  // The thread holds its own reference, so the object lives until the child is reaped, even when
  // the caller closes its handles first.
  std::thread(wait_for_end, object).detach();
  *process = insert_handle(object);
  // The same object again: a wait on the thread handle ends with the whole process, and each
  // handle has to be closed on its own.
  if (thread) *thread = insert_handle(object);
  if (pid_out) *pid_out = static_cast<DWORD>(pid);
  return true;
}

}  // namespace compat

extern "C" BOOL WINAPI CreateProcessA(LPCSTR application, LPSTR command_line, LPSECURITY_ATTRIBUTES,
                                      LPSECURITY_ATTRIBUTES, BOOL, DWORD flags, LPVOID environment,
                                      LPCSTR current_directory, LPSTARTUPINFOA, LPPROCESS_INFORMATION info) {
  return create_process(application, command_line, flags, environment, current_directory, info);
}

extern "C" BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                                      LPSECURITY_ATTRIBUTES, BOOL, DWORD flags, LPVOID environment,
                                      LPCWSTR current_directory, LPSTARTUPINFOW, LPPROCESS_INFORMATION info) {
  std::string app = compat::narrow(application), line = compat::narrow(command_line),
              folder = compat::narrow(current_directory);
  // The caller's pointers are tested, not the strings, so that null stays null: a null application
  // means the command line names the program, while an empty one fails in find_program.
  return create_process(application ? app.c_str() : nullptr, command_line ? line.c_str() : nullptr, flags, environment,
                        current_directory ? folder.c_str() : nullptr, info);
}

extern "C" UINT WINAPI WinExec(LPCSTR command_line, UINT) {
  PROCESS_INFORMATION info{};
  if (!command_line || !*command_line) return ERROR_FILE_NOT_FOUND;
  if (!create_process(nullptr, command_line, 0, nullptr, nullptr, &info)) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
      case ERROR_PATH_NOT_FOUND: return ERROR_PATH_NOT_FOUND;
      case ERROR_BAD_EXE_FORMAT: return ERROR_BAD_FORMAT;
      default: return 0;
    }
  }
  // Closing both handles does not end the child; wait_for_end still reaps it.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // WinExec reports success by a value above 31.
  return 33;
}

extern "C" BOOL WINAPI GetExitCodeProcess(HANDLE handle, LPDWORD code) {
  auto process = compat::lookup_handle_as<process_object>(handle, compat::object_kind::process);
  if (!process) return FALSE;
  if (!code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(compat::wait_lock());
  *code = process->exit_code;
  return TRUE;
}

extern "C" BOOL WINAPI TerminateProcess(HANDLE handle, UINT code) {
  auto process = compat::lookup_handle_as<process_object>(handle, compat::object_kind::process);
  if (!process) return FALSE;
  std::lock_guard<std::mutex> guard(compat::wait_lock());
  // Once the child is reaped its pid may belong to another process, so no signal is sent.
  if (process->ended) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only a request at this point: the call returns without waiting, and wait_for_end turns
  // terminate_code into the exit code once it sees the death by SIGKILL.
  process->terminated = true;
  process->terminate_code = code;
  // Not yet reaped (that happens under wait_lock together with the end), so the pid is still
  // this child's.
  kill(process->pid, SIGKILL);
  return TRUE;
}
