// The host's request channel: a Unix-domain stream socket under the root; every connection is
// served on its own thread, one request after the other (frames as in compat/devhost.h).
#pragma once

#include "devhost/device_host.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devhost {

class request_server {
 public:
  explicit request_server(device_host &host) : host_(host) {}
  ~request_server();
  request_server(const request_server &) = delete;
  request_server &operator=(const request_server &) = delete;

  // Binds the socket (replacing a stale one) and starts accepting.
  bool start(std::string &error);
  // Stops accepting, ends open connections and waits for their threads.
  void stop();

 private:
  struct worker_s {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void accept_loop();
  void serve(int fd);
  // Joins the threads of connections that have ended (the host may run for hours).
  void reap_locked();

  device_host &host_;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<int> connections_;
  std::list<worker_s> workers_;
  bool stopping_ = false;
};

}  // namespace devhost
