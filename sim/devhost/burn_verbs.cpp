/*
 * Registers the device host's burn-mode verbs and plugs the burn devices that the scenario text
 * lists. The handlers share one burn_side_s through a captured shared pointer; it finds units by
 * name, so plugging a name again meets the state left before. The driver verbs carry open, ioctl
 * and close calls into the simulated kernel, while the "burn." verbs plug, disturb, time and
 * inspect the devices. A bulk-in ioctl may also send a camera that has finished its reset back to
 * normal mode, and the host's burn-mode hooks cover the opposite way.
 */
#include "devhost/burn_verbs.h"

#include "burndev/burn_host.h"
#include "devhost/json_fields.h"

#include <cJSON.h>
#include <compat/driver_store.h>
#include <compat/driver_wire.h>
#include <ruvel_ioctl.h>
#include <windows.h>
#include <winerror.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace devhost {

namespace {

// A caller's memory file that carries its direct buffers, mapped here.
struct shared_buffer_s {
  // Null until mapped; size must be the length given to mmap, since the destructor unmaps exactly
  // that much.
  char *view = nullptr;
  size_t size = 0;
  ~shared_buffer_s() {
    if (view) munmap(view, size);
  }
};

// The devices' clock: the host's tick count (a test in the host's process may switch compat's
// clock to virtual time), until a test sets it ("burn.clock") to follow its own.
struct burn_clock_s {
  std::atomic<bool> set{false};
  std::atomic<std::uint64_t> ms{0};
  // Tests the flag before reading the time, so whoever sets the clock must store ms first and set
  // second.
  std::uint64_t now_ms() const { return set ? ms.load() : GetTickCount64(); }
};

// The units the host has plugged, by name, so that a re-plug keeps a unit's state; and the
// callers' shared buffers, by file and name, until the file is closed.
struct burn_side_s {
  burndev::burn_host host;
  // Each unit's clock function holds its own reference to this, so a unit that outlives the struct
  // can still ask for the time.
  std::shared_ptr<burn_clock_s> clock = std::make_shared<burn_clock_s>();
  // Guards units, shared and returned_at. The burn host is called without it, except nowhere
  // inside the helpers below, which touch only these maps.
  std::mutex lock;
  std::map<std::string, std::shared_ptr<burndev::burn_unit>> units;
  // The outer key is the kernel's file number, the inner one the path of the caller's memory file.
  std::map<std::uint64_t, std::map<std::string, std::shared_ptr<shared_buffer_s>>> shared;
  // Per unit, the number of programs it had run when its camera last came back after a reset.
  std::map<const burndev::burn_unit *, size_t> returned_at;

  // The caller's buffer mapped at (at least) `size` bytes; null when it cannot be.
  std::shared_ptr<shared_buffer_s> map_shared(std::uint64_t file, const std::string &name, size_t size) {
    // Held across open and mmap, so two requests for the same buffer cannot both map it.
    std::lock_guard<std::mutex> guard(lock);
    // A reference to the slot, created empty on first use. When a step below fails the slot stays
    // null, and the next request tries again.
    auto &mapped = shared[file][name];
    // Reused only at exactly the same size: a buffer mapped at 4096 bytes and now asked for at
    // 8192 is mapped anew.
    if (mapped && mapped->size == size) return mapped;
    // Drops only the table's hold; an ioctl that still owns a pointer to the old mapping keeps it
    // alive until it ends.
    mapped.reset();
    int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    void *view = MAP_FAILED;
    // A file shorter than size is refused, because touching mapped pages beyond the end of a file
    // raises SIGBUS. A size of 0 makes mmap itself fail, so that ends in null as well.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) >= size)
      view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor, so it can be closed whether or not mmap
    // succeeded.
    close(fd);
    if (view == MAP_FAILED) return nullptr;
    mapped = std::make_shared<shared_buffer_s>();
    mapped->view = static_cast<char *>(view);
    mapped->size = size;
    return mapped;
  }
  void forget_shared(std::uint64_t file) {
    std::lock_guard<std::mutex> guard(lock);
    shared.erase(file);
  }

  // The identity counts only when the name is new. For a known name it is ignored and the unit
  // comes back with the identity and stores it already has.
  std::shared_ptr<burndev::burn_unit> unit(const std::string &name, const burndev::identity_s &identity) {
    std::lock_guard<std::mutex> guard(lock);
    auto &found = units[name];
    if (!found) {
      found = std::make_shared<burndev::burn_unit>(identity);
      // Captures a copy of the shared pointer, not this, so the function does not depend on the
      // struct's lifetime.
      found->set_clock([clock = clock] { return clock->now_ms(); });
    }
    return found;
  }
  std::shared_ptr<burndev::burn_unit> existing(const std::string &name) {
    std::lock_guard<std::mutex> guard(lock);
    // Looks up without operator[], so asking for an unknown name does not leave a null unit in the
    // map.
    auto found = units.find(name);
    return found == units.end() ? nullptr : found->second;
  }
};

// Splits at white space, then at the first equals sign: "a=1 b=x=y c" gives a as "1" and b as
// "x=y", and drops c for want of an equals sign. A key given twice keeps its last value, and a
// value cannot contain spaces.
std::map<std::string, std::string> options_of(const std::string &text) {
  std::map<std::string, std::string> options;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    size_t equals = word.find('=');
    if (equals != std::string::npos) options[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return options;
}

// Accepts only text that is a number from end to end: "12" passes, while "12x", " 12", "+12", an
// empty text and a value too large for T fail. Use value only when the result is true, since "12x"
// has already stored 12 by the time it is refused.
template <typename T>
bool number(const std::string &text, T &value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A number of the plug options: empty (absent) is 0; decimal or 0x hexadecimal.
bool dram_id_of(const std::string &text, std::uint32_t &value) {
  // Leaves value untouched, so an absent option means whatever the caller put there beforehand.
  if (text.empty()) return true;
  if (text.rfind("0x", 0) == 0) {
    // from_chars does not take the 0x prefix in base 16, so parsing starts behind it: "0x1F" gives
    // 31. The size test refuses a bare "0x", and more than 32 bits fails as out of range.
    auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    return text.size() > 2 && ec == std::errc() && end == text.data() + text.size();
  }
  return number(text, value);
}

// The storage of a unit from the plug options: "storage=mmc|nor|spinand capacity=BYTES
// page=BYTES oob=BYTES nftl=BYTES spnd_ver=N id0=N id1=N" (numbers decimal or 0x hexadecimal).
bool storage_of(std::map<std::string, std::string> &options, burndev::burn_unit &unit) {
  // Begins with the struct's defaults and is handed to the medium only after every check has
  // passed, so a refused option leaves the medium as it was.
  burndev::storage_config_s config;
  if (!burndev::storage_kind_of(options["storage"], config.kind)) return false;
  std::uint32_t value = 0;
  // Parses a byte count in 64 bits, because the upper limit itself, 4 << 30 = 4294967296, does not
  // fit in 32. An absent key keeps the default; 0 and anything above the limit are refused.
  auto big = [&](const char *key, std::uint64_t &field) {
    if (!options.count(key)) return true;
    std::uint64_t n = 0;
    const std::string &text = options[key];
    auto [end, ec] = text.rfind("0x", 0) == 0 ? std::from_chars(text.data() + 2, text.data() + text.size(), n, 16)
                                              : std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n == 0 || n > (4ull << 30)) return false;
    field = n;
    return true;
  };
  if (!big("capacity", config.capacity) || !big("nftl", config.nftl_capacity)) return false;
  for (auto [key, field] : {std::pair{"page", &config.page_size}, std::pair{"oob", &config.oob_size},
                            std::pair{"id0", &config.id0}, std::pair{"id1", &config.id1}}) {
    if (!options.count(key)) continue;
    if (!dram_id_of(options[key], value)) return false;
    *field = value;
  }
  if (options.count("spnd_ver")) {
    // The range is tested before the cast to one byte, which would otherwise turn 256 into 0.
    if (!dram_id_of(options["spnd_ver"], value) || value > 255) return false;
    config.spnd_ver = static_cast<std::uint8_t>(value);
  }
  // Pages are multiples of 512 from 512 to 16384: 2048 passes, 2000 fails because 2000 % 512 is
  // 464. The test covers the defaults too, not just sizes given as options.
  if (config.page_size == 0 || config.page_size > 16384 || config.page_size % 512 || config.oob_size > 1024)
    return false;
  unit.medium().configure(config);
  return true;
}

// The faults a payload names; with keep=1 they change the ones in force, else they replace them.
bool faults_of(const std::string &text, burndev::faults_s &faults) {
  // Changes faults as it goes, so after a false result the struct may be half updated. An empty
  // payload names nothing and therefore clears all faults.
  const std::map<std::string, std::string> options = options_of(text);
  auto keep = options.find("keep");
  if (keep == options.end() || keep->second != "1") faults = {};
  for (const auto &[key, value] : options) {
    int n = 0;
    // Comes before the key is looked at, so every value must be a whole number, the one of keep
    // included. The on/off faults take 0 as off and any other number as on.
    if (!number(value, n)) return false;
    if (key == "keep") continue;
    if (key == "stall_out")
      faults.stall_out = n;
    else if (key == "stall_in")
      faults.stall_in = n;
    else if (key == "short_read")
      faults.short_read = n;
    else if (key == "wrong_status")
      faults.wrong_status = n;
    else if (key == "wrong_signature")
      faults.wrong_signature = n != 0;
    else if (key == "silent")
      faults.silent = n != 0;
    else if (key == "silent_after")
      faults.silent_after = n;
    else if (key == "silent_after_writes")
      faults.silent_after_writes = n;
    else
      return false;
  }
  return true;
}

// Writes the same keys that faults_of() reads, so a reply can be sent back as a payload to restore
// these faults. A new fault has to be added in both places.
std::string faults_text(const burndev::faults_s &faults) {
  return "stall_out=" + std::to_string(faults.stall_out) + " stall_in=" + std::to_string(faults.stall_in) +
         " short_read=" + std::to_string(faults.short_read) + " wrong_status=" + std::to_string(faults.wrong_status) +
         " wrong_signature=" + std::to_string(faults.wrong_signature ? 1 : 0) +
         " silent=" + std::to_string(faults.silent ? 1 : 0) + " silent_after=" + std::to_string(faults.silent_after) +
         " silent_after_writes=" + std::to_string(faults.silent_after_writes);
}

// High half first, two digits for every byte: 0x0A becomes "0a".
std::string hex_text(const std::vector<std::uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Two digits make a byte, so an odd length is refused; an empty text is valid and gives no bytes.
// After a false result out may hold the pairs decoded so far.
bool bytes_of_hex(const std::string &text, std::vector<std::uint8_t> &out) {
  if (text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t b = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    // The end test catches a pair such as "1g", where from_chars stops after the 1 and still
    // reports success.
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    out.push_back(b);
  }
  return true;
}

// "burn.setup": the unit's security state, power-management registers, check-code mode and an
// already opened security store, from "key=value" options. A refused option is named in `error`.
bool setup_unit(burndev::burn_unit &unit, const std::string &payload, std::string &error) {
  auto options = options_of(payload);
  // Begin as the unit's present values, so an option left out keeps what is there. All three are
  // written back together after the loop, once no option was refused.
  std::uint32_t version = unit.security().version(), flag = unit.security().flag();
  std::vector<std::uint8_t> hash = unit.security().hash();
  burndev::device_options::pmc_s pmc;
  pmc.status = unit.options().pmc_status();
  pmc.lock = unit.options().pmc_lock();
  for (const auto &[key, value] : options) {
    bool ok = true;
    if (key == "sec_ver")
      ok = dram_id_of(value, version);
    else if (key == "sec_flag")
      ok = dram_id_of(value, flag) && flag <= 0xFF;
    else if (key == "sec_hash") {
      // The store answers the root hash in one record: it holds what fits behind the header.
      ok = bytes_of_hex(value, hash);
      if (ok && hash.size() > burndev::security_store::payload_max) {
        error = "sec_hash: " + std::to_string(hash.size()) + " bytes, the security record holds at most " +
                std::to_string(burndev::security_store::payload_max);
        return false;
      }
    } else if (key == "pmc_stat")
      ok = dram_id_of(value, pmc.stat_addr);
    else if (key == "pmc_lock")
      ok = dram_id_of(value, pmc.lock_addr);
    else if (key == "pmc_key")
      ok = dram_id_of(value, pmc.key);
    else if (key == "pmc_lock_value")
      ok = dram_id_of(value, pmc.lock);
    else if (key == "check") {
      burndev::check_mode_e mode;
      ok = burndev::check_mode_of(value, mode);
      if (ok) unit.options().set_check_mode(mode);
    } else if (key == "efuse")
      ok = value == "1";
    else
      ok = false;
    if (!ok) {
      error = key + ": not a valid value: \"" + value + "\"";
      return false;
    }
  }
  unit.security().set_state(version, static_cast<std::uint8_t>(flag), hash);
  // The registers are set only when an option names one of them, so a setup that concerns just the
  // security state leaves them alone.
  if (options.count("pmc_stat") || options.count("pmc_lock") || options.count("pmc_key") ||
      options.count("pmc_lock_value"))
    unit.options().set_pmc(pmc);
  // Testing for the key is enough: the loop has already refused any value of efuse other than 1.
  // The store is opened after its state has been set.
  if (options.count("efuse")) unit.security().open();
  return true;
}

// "burn.state": one "key=value" line each.
std::string state_of(burndev::burn_unit &unit) {
  std::string out = "sec_ver=" + std::to_string(unit.security().version()) + "\n";
  out += "sec_flag=" + std::to_string(unit.security().flag()) + "\n";
  out += "sec_hash=" + hex_text(unit.security().hash()) + "\n";
  out += "sec_records=";
  bool first = true;
  for (const auto &record : unit.security().accepted()) {
    char code[8];
    // Hexadecimal without a prefix, unlike the decimal numbers of the other lines: command 26 is
    // written as 1a.
    snprintf(code, sizeof code, "%x", record.command);
    out += (first ? "" : ",") + std::string(code);
    first = false;
  }
  // The leading newline ends the sec_records line, which is therefore complete even when the list
  // is empty.
  out += "\npmc_stat=" + std::to_string(unit.options().pmc_status()) + "\n";
  out += "pmc_lock=" + std::to_string(unit.options().pmc_lock()) + "\n";
  out += "options=";
  // The flag is shared by both lists; without this reset the second would begin with a comma
  // whenever the first had entries.
  first = true;
  for (const std::string &name : unit.options().options_run()) {
    out += (first ? "" : ",") + name;
    first = false;
  }
  out += "\nend=" + unit.options().end_state() + "\n";
  return out;
}

// Two results travel separately. The return value tells whether the request could be decoded and
// handed to the kernel; what the driver made of it goes into the reply as status. A request that
// the driver fails therefore still returns ERROR_SUCCESS here.
std::uint32_t driver_ioctl(burn_side_s &side, const std::string &target, const std::string &payload, std::string &reply,
                           DWORD &code) {
  burndev::burn_host &host = side.host;
  std::uint64_t file = 0;
  compat::driver_wire::driver_request_s request;
  if (!number(target, file) || !compat::driver_wire::decode(payload, request)) return ERROR_INVALID_PARAMETER;
  // Stored once decoding has succeeded, so the caller can tell afterwards which request this was.
  code = request.code;
  compat::kernel::caller_buffer_s direct;
  // Owns the mapping until this call returns. direct.shared is a bare pointer into it, and a close
  // on another thread may drop the table's reference meanwhile.
  std::shared_ptr<shared_buffer_s> shared;
  if (request.direct) {
    direct.address = request.address;
    for (const auto &run : request.pages) direct.pages.push_back({run.start, run.end, run.readable, run.writable});
    // Moved rather than copied, so request.contents must not be used below this line.
    direct.bytes = std::move(request.contents);
    if (!request.shared_name.empty()) {
      shared = side.map_shared(file, request.shared_name, request.shared_size);
      if (!shared) return ERROR_INVALID_PARAMETER;
      direct.shared = shared->view;
    }
  }
  compat::kernel::request_result_s result = host.kernel().device_control(
      file, request.code, request.input, request.output_size, request.direct ? &direct : nullptr);
  compat::driver_wire::driver_reply_s answer;
  answer.status = result.status;
  answer.information = result.information;
  answer.offset = result.offset;
  answer.output = std::move(result.output);
  answer.shared_length = result.shared_length;
  reply = compat::driver_wire::encode(answer);
  return ERROR_SUCCESS;
}

// A bulk-in code missing from this test would pass through the driver as usual, but reading with
// it would never bring a reset camera back.
bool is_bulk_in(DWORD code) {
  return code == IOCTL_PKG_BULK_IN || code == IOCTL_PKG_BULK_IN_809 || code == IOCTL_PKG_BULK_IN_80B;
}

// A camera whose burn-mode unit ran its final reset in the main stage starts again in its normal
// mode: once the host has read the reset program's status (the read after the run), the
// burn-mode device leaves (every enumeration of it) and the camera comes back with a new plug. Its
// unit keeps its stores and starts in the loader stage when the camera restarts into burn mode
// again.
void return_reset_cameras(device_host &host, burn_side_s &side) {
  for (const std::string &path : side.host.paths()) {
    auto device = side.host.device(path);
    // The paths are a snapshot, so a device may have left since they were listed.
    if (!device) continue;
    std::shared_ptr<burndev::burn_unit> unit = device->unit();
    if (unit->identity().stage != burndev::stage_e::main || unit->options().end_state() != "reset") continue;
    // Serves as the mark of one return. With 3 programs run and 0 recorded, the camera goes back
    // and 3 is stored; the next bulk read finds 3 >= 3 and skips it until another program has run.
    const size_t programs = unit->options().options_run().size();
    std::string camera_path;
    {
      std::lock_guard<std::mutex> guard(side.lock);
      size_t &returned = side.returned_at[unit.get()];
      if (returned >= programs) continue;
      // Searches by value because the map leads from name to unit; for a camera in burn mode the
      // name is its path.
      for (const auto &[name, known] : side.units)
        if (known == unit) camera_path = name;
      compat::devhost::camera_s camera;
      // Goes on only for a camera that the host knows but has as not connected, which leaves a
      // unit plugged under some other name on the bus.
      if (camera_path.empty() || host.find_camera(camera_path, camera) != ERROR_DEVICE_NOT_CONNECTED) continue;
      // Recorded under the lock and before the work is posted, so a second bulk read arriving
      // meanwhile does not queue another return.
      returned = programs;
    }
    // Posted instead of run here, because this is still inside an ioctl on the device that is
    // about to leave. Unit and path are captured by value; host and side are references and must
    // outlive the queued work.
    side.host.post([&host, &side, unit, camera_path] {
      // The order matters: the burn-mode device leaves first, the stage changes while the unit is
      // off the bus, and only then does the camera appear in normal mode.
      side.host.unplug_unit(unit);
      unit->set_stage(burndev::stage_e::loader);
      host.set_present(camera_path, true);
    });
  }
}

// One checked entry of the scenario. With present false the unit is still created under its name,
// ready for a later "burn.plug", but not put on the bus.
struct burn_entry_s {
  std::string name;
  burndev::identity_s identity;
  bool present = true;
};

// Stops at the first bad entry with a message in error; entries may then hold the ones before it.
bool burn_entries_of(const std::string &text, std::vector<burn_entry_s> &entries, std::string &error) {
  if (text.empty()) return true;
  // Frees the tree on every return path. The item pointers below lead into it, so texts are copied
  // into the entry.
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
  if (!root) return true;  // the scenario reader reports text that is not JSON
  const cJSON *list = cJSON_GetObjectItemCaseSensitive(root.get(), "burn_devices");
  if (!list) return true;
  if (!check_fields(root.get(), {{"burn_devices", json_kind_e::list, json_kind_e::object}}, "", error)) return false;
  const cJSON *item = nullptr;
  int index = 0;
  cJSON_ArrayForEach(item, list) {
    // Named by position, since the name is not known yet: the second entry is reported as
    // "burn_devices"[1]. Later messages use the device's name.
    if (!check_fields(item, {{"name", json_kind_e::text}}, "\"burn_devices\"[" + std::to_string(index++) + "]", error))
      return false;
    burn_entry_s entry;
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(item, "name");
    const cJSON *stage = cJSON_GetObjectItemCaseSensitive(item, "stage");
    const cJSON *present = cJSON_GetObjectItemCaseSensitive(item, "present");
    // An empty name is refused like a missing one, as the name is the key under which the verbs
    // find the unit.
    if (!cJSON_IsString(name) || !*name->valuestring) {
      error = "a burn device without a name";
      return false;
    }
    entry.name = name->valuestring;
    if (!check_fields(item, {{"stage", json_kind_e::text}, {"present", json_kind_e::boolean}},
                      "burn device \"" + entry.name + "\"", error))
      return false;
    std::string stage_text = cJSON_IsString(stage) ? stage->valuestring : "loader";
    if (stage_text != "loader" && stage_text != "main") {
      error = "burn device \"" + entry.name + "\": stage must be \"loader\" or \"main\"";
      return false;
    }
    entry.identity.stage = stage_text == "main" ? burndev::stage_e::main : burndev::stage_e::loader;
    // A device without this field counts as present.
    entry.present = !present || cJSON_IsTrue(present);
    for (auto [key, field] : {std::pair{"dram_id_addr", &entry.identity.dram_id_addr},
                              std::pair{"dram_id", &entry.identity.dram_id_word}}) {
      const cJSON *value = cJSON_GetObjectItemCaseSensitive(item, key);
      if (!value) continue;
      // JSON numbers arrive as doubles, and converting one outside the 32-bit range would be
      // undefined, so the limits 0 and 4294967295 are tested before the cast. A fraction is cut
      // off: 1.5 becomes 1.
      if (!cJSON_IsNumber(value) || value->valuedouble < 0 || value->valuedouble > 4294967295.0) {
        error = "burn device \"" + entry.name + "\": " + key + " must be a 32-bit number";
        return false;
      }
      *field = static_cast<std::uint32_t>(value->valuedouble);
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

bool register_burn_verbs(device_host &host, const std::string &scenario_text, std::string &error) {
  std::vector<burn_entry_s> entries;
  // Read before anything is registered, so a scenario with a bad entry leaves the host without any
  // of these verbs.
  if (!burn_entries_of(scenario_text, entries, error)) return false;
  auto side = std::make_shared<burn_side_s>();
  using compat::kernel::win32_error_of;
  // A device that arrives gets the newest staged driver package that lists it, as the platform's
  // plug-and-play manager binds it; without one it stays as it is.
  side->host.set_arrival_listener([](compat::device_node_s &node) {
    const DWORD status = compat::bind_staged_driver(node);
    if (status != ERROR_SUCCESS && status != ERROR_NOT_FOUND)
      fprintf(stderr, "devhost: binding a staged driver to %s failed with error %u\n", node.instance_id.c_str(),
              static_cast<unsigned>(status));
  });

  host.register_verb(compat::driver_wire::open_verb,
                     [side](const std::string &target, const std::string &, std::string &reply) -> uint32_t {
                       std::uint64_t file = 0;
                       // The file number goes back as decimal text, and the ioctl and close verbs
                       // expect it as their target.
                       NTSTATUS status = side->host.kernel().open(target, file);
                       if (!NT_SUCCESS(status)) return win32_error_of(status);
                       reply = std::to_string(file);
                       return ERROR_SUCCESS;
                     });
  host.register_verb(
      compat::driver_wire::ioctl_verb,
      [side, &host](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
        DWORD code = 0;
        uint32_t status = driver_ioctl(*side, target, payload, reply, code);
        // Runs after the reply is built, so the caller still gets the data of the very read that
        // sends the camera away. ERROR_SUCCESS means only that the request reached the kernel, not
        // that the driver completed the read.
        if (status == ERROR_SUCCESS && is_bulk_in(code)) return_reset_cameras(host, *side);
        return status;
      });
  host.register_verb(compat::driver_wire::close_verb,
                     [side](const std::string &target, const std::string &, std::string &) -> uint32_t {
                       std::uint64_t file = 0;
                       if (!number(target, file)) return ERROR_INVALID_PARAMETER;
                       // Forgets the buffers before the close and whatever its result, so a file
                       // number used again later cannot meet old mappings.
                       side->forget_shared(file);
                       return win32_error_of(side->host.kernel().close(file));
                     });

  host.register_verb("burn.plug",
                     [side](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
                       auto options = options_of(payload);
                       burndev::identity_s identity;
                       // Any other text, or none, leaves the stage at the identity's default.
                       if (options["stage"] == "main") identity.stage = burndev::stage_e::main;
                       if (!dram_id_of(options["dram_id_addr"], identity.dram_id_addr) ||
                           !dram_id_of(options["dram_id"], identity.dram_id_word))
                         return ERROR_INVALID_PARAMETER;
                       // An empty target plugs the unit named "unit". If the name is already
                       // known, the stage and DRAM options of this call have no effect.
                       auto unit = side->unit(target.empty() ? "unit" : target, identity);
                       // Has to precede the plug, so that the device appears with its storage
                       // already configured.
                       if (options.count("storage") && !storage_of(options, *unit)) return ERROR_INVALID_PARAMETER;
                       // Only "start=0" holds the start back; "burn.start" can then do it as a
                       // separate step. An empty reply from plug() means failure.
                       reply = side->host.plug(unit, options["start"] != "0");
                       return reply.empty() ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
                     });
  host.register_verb("burn.start", [side](const std::string &target, const std::string &, std::string &) -> uint32_t {
    return side->host.start(target);
  });
  host.register_verb("burn.unplug", [side](const std::string &target, const std::string &, std::string &) -> uint32_t {
    return side->host.unplug(target);
  });
  host.register_verb("burn.remove", [side](const std::string &target, const std::string &, std::string &) -> uint32_t {
    return side->host.begin_removal(target);
  });
  host.register_verb("burn.pull", [side](const std::string &target, const std::string &, std::string &) -> uint32_t {
    return side->host.pull(target);
  });
  host.register_verb("burn.fault",
                     [side](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
                       auto device = side->host.device(target);
                       if (!device) return ERROR_FILE_NOT_FOUND;
                       bool valid = false;
                       // The callback's result tells change_faults() whether the payload was
                       // valid, and the faults it returns become the reply, so the caller sees the
                       // full set and not just the ones it named.
                       const burndev::faults_s now = device->change_faults([&](burndev::faults_s &faults) {
                         valid = faults_of(payload, faults);
                         return valid;
                       });
                       if (!valid) return ERROR_INVALID_PARAMETER;
                       reply = faults_text(now);
                       return ERROR_SUCCESS;
                     });
  host.register_verb("burn.held",
                     [side](const std::string &target, const std::string &, std::string &reply) -> uint32_t {
                       auto device = side->host.device(target);
                       if (!device) return ERROR_FILE_NOT_FOUND;
                       reply = std::to_string(device->held_reads());
                       return ERROR_SUCCESS;
                     });
  host.register_verb("burn.list", [side](const std::string &, const std::string &, std::string &reply) -> uint32_t {
    for (const std::string &path : side->host.paths()) reply += path + "\n";
    return ERROR_SUCCESS;
  });
  host.register_verb("burn.count", [side](const std::string &, const std::string &, std::string &reply) -> uint32_t {
    reply = std::to_string(side->host.enumerations());
    return ERROR_SUCCESS;
  });
  host.register_verb("burn.wait",
                     [side](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
                       std::uint64_t after = 0;
                       // Takes the unit's name, not a device path: a path belongs to one
                       // enumeration, and the one waited for may not exist yet.
                       auto unit = side->existing(target);
                       if (!unit || !number(payload, after)) return ERROR_INVALID_PARAMETER;
                       reply = side->host.wait_for_enumeration(unit, after, 10000);
                       return reply.empty() ? ERROR_TIMEOUT : ERROR_SUCCESS;
                     });
  host.register_verb("burn.log", [](const std::string &, const std::string &, std::string &reply) -> uint32_t {
    reply = compat::kernel::take_debug_output();
    return ERROR_SUCCESS;
  });
  host.register_verb("burn.vendor",
                     [side](const std::string &target, const std::string &, std::string &reply) -> uint32_t {
                       auto device = side->host.device(target);
                       if (!device) return ERROR_FILE_NOT_FOUND;
                       for (const std::string &line : device->vendor_log()) reply += line + "\n";
                       return ERROR_SUCCESS;
                     });
  host.register_verb("burn.private",
                     [side](const std::string &target, const std::string &, std::string &reply) -> uint32_t {
                       auto unit = side->existing(target);
                       if (!unit) return ERROR_FILE_NOT_FOUND;
                       auto area = unit->private_area();
                       reply.assign(area.begin(), area.end());
                       return ERROR_SUCCESS;
                     });
  host.register_verb(
      "burn.peek", [side](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
        auto unit = side->existing(target);
        if (!unit) return ERROR_FILE_NOT_FOUND;
        std::istringstream in(payload);
        unsigned store = 0, mode = 0;
        std::uint64_t address = 0, length = 0;
        // All three numbers are decimal and required. The length is limited to 16 << 20 = 16777216
        // bytes before the reply is allocated, and store must fit the one-byte argument of the
        // medium's read.
        if (!(in >> store >> address >> length) || store > 255 || length > (16u << 20)) return ERROR_INVALID_PARAMETER;
        if (!(in >> mode)) mode = 0;  // the storage transfer mode: SPI-NAND's NFTL area (2), page units (6)
        reply.assign(length, '\0');
        auto *bytes = reinterpret_cast<std::uint8_t *>(reply.data());
        if (store <= 1) unit->settle();
        // Stores 0 and 1 both read the unit's memory and ignore the mode; 2 to 255 go to the
        // storage medium.
        bool ok = store <= 1 ? unit->memory().read(address, bytes, length)
                             : unit->medium().read(static_cast<std::uint8_t>(store), static_cast<std::uint8_t>(mode),
                                                   address, bytes, length);
        return ok ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
      });
  host.register_verb("burn.runs",
                     [side](const std::string &target, const std::string &, std::string &reply) -> uint32_t {
                       auto unit = side->existing(target);
                       if (!unit) return ERROR_FILE_NOT_FOUND;
                       for (const auto &[address, argument] : unit->runs())
                         reply += std::to_string(address) + " " + std::to_string(argument) + "\n";
                       return ERROR_SUCCESS;
                     });
  host.register_verb("burn.commands",
                     [side](const std::string &target, const std::string &, std::string &reply) -> uint32_t {
                       auto unit = side->existing(target);
                       if (!unit) return ERROR_FILE_NOT_FOUND;
                       for (const auto &command : unit->commands())
                         reply += std::to_string(command.code) + " " + std::to_string(command.address) + " " +
                                  std::to_string(command.length) + " " + std::to_string(command.flags) + "\n";
                       return ERROR_SUCCESS;
                     });
  host.register_verb("burn.clock", [side](const std::string &, const std::string &payload, std::string &) -> uint32_t {
    std::uint64_t ms = 0;
    // Returns to the host's tick count. The time set earlier stays in ms but is no longer read.
    if (payload == "host") {
      side->clock->set = false;
      return ERROR_SUCCESS;
    }
    if (!number(payload, ms)) return ERROR_INVALID_PARAMETER;
    // Stored ahead of the flag; the other way round, a unit asking in between would see the
    // previous time.
    side->clock->ms = ms;
    side->clock->set = true;
    return ERROR_SUCCESS;
  });
  host.register_verb("burn.setup",
                     [side](const std::string &target, const std::string &payload, std::string &reply) -> uint32_t {
                       auto unit = side->existing(target);
                       if (!unit) return ERROR_FILE_NOT_FOUND;
                       // On refusal the reply carries the message that names the bad option; on
                       // success it stays as it was.
                       return setup_unit(*unit, payload, reply) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
                     });
  host.register_verb("burn.state",
                     [side](const std::string &target, const std::string &, std::string &reply) -> uint32_t {
                       auto unit = side->existing(target);
                       if (!unit) return ERROR_FILE_NOT_FOUND;
                       reply = state_of(*unit);
                       return ERROR_SUCCESS;
                     });
  // A camera restarting into burn mode comes back as its unit, started from its boot program: in
  // the loader stage with the unmade id byte, whatever an earlier upgrade left in its private area.
  host.set_burn_mode_arrival([side](const compat::devhost::camera_s &camera) {
    burndev::identity_s identity;
    identity.product = camera.name + " (burn mode)";
    // The identity matters only at the camera's first arrival in burn mode; later ones find the
    // same unit, which is why restart() follows.
    auto unit = side->unit(camera.path, identity);
    unit->restart();
    // A shared pointer in the posted work could become the last one, and the worker would then
    // destroy the host it runs in.
    burn_side_s *raw = side.get();  // the worker that runs this ends before the side goes
    raw->host.post([raw, unit] {
      // One device, one node: an enumeration of the unit still on the bus leaves first.
      raw->host.unplug_unit(unit);
      raw->host.plug(unit, true);
    });
  });
  // Unplugged or plugged again by the camera's name, a camera in burn mode leaves burn mode.
  host.set_burn_mode_leave([side](const std::string &camera_path) {
    auto unit = side->existing(camera_path);
    if (!unit) return false;
    std::size_t left = 0;
    // Has to finish before the next line, because the work writes to a local variable through a
    // reference.
    side->host.run_in_order([&] { left = side->host.unplug_unit(unit); });
    // False when the unit exists but had no enumeration on the bus, so there was no burn mode to
    // leave.
    return left > 0;
  });
  host.set_burn_mode_list([side] {
    std::string out;
    for (const std::string &path : side->host.paths()) {
      auto device = side->host.device(path);
      if (!device) continue;
      const burndev::identity_s identity = device->unit()->identity();
      out += "burn_device\nname " + identity.product + "\npath " + path + "\nstage " +
             (identity.stage == burndev::stage_e::main ? "main" : "loader") + "\nend\n";
    }
    return out;
  });

  // Comes last, so the arrival listener is already in place and can bind a staged driver to these
  // devices too.
  for (const burn_entry_s &entry : entries) {
    auto unit = side->unit(entry.name, entry.identity);
    if (entry.present && side->host.plug(unit, true).empty()) {
      error = "burn device \"" + entry.name + "\": the driver did not take it";
      return false;
    }
  }
  return true;
}

}  // namespace devhost
