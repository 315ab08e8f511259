// Registry file: a text file "registry/registry.txt" under the machine root, replaced as a whole
// (write to a temporary file, then rename) under an exclusive lock on "registry/registry.lock".
// The lock file also holds a 64-bit generation number that every save increases: the parsed
// tree is kept between operations and read again only when the generation moved.
//
// Format, one record per line:
//   compat-registry 1
//   K HKLM\Software\Classes           a key (root token, then names separated by backslashes)
//   V 1 =FriendlyName =560065006C00   a value of the key above: type, name, data bytes in hex
// Names are UTF-8 with '%', '=', spaces and control characters written as %XX.
#include "registry/registry_store.h"

#include "internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace compat::registry {

namespace {

char16_t fold(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 0x20) : c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
    return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

}  // namespace

int compare_names(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool names_equal(std::u16string_view a, std::u16string_view b) { return compare_names(a, b) == 0; }

key *key::find(std::u16string_view child) const {
  auto it = std::lower_bound(
      subkeys.begin(), subkeys.end(), child,
      [](const std::unique_ptr<key> &k, std::u16string_view n) { return compare_names(k->name, n) < 0; });
  return (it != subkeys.end() && compare_names((*it)->name, child) == 0) ? it->get() : nullptr;
}

key &key::add(std::u16string_view child) {
  auto it = std::lower_bound(
      subkeys.begin(), subkeys.end(), child,
      [](const std::unique_ptr<key> &k, std::u16string_view n) { return compare_names(k->name, n) < 0; });
  if (it != subkeys.end() && compare_names((*it)->name, child) == 0) return **it;
  auto made = std::make_unique<key>();
  made->name = std::u16string(child);
  return **subkeys.insert(it, std::move(made));
}

bool key::remove(std::u16string_view child) {
  for (auto it = subkeys.begin(); it != subkeys.end(); ++it) {
    if (names_equal((*it)->name, child)) {
      subkeys.erase(it);
      return true;
    }
  }
  return false;
}

value *key::find_value(std::u16string_view value_name) {
  for (value &v : values)
    if (names_equal(v.name, value_name)) return &v;
  return nullptr;
}

bool key::remove_value(std::u16string_view value_name) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (names_equal(it->name, value_name)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

namespace {

constexpr const char *header = "compat-registry 1";
constexpr const char *root_tokens[] = {"HKLM", "HKCU"};

// Which registry version a parsed tree belongs to: the lock file's identity and generation.
struct file_stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t generation = 0;
  bool operator==(const file_stamp &o) const = default;
};

// The tree as last read or written by this process, and which file and version it came from.
struct cache {
  std::string path;
  file_stamp stamp;
  bool valid = false;
  key roots[2];
};

// The lock is constant-initialised and the cache built on first use, so that the registry works
// from other static initialisers of compat too.
constinit std::mutex process_lock;
cache &cached() {
  static cache instance;
  return instance;
}

std::string escape(std::u16string_view name) {
  std::string utf8 = compat::narrow(name.data(), name.size());
  std::string out;
  for (unsigned char c : utf8) {
    if (c <= 0x20 || c == 0x7F || c == '%' || c == '=') {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hex_nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::u16string unescape(std::string_view text) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_nibble(text[i + 1]) >= 0 && hex_nibble(text[i + 2]) >= 0) {
      utf8 += static_cast<char>(hex_nibble(text[i + 1]) << 4 | hex_nibble(text[i + 2]));
      i += 2;
    } else {
      utf8 += text[i];
    }
  }
  return compat::widen(utf8.data(), utf8.size());
}

void write_key(std::string &out, const key &k, const std::string &path) {
  out += "K ";
  out += path;
  out += '\n';
  static const char digits[] = "0123456789ABCDEF";
  for (const value &v : k.values) {
    char type[16];
    snprintf(type, sizeof type, "%X", static_cast<unsigned>(v.type));
    out += "V ";
    out += type;
    out += " =";
    out += escape(v.name);
    out += " =";
    for (uint8_t b : v.data) {
      out += digits[b >> 4];
      out += digits[b & 0xF];
    }
    out += '\n';
  }
  for (const auto &child : k.subkeys) write_key(out, *child, path + "\\" + escape(child->name));
}

std::string serialise(const key (&roots)[2]) {
  std::string out = header;
  out += '\n';
  for (int i = 0; i < 2; ++i) write_key(out, roots[i], root_tokens[i]);
  return out;
}

// Reads the file's records into the two roots; lines it does not understand are skipped.
void parse(const std::string &text, key (&roots)[2]) {
  for (key &r : roots) r = key{};
  key *current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (line.size() > 2 && line.substr(0, 2) == "K ") {
      std::string_view path = line.substr(2);
      size_t slash = path.find('\\');
      std::string_view token = path.substr(0, slash);
      current = nullptr;
      for (int i = 0; i < 2; ++i)
        if (token == root_tokens[i]) current = &roots[i];
      while (current && slash != std::string_view::npos) {
        path = path.substr(slash + 1);
        slash = path.find('\\');
        current = &current->add(unescape(path.substr(0, slash)));
      }
    } else if (current && line.size() > 2 && line.substr(0, 2) == "V ") {
      size_t name_at = line.find(" =", 2);
      size_t data_at = name_at == std::string_view::npos ? name_at : line.find(" =", name_at + 2);
      if (data_at == std::string_view::npos) continue;
      value v;
      v.type = static_cast<DWORD>(strtoul(std::string(line.substr(2, name_at - 2)).c_str(), nullptr, 16));
      v.name = unescape(line.substr(name_at + 2, data_at - name_at - 2));
      std::string_view hex = line.substr(data_at + 2);
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        v.data.push_back(static_cast<uint8_t>(hex_nibble(hex[i]) << 4 | hex_nibble(hex[i + 1])));
      if (!current->find_value(v.name)) current->values.push_back(std::move(v));
    }
  }
}

file_stamp stamp_of(int lock_fd) {
  file_stamp s;
  struct stat st;
  if (fstat(lock_fd, &st) == 0) {
    s.dev = st.st_dev;
    s.ino = st.st_ino;
  }
  uint64_t generation = 0;
  if (pread(lock_fd, &generation, sizeof generation, 0) == static_cast<ssize_t>(sizeof generation))
    s.generation = generation;
  return s;
}

// Brings the cache up to date with the file; returns an error code when the file cannot be read.
LONG refresh(const std::string &path, const file_stamp &now) {
  if (cached().valid && cached().path == path && cached().stamp == now) return ERROR_SUCCESS;
  cached().valid = false;
  std::string text;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  } else if (errno != ENOENT) {
    return ERROR_CANTREAD;
  }
  parse(text, cached().roots);  // no file yet: an empty registry
  cached().path = path;
  cached().stamp = now;
  cached().valid = true;
  return ERROR_SUCCESS;
}

std::string registry_folder() {
  std::string folder = std::string(compat_root()) + "/registry";
  mkdir(folder.c_str(), 0700);
  return folder;
}

}  // namespace

transaction::transaction(bool write) : write_(write) {
  process_lock.lock();
  std::string folder = registry_folder();
  lock_fd_ = open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    status_ = ERROR_CANTOPEN;
    return;
  }
  while (flock(lock_fd_, write ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) {
      status_ = ERROR_CANTOPEN;
      return;
    }
  }
  status_ = refresh(folder + "/registry.txt", stamp_of(lock_fd_));
}

transaction::~transaction() {
  // Changes that were not saved must not survive in the cache.
  if (write_ && !committed_) cached().valid = false;
  if (lock_fd_ >= 0) close(lock_fd_);  // also releases the lock
  process_lock.unlock();
}

key &transaction::root(hive h) { return cached().roots[h == hive::machine ? 0 : 1]; }

LONG transaction::commit() {
  if (!write_ || status_ != ERROR_SUCCESS) return ERROR_INVALID_FUNCTION;
  // The generation moves first: a reader that sees it may read the old file once more, but never
  // keeps an old tree for a new file.
  file_stamp next = stamp_of(lock_fd_);
  ++next.generation;
  if (pwrite(lock_fd_, &next.generation, sizeof next.generation, 0) != static_cast<ssize_t>(sizeof next.generation))
    return ERROR_CANTWRITE;
  std::string text = serialise(cached().roots);
  std::string temp = cached().path + ".tmp";
  FILE *f = fopen(temp.c_str(), "wb");
  if (!f) return ERROR_CANTWRITE;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (fclose(f) == 0) && ok;
  if (!ok || rename(temp.c_str(), cached().path.c_str()) != 0) {
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  cached().stamp = next;
  committed_ = true;
  return ERROR_SUCCESS;
}

}  // namespace compat::registry
