#include "tool_process.h"

#include <compat/compat.h>
#include <compat/devhost.h>
#include <compat/processes.h>
#include <engine_items.h>
#include <engine_library.h>
#include <pkgtool_lib.h>
#include <tagged_program.h>

#include "burndev/program_tag.h"
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char **environ;

namespace tarnwick_test {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t xfer_len = 0x40;
constexpr uint32_t cfg_addr = 0x80000000;
constexpr uint32_t fin_addr = 0x80001000;
constexpr uint32_t fin_magic = 0x504F4C46;
constexpr uint32_t init_entry = 0x80100000;
constexpr uint32_t main_entry = 0x80200000;

std::string running_log_path;

std::map<HWND, host_window *> &hosts() {
  static std::map<HWND, host_window *> all;
  return all;
}

LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == 0x0C04) {
    auto found = hosts().find(hwnd);
    if (found != hosts().end() && wparam == 0) found->second->posts.push_back(lparam);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

bool install_tool(const std::string &folder, std::string &error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path bin = test_support::program_folder();
  fs::copy_file(bin / tool_name, fs::path(folder) / tool_name, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    error = "cannot copy the tool: " + ec.message();
    return false;
  }
  for (const auto &entry : fs::directory_iterator(bin)) {
    const std::string name = entry.path().filename().string();
    const bool library = name.size() > 4 && (name.ends_with(".dll") || name.find(".so") != std::string::npos);
    if (!library || name == "dorvat.dll") continue;
    fs::create_symlink(entry.path(), fs::path(folder) / name, ec);
    if (ec) {
      error = "cannot link " + name + ": " + ec.message();
      return false;
    }
  }
  return true;
}

const partition_s burn_partitions[3] = {
    {"kernel", 16384, 8192, true}, {"rootfs", 24576, 16384, true}, {"cache", 49152, 4096, false}};

std::vector<uint8_t> partition_image(const std::string &name) {
  std::vector<uint8_t> out(name == "kernel" ? 300001 : 1 << 20);
  uint32_t x = name == "kernel" ? 0x1234567u : 0x89ABCDEu;
  for (auto &b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(name == "kernel" ? x >> 16 : (&b - out.data()) / 4096);
  }
  return out;
}

namespace {

constexpr uint32_t pot_addr = 0x80002000, pot_magic = 0x504F5446;
constexpr uint32_t capacity_sectors = (256u << 20) / 512;
constexpr uint8_t mmc = 3;

// A device program's report in the main stage's run flag: finished, storage type and capacity.
std::string report_tag(uint32_t type, uint32_t capacity) {
  burndev::program_tag_s tag;
  tag.at = pot_addr;
  tag.data.assign(32, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) tag.data[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, pot_magic);
  tag.data[4] = 1;
  tag.data[6] = 1;
  put(8, type);
  put(12, capacity);
  return burndev::program_tag_text(tag);
}

void add_main_items(pkgtool::package_spec &package, std::string &error) {
  pkgtool::imbr_table table;
  constexpr uint32_t listed = 1, image = 2, raw_kind = 1 << 2;
  for (const partition_s &p : burn_partitions)
    table.parts.push_back({p.name, listed | raw_kind | (p.with_image ? image : 0), p.start, p.length});
  pkgtool::package_spec inner;
  inner.items = {pkgtool::imbr_item("imbr_mmc", table)};
  pkgtool::item_spec tailgon;
  if (!pkgtool::tailgon_item(inner, tailgon, &error)) return;
  package.items.push_back(tailgon);
  package.items.push_back(pkgtool::data_item("prevoke_item", std::vector<uint8_t>(5000, 0x3C)));
  package.items.push_back(pkgtool::data_item("kernel", partition_image("kernel")));
  pkgtool::item_spec rootfs = pkgtool::data_item("rootfs", partition_image("rootfs"));
  rootfs.gzip = true;
  package.items.push_back(rootfs);
  package.items.push_back(pkgtool::tagged_program_item("stor_type_item", 0x81000000, report_tag(mmc, capacity_sectors)));
  package.items.push_back(pkgtool::tagged_program_item("mmc_fmt_item", 0x81100000, report_tag(mmc, capacity_sectors)));
  package.items.push_back(pkgtool::tagged_program_item("pod_mmc_item", 0x81200000, "VELKSIM option name=pod_mmc"));
  package.items.push_back(pkgtool::tagged_program_item("pod_efuse_item", 0x81300000, "VELKSIM option name=efuse"));
  package.items.push_back(pkgtool::tagged_program_item("pot_reset_item", 0x81400000, "VELKSIM option name=reset"));
  package.items.push_back(pkgtool::tagged_program_item("power_off_item", 0x81500000, "VELKSIM option name=power_off"));
  package.items.push_back(pkgtool::update_cfg_item({{"kernel", 1}}));
}

}  // namespace

bool write_package(const std::string &path, const package_s &spec, std::string &error) {
  pkgtool::key_values keys = {{"pol_xfer_len", xfer_len},  {"cfg_addr", cfg_addr},          {"pol_fin_addr", fin_addr},
                              {"pol_fin_magic", fin_magic}, {"pom_xfer_len", 0x10000},       {"pot_para_addr", pot_addr},
                              {"pot_para_magic", pot_magic}, {"pod_dwn_addr", 0x80300000},   {"imbr_dwn_addr", 0x80400000},
                              {"misc_cfg_val", 0}};
  pkgtool::package_spec package;
  package.items.push_back(pkgtool::plug_cfg_item(keys));
  std::vector<uint32_t> dram(32), cpu(4);
  for (uint32_t i = 0; i < 32; ++i) dram[i] = 0xD0000000 + i;
  for (uint32_t i = 0; i < 4; ++i) cpu[i] = 0xC0000000 + i;
  // The boot stages and the GPT on MMC storage (the "SYS" group), in sectors.
  std::vector<uint32_t> sys(40, 0);
  const uint32_t group[] = {0, 32, 64, 1024, 2, 4096, 2048, 2};
  for (int i = 0; i < 8; ++i) sys[20 + i] = group[i];
  // OPT: a full burn (p0), reset at the end (p1), verified (p2); no DRAM set-up program (p5).
  package.items.push_back(pkgtool::param_cfg_item(
      {{"OPT", {1, 1, 2, 0, 0, 0, 0, 0}}, {"SYS", sys}, {"DRAM", dram}, {"CPU", cpu}}));
  if (spec.main_items) {
    add_main_items(package, error);
    if (!error.empty()) return false;
  }

  burndev::program_tag_s init;
  init.at = fin_addr;
  init.data = burndev::run_flag_bytes(fin_magic);
  init.delay_ms = spec.init_delay_ms;
  init.has_arg = true, init.arg = 0;
  package.items.push_back(pkgtool::tagged_program_item("pom_init_item", init_entry, burndev::program_tag_text(init)));
  burndev::program_tag_s main;
  main.behaviour = burndev::program_tag_s::behaviour_e::start_main;
  main.has_arg = true, main.arg = 1;
  package.items.push_back(pkgtool::tagged_program_item("pom_main_item", main_entry, burndev::program_tag_text(main)));

  if (spec.with_engine) {
    pkgtool::item_spec engine;
    if (spec.engine_corrupt) {
      engine = pkgtool::engine_item(pkgtool::bytes(4096, 0x5A));
    } else if (!pkgtool::engine_item_from_file((fs::path(test_support::program_folder()) / "dorvat.dll").string(),
                                               engine, &error)) {
      return false;
    }
    package.items.push_back(std::move(engine));
  }
  return pkgtool::make_package_file(package, path, "", &error);
}

host_window::host_window(const char *title) {
  static const ATOM window_class = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = host_procedure;
    wc.lpszClassName = "tarnwick_process_test_host";
    return RegisterClassA(&wc);
  }();
  (void)window_class;
  hwnd = CreateWindowExA(0, "tarnwick_process_test_host", title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  hosts()[hwnd] = this;
}

host_window::~host_window() {
  hosts().erase(hwnd);
  DestroyWindow(hwnd);
}

void host_window::pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

run_result_s run_tool(const std::string &program, const std::vector<std::string> &args, host_window *host,
                      const std::function<void()> &tick, int timeout_ms) {
  run_result_s result;
  const std::string log_path = std::string(compat_root()) + "/tool_" + std::to_string(getpid()) + "_" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".log";
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char **e = environ; *e; ++e)
    if (std::string(*e).rfind("COMPAT_DEBUG_QUIET=", 0) != 0 && std::string(*e).rfind("GTEST_", 0) != 0)
      env_text.emplace_back(*e);
  env_text.emplace_back("COMPAT_EXIT_REPORT=1");  // the full 32-bit exit code, past the host's 8 bits
  std::vector<char *> envp;
  for (auto &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  running_log_path = log_path;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    if (host) host->pump();
    if (tick) tick();
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    // Nothing to order here: the loop only notices the tool's end and the host's posts.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (host) host->pump();
  running_log_path.clear();
  DWORD code = 0;
  if (!result.timed_out && compat_take_exit_code(static_cast<DWORD>(pid), &code))
    result.exit_code = static_cast<int>(code);
  else if (!result.timed_out && WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  std::ifstream in(log_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  result.log = text.str();
  return result;
}

std::string current_log() {
  if (running_log_path.empty()) return "";
  std::ifstream in(running_log_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string verb(const std::string &name, const std::string &target, const std::string &payload) {
  compat::devhost::reply_s reply;
  if (!compat::devhost::request(name, target, payload, reply) || reply.status != 0) return "";
  return reply.payload;
}

}  // namespace tarnwick_test
