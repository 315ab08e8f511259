#include "devhost/request_server.h"

#include <winerror.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace devhost {

request_server::~request_server() { stop(); }

bool request_server::start(std::string &error) {
  std::string folder = compat::devhost::folder();
  mkdir(folder.c_str(), 0700);
  std::string path = compat::devhost::socket_path();
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    error = "socket path too long: " + path;
    return false;
  }
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    error = std::string("socket: ") + strerror(errno);
    return false;
  }
  unlink(path.c_str());
  if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener_, 64) != 0) {
    error = "cannot listen on " + path + ": " + strerror(errno);
    close(listener_);
    listener_ = -1;
    return false;
  }
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

void request_server::stop() {
  if (listener_ < 0) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    // Ends the reading side only: a request being handled (the "stop" that got us here, say)
    // still sends its reply, and the worker then reads the end of the connection.
    for (int fd : connections_) shutdown(fd, SHUT_RD);
  }
  shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  close(listener_);
  listener_ = -1;
  unlink(compat::devhost::socket_path().c_str());
  std::list<worker_s> workers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    workers.swap(workers_);
  }
  for (worker_s &worker : workers) worker.thread.join();
}

void request_server::reap_locked() {
  for (auto worker = workers_.begin(); worker != workers_.end();) {
    if (worker->done.load()) {
      worker->thread.join();
      worker = workers_.erase(worker);
    } else {
      ++worker;
    }
  }
}

void request_server::accept_loop() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) {
      close(fd);
      return;
    }
    reap_locked();
    connections_.push_back(fd);
    worker_s &worker = workers_.emplace_back();
    worker.thread = std::thread([this, fd, &worker] {
      serve(fd);
      worker.done.store(true);
    });
  }
}

void request_server::serve(int fd) {
  std::string verb, target, payload;
  bool well_formed = false;
  while (compat::devhost::read_request(fd, verb, target, payload, well_formed, -1)) {
    compat::devhost::reply_s reply;
    if (well_formed)
      reply = host_.handle(verb, target, payload);
    else
      reply.status = ERROR_INVALID_PARAMETER;  // not a request frame
    if (!compat::devhost::write_reply(fd, reply.status, reply.payload)) break;
  }
  std::lock_guard<std::mutex> guard(lock_);
  connections_.erase(std::remove(connections_.begin(), connections_.end(), fd), connections_.end());
  close(fd);
}

}  // namespace devhost
