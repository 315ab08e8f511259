#include "devhost/video_verbs.h"

#include <winerror.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace devhost {

namespace {

struct request_s {
  int width = -1;
  int height = -1;
  int fps = 0;
  bool sound = false;
};

request_s parse_request(const std::string &payload) {
  request_s request;
  std::istringstream lines(payload);
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    int value = std::atoi(line.c_str() + eq + 1);
    if (key == "width")
      request.width = value;
    else if (key == "height")
      request.height = value;
    else if (key == "fps")
      request.fps = value;
    else if (key == "sound")
      request.sound = value != 0;
  }
  return request;
}

// Overrides set through "camera.video_source.set", by camera path.
struct overrides_s {
  std::mutex lock;
  std::map<std::string, std::string> by_path;
};

bool is_default_pattern(const compat::devhost::camera_s &camera) {
  return camera.source_format == "lavfi" && camera.source.rfind("testsrc2=size=", 0) == 0;
}

std::string test_pattern(const compat::devhost::camera_s &camera, const request_s &request, bool &sound) {
  int width = 1280, height = 720, fps = 30;
  if (!camera.formats.empty()) {
    const auto &first = camera.formats.front();
    width = first.width;
    height = first.height;
    int64_t interval = first.intervals.empty() ? 0 : first.intervals.front();
    if (interval > 0) fps = static_cast<int>((interval / 2 + 10000000) / interval);
  }
  if (request.width >= 0 && request.height >= 0) {
    width = request.width;
    height = request.height;
  }
  if (request.fps > 0) fps = request.fps;
  char graph[256];
  snprintf(graph, sizeof graph, "testsrc2=size=%dx%d:rate=%d,realtime[out0]", width, height, fps);
  std::string text = graph;
  sound = request.sound;
  if (sound) text += ";sine=frequency=440:sample_rate=48000:samples_per_frame=480,arealtime[out1]";
  return text;
}

}  // namespace

void register_video_verbs(device_host &host) {
  auto overrides = std::make_shared<overrides_s>();

  host.register_verb(
      "camera.video_source",
      [&host, overrides](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
        compat::devhost::camera_s camera;
        uint32_t status = host.find_camera(target, camera);
        if (status != ERROR_SUCCESS) return status;
        request_s request = parse_request(payload);
        std::string override_text;
        {
          std::lock_guard<std::mutex> hold(overrides->lock);
          auto found = overrides->by_path.find(camera.path);
          if (found != overrides->by_path.end()) override_text = found->second;
        }
        if (!override_text.empty()) {
          // "sound_busy" fails only an open that asks for sound; otherwise the scenario's source plays.
          if (override_text.rfind("fault sound_busy", 0) == 0) {
            if (request.sound) {
              reply = "fault busy\n";
              return ERROR_SUCCESS;
            }
          } else {
            reply = override_text;
            if (reply.back() != '\n') reply += '\n';
            return ERROR_SUCCESS;
          }
        }
        if (is_default_pattern(camera)) {
          bool sound = false;
          std::string graph = test_pattern(camera, request, sound);
          reply = "format lavfi\ninput " + graph + "\nsound " + (sound ? "1" : "0") + "\n";
        } else {
          reply = "format " + camera.source_format + "\ninput " + camera.source + "\nsound 1\n";
        }
        return ERROR_SUCCESS;
      });

  host.register_verb(
      "camera.video_source.set",
      [&host, overrides](const std::string &target, const std::string &payload, std::string &) -> uint32_t {
        compat::devhost::camera_s camera;
        uint32_t status = host.find_camera(target, camera);
        if (status != ERROR_SUCCESS) return status;
        std::lock_guard<std::mutex> hold(overrides->lock);
        if (payload.empty())
          overrides->by_path.erase(camera.path);
        else
          overrides->by_path[camera.path] = payload;
        return ERROR_SUCCESS;
      });
}

}  // namespace devhost
