// devhost.exe: serves the simulated devices of a scenario under COMPAT_ROOT, or, as a command
// line client, asks the running host to plug or unplug a device, list its devices or stop.
//
//   devhost.exe --scenario FILE      serve until "--stop", SIGTERM/SIGINT, the root is removed or
//                                    the process that started it ends
//   devhost.exe --plug NAME          NAME: a device's name or device path; a camera in burn
//   devhost.exe --unplug NAME        mode goes by the camera's: both take its burn-mode device
//                                    off, and a plug brings the camera back (its boot)
//   devhost.exe --list               prints the published state, then the burn-mode devices
//   devhost.exe --wait-ready [MS]    waits until a host answers (default 10000 ms)
//   devhost.exe --stop
// Exit codes: 0 done, 1 failed (reason on stderr), 2 wrong arguments.
#include "devhost/burn_verbs.h"
#include "devhost/device_host.h"
#include "devhost/request_server.h"
#include "devhost/root_watch.h"
#include "devhost/scenario.h"

#include <compat/compat.h>
#include <compat/devhost.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t signalled = 0;

void on_signal(int) { signalled = 1; }

int usage() {
  fprintf(stderr,
          "usage: devhost.exe --scenario FILE | --plug NAME | --unplug NAME | --list | --wait-ready [MS] | --stop\n");
  return 2;
}

int serve(const std::string &file) {
  devhost::scenario_s scenario;
  std::string error;
  if (!devhost::load_scenario(file, scenario, error)) {
    fprintf(stderr, "devhost: %s\n", error.c_str());
    return 1;
  }
  std::string root = compat_root();
  devhost::root_watch watch(root);
  devhost::device_host host(std::move(scenario));
  std::string scenario_text;
  {
    std::ifstream in(file, std::ios::binary);
    scenario_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (!devhost::register_burn_verbs(host, scenario_text, error)) {
    fprintf(stderr, "devhost: %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  // Published before the channel opens: whoever the host answers already finds its devices.
  if (!host.publish()) {
    fprintf(stderr, "devhost: cannot publish the device state under %s\n", root.c_str());
    host.withdraw();
    return 1;
  }
  devhost::request_server server(host);
  if (!server.start(error)) {
    fprintf(stderr, "devhost: %s\n", error.c_str());
    host.withdraw();
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  auto state = host.state();
  fprintf(stderr, "devhost: serving %zu cameras and %zu microphones under %s\n", state.cameras.size(),
          state.microphones.size(), root.c_str());
  // A host serves the process that started it (a test, scripts/run). When that one ends without
  // stopping it, a crash say, nobody else would: the host would live on, holding the output the
  // starter handed it (a test runner waits for that to close).
  const pid_t parent = getppid();
  while (!host.wait_for_stop(100)) {
    if (signalled || watch.gone()) break;
    if (getppid() != parent) {
      fprintf(stderr, "devhost: the process that started it ended\n");
      break;
    }
  }
  server.stop();
  if (!watch.gone()) host.withdraw();
  fprintf(stderr, "devhost: stopped\n");
  return 0;
}

int ask(const std::string &verb, const std::string &target) {
  compat::devhost::reply_s reply;
  if (!compat::devhost::request(verb, target, "", reply)) {
    fprintf(stderr, "devhost: no device host runs under %s\n", compat_root());
    return 1;
  }
  if (reply.status != 0) {
    fprintf(stderr, "devhost: %s %s failed with error %u\n", verb.c_str(), target.c_str(), reply.status);
    return 1;
  }
  fwrite(reply.payload.data(), 1, reply.payload.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  std::string option = argv[1];
  if (option == "--scenario" && argc == 3) {
    // The host plays the machine's own services (the plug-and-play manager writes driver keys
    // under HKEY_LOCAL_MACHINE): it runs with the system's rights, set before any thread starts.
    setenv("COMPAT_ELEVATED", "1", 1);
    return serve(argv[2]);
  }
  if ((option == "--plug" || option == "--unplug") && argc == 3) return ask(option.substr(2), argv[2]);
  if (option == "--list" && argc == 2) return ask("list", "");
  if (option == "--stop" && argc == 2) return ask("stop", "");
  if (option == "--wait-ready" && argc <= 3) {
    int timeout = argc == 3 ? atoi(argv[2]) : 10000;
    if (compat::devhost::wait_ready(timeout)) return 0;
    fprintf(stderr, "devhost: no device host answered under %s\n", compat_root());
    return 1;
  }
  return usage();
}
