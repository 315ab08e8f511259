/* The device host's side of compat: where the host publishes the devices it serves, the record
   of that published state, and the request channel to the host. compat's device enumeration
   reads the state; tests, scripts and the host's own command line use the channel. Not platform
   calls.

   Files under <COMPAT_ROOT>/devhost:
     state      the devices present now (text, see format_state), replaced atomically on every
                change and removed when the host stops; it names the host's pid, so a state left
                behind by a host that died counts as no devices.
     host.sock  the request channel (Unix-domain stream socket).

   Request channel: any number of requests per connection, each answered before the next.
     request  = u32 length (little-endian) + verb "\0" target "\0" payload
     response = u32 length (little-endian) + u32 status (0, or a platform error code) + payload
   Verbs served now: "ping", "list" (payload: the state text, then the host's burn-mode devices
   as blocks that parse_state passes over), "plug" and "unplug" (target: a device name or device
   path), "stop", "usb.descriptor" (target: a camera; payload: descriptor
   type, index, language as u8, u8, u16, see usb_descriptor_request; reply: the descriptor),
   "camera.controls" (target: a camera's device path; see compat/camera_controls.h). Later verbs
   address a device by target and carry their own binary payload (device I/O).

   While a camera is plugged in, the host also keeps its device nodes in the device-node store
   (compat/device_nodes.h): the camera's interface node under its USB device node, on a port of a
   hub whose descriptor request compat answers through "usb.descriptor" (compat/usb_hub.h). */
#pragma once
#include <guiddef.h>
#include <minwindef.h>

#ifdef __cplusplus
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace compat::devhost {

std::string folder();       // <root>/devhost
std::string state_path();   // <root>/devhost/state
std::string socket_path();  // <root>/devhost/host.sock
// A new connection to the host's request channel; -1 when no host listens.
int connect_host();

/* One capture format of a camera: a four-character subtype ("MJPG", "YUY2", "NV12", "H264"),
   the picture size and the frame intervals it offers (100 ns units); the first interval is the
   format's default. video_info2 selects the VIDEOINFOHEADER2 format block. */
struct video_format_s {
  std::string subtype;
  int width = 0;
  int height = 0;
  std::vector<int64_t> intervals;
  bool video_info2 = false;
};

/* A node of the camera's kernel-streaming topology, in the order of the signal chain. */
enum class topology_node_e { camera_terminal, processing_unit, extension_unit, selector_unit };

/* A vendor extension unit as its USB descriptor declares it. */
struct extension_unit_s {
  GUID guid{};
  int unit_id = 0;
  int num_controls = 0;
  std::vector<uint8_t> controls;  // bmControls
};

struct camera_s {
  std::string name;
  std::string path;    // device interface path
  std::string serial;  // USB serial number string
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string source_format;  // FFmpeg input format of the picture ("lavfi", or empty for a file)
  std::string source;         // FFmpeg input (a lavfi graph or a media file)
  std::vector<topology_node_e> topology;
  std::vector<extension_unit_s> extension_units;
  std::vector<video_format_s> formats;
  // Which plug of the camera this is: the host gives every plug a new number, so what was bound
  // to the camera before it went away (a capture filter, its controls) does not reach it again.
  uint64_t plug = 0;
};

struct audio_format_s {
  int channels = 0;
  int sample_rate = 0;
  int bits = 0;
};

struct microphone_s {
  std::string name;
  std::string path;  // empty when the device has no interface path
  std::vector<audio_format_s> formats;
};

struct state_s {
  uint64_t generation = 0;
  int64_t host_pid = 0;
  uint64_t host_start = 0;  // the host's start time (compat_process_start_time): a pid is reused
  std::vector<camera_s> cameras;
  std::vector<microphone_s> microphones;
};

/* The state as text, and back. parse_state answers nullopt for text that is not a state. */
std::string format_state(const state_s &state);
std::optional<state_s> parse_state(const std::string &text);

/* Writes the state file atomically (the host). */
bool publish_state(const state_s &state);
/* The devices present now: the published state of a running host; nullopt when no host runs. */
std::optional<state_s> read_state();

/* The interface class of a device interface path: the last "{...}" in it. */
std::optional<GUID> interface_class_of_path(const std::string &path);

struct reply_s {
  uint32_t status = 0;
  std::string payload;
};

/* One request to the host. False when the host cannot be reached or the answer is cut short. */
bool request(const std::string &verb, const std::string &target, const std::string &payload, reply_s &reply,
             int timeout_ms = 5000);

/* Waits until a host answers "ping" under the current root. */
bool wait_ready(int timeout_ms);

/* The "usb.descriptor" verb's payload: descriptor type, index and language (the setup packet's
   wIndex), u8, u8, u16 little-endian. parse_usb_descriptor_request refuses any other size. */
inline constexpr const char *usb_descriptor_verb = "usb.descriptor";
std::string usb_descriptor_request(uint8_t type, uint8_t index, uint16_t language);
bool parse_usb_descriptor_request(const std::string &payload, uint8_t &type, uint8_t &index, uint16_t &language);

/* Frames on a connection, shared with the host. Each is written from its parts in one go and read
   with its payload's bytes going straight into the payload, whose memory is reused; so a large
   payload crosses the channel with one copy on each side. A frame over 64 MiB is refused. */
bool write_request(int fd, const std::string &verb, const std::string &target, const std::string &payload);
bool write_reply(int fd, uint32_t status, const std::string &payload);
/* False when the connection ended or broke; a frame that is not a request leaves well_formed false
   (the stream stays in step). timeout_ms < 0 waits for ever. */
bool read_request(int fd, std::string &verb, std::string &target, std::string &payload, bool &well_formed,
                  int timeout_ms);
bool read_reply(int fd, reply_s &reply, int timeout_ms);

}  // namespace compat::devhost
#endif
