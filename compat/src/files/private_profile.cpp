// Private profile (INI file) functions. A write rewrites the file whole through a temporary
// file, so other processes see the old or the new content, never half of it. As on the platform,
// the most recently read file is kept parsed, with an index of its key names, so a caller that
// reads a file key by key does not parse it for every key; every call still sees the file as it
// is now (see current_file). One lock keeps the read-modify-write of this process's threads apart.
#include "internal.h"

#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::mutex profile_lock;

struct profile_line {
  enum kind_t { other, key } kind = other;  // other: blank line or comment, kept as written
  std::string raw;                          // the line as written (kind other)
  std::string name;                         // key name (kind key)
  std::string value;                        // value (kind key)
  bool has_value = false;                   // false for a key line without '='
};

struct profile_section {
  bool has_header = false;  // false only for the lines before the first section
  std::string name;
  std::vector<profile_line> lines;
};

struct profile_file {
  std::vector<profile_section> sections;  // sections[0] holds the lines before any header
};

bool same_name(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// One line of a section: a blank line or comment is kept as written (raw), anything else is a
// key with or without "=value". text is the line already trimmed.
profile_line entry_of(const std::string &text, const std::string &raw) {
  profile_line entry;
  if (text.empty() || text[0] == ';') {
    entry.raw = raw;
    return entry;
  }
  entry.kind = profile_line::key;
  size_t eq = text.find('=');
  if (eq == std::string::npos) {
    entry.name = text;
  } else {
    entry.name = compat::trim(text.substr(0, eq));
    entry.value = compat::trim(text.substr(eq + 1));
    entry.has_value = true;
  }
  return entry;
}

std::string host_file(const char *file_name) {
  if (!file_name || !*file_name) return {};
  return compat::host_path(file_name);
}

// Reads the file's bytes; false when it cannot be read (missing), with the last error set.
bool read_bytes(const std::string &path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    compat::set_last_error_from_errno(errno ? errno : ENOENT);
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  text = content.str();
  return true;
}

// Parses a file's bytes.
void parse(std::string text, profile_file &out) {
  out.sections.assign(1, profile_section{});
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    bool last = end >= text.size();
    start = end + 1;
    if (last && raw.empty()) break;

    std::string line = compat::trim(raw);
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      profile_section section;
      section.has_header = true;
      section.name = compat::trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      out.sections.push_back(std::move(section));
      continue;
    }
    out.sections.back().lines.push_back(entry_of(line, raw));
  }
}

// Loads the file for a change; false when it cannot be read (missing), with the last error set.
bool load(const std::string &path, profile_file &out) {
  std::string text;
  out.sections.assign(1, profile_section{});
  if (!read_bytes(path, text)) return false;
  parse(std::move(text), out);
  return true;
}

std::string lower(const std::string &text) {
  std::string out = text;
  for (char &c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

// The most recently read file, parsed, with each section's keys indexed by their name in lower
// case (the first line of a name, as the look-up by name finds it).
struct parsed_file {
  std::string path;
  struct stat status {};
  bool status_settled = false;  // a change of the file will show in its status
  std::string bytes;
  profile_file file;
  std::vector<std::unordered_map<std::string, size_t>> key_index;  // per section
};
parsed_file cached;

bool same_status(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::int64_t nanoseconds(const timespec &t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The step in which the file system keeps the file's times, as far as the times show it: the
// coarsest power of ten nanoseconds, up to a second, that both are whole multiples of. Times in
// whole seconds may come from FAT, which keeps two.
std::int64_t time_step(const struct stat &status) {
  const std::int64_t second = 1000000000;
  const std::int64_t parts[] = {status.st_mtim.tv_nsec, status.st_ctim.tv_nsec};
  if (parts[0] == 0 && parts[1] == 0) return 2 * second;
  std::int64_t step = 1;
  while (parts[0] % (step * 10) == 0 && parts[1] % (step * 10) == 0) step *= 10;
  return step;
}

// A change within the step of the last one can keep the file's status. A change after `before`
// (taken ahead of the status and the bytes) is stamped from the real-time clock, up to a tick
// behind it, and cut down to the file system's step. So when both times lie further back than a
// tick and a step before that moment, a later change will show in the status; until then the
// bytes themselves are compared. `before` is the real-time clock, the one file times come from,
// not compat's clock, which a test or COMPAT_CLOCK_SCALE may run at another pace.
bool status_settled(const struct stat &status, const timespec &before) {
  const std::int64_t tick = 100000000;  // far beyond the clock's tick
  const std::int64_t limit = nanoseconds(before) - tick - time_step(status);
  return nanoseconds(status.st_mtim) < limit && nanoseconds(status.st_ctim) < limit;
}

// The file as it is now, parsed: from the cache when the file has not changed since it was
// parsed. Null when it cannot be read (missing), with the last error set. Called under
// profile_lock.
const parsed_file *current_file(const std::string &path) {
  timespec before{};
  clock_gettime(CLOCK_REALTIME, &before);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    compat::set_last_error_from_errno(errno);
    return nullptr;
  }
  const bool same = cached.path == path && same_status(cached.status, status);
  if (same && cached.status_settled) return &cached;
  std::string bytes;
  if (!read_bytes(path, bytes)) return nullptr;
  if (!same || bytes != cached.bytes) {
    cached.path.clear();  // half-made while it is built
    cached.bytes = bytes;
    parse(std::move(bytes), cached.file);
    cached.key_index.assign(cached.file.sections.size(), {});
    for (size_t s = 0; s < cached.file.sections.size(); ++s) {
      const std::vector<profile_line> &lines = cached.file.sections[s].lines;
      for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == profile_line::key) cached.key_index[s].emplace(lower(lines[i].name), i);
    }
    cached.path = path;
  }
  // The status was taken before the bytes were read: a change after it shows in the next one.
  cached.status = status;
  cached.status_settled = status_settled(status, before);
  return &cached;
}

// Forgets the parsed file after this process changed it.
void forget_parsed() { cached.path.clear(); }

bool save(const std::string &path, const profile_file &file) {
  std::string text;
  for (const profile_section &section : file.sections) {
    if (section.has_header) text += "[" + section.name + "]\r\n";
    for (const profile_line &line : section.lines) {
      if (line.kind == profile_line::other)
        text += line.raw;
      else
        text += line.has_value ? line.name + "=" + line.value : line.name;
      text += "\r\n";
    }
  }
  forget_parsed();
  std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE *out = fopen(temp.c_str(), "wb");
  if (!out) {
    compat::set_last_error_from_errno(errno);
    return false;
  }
  bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
  ok = fclose(out) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    compat::set_last_error_from_errno(errno ? errno : EIO);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

profile_section *find_section(profile_file &file, const char *name) {
  for (profile_section &section : file.sections)
    if (section.has_header && same_name(section.name, name)) return &section;
  return nullptr;
}

const profile_section *find_section(const profile_file &file, const char *name) {
  for (const profile_section &section : file.sections)
    if (section.has_header && same_name(section.name, name)) return &section;
  return nullptr;
}

profile_line *find_key(profile_section &section, const char *name) {
  for (profile_line &line : section.lines)
    if (line.kind == profile_line::key && same_name(line.name, name)) return &line;
  return nullptr;
}

// Copies a list of texts, each NUL-ended, then a final NUL. A list that does not fit is cut:
// what fits of it in size - 2 characters (the last text cut), two NULs end the buffer, and the
// result is size - 2.
DWORD copy_list(const std::vector<std::string> &items, char *buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  const size_t limit = size - 2;  // characters before the two closing NULs
  size_t pos = 0;
  for (const std::string &item : items) {
    if (pos + item.size() + 2 > size) {
      // pos may already be past the limit (a text that ended at size - 1): nothing more fits.
      if (pos < limit) memcpy(buffer + pos, item.data(), limit - pos);
      buffer[limit] = '\0';
      buffer[limit + 1] = '\0';
      return static_cast<DWORD>(limit);
    }
    memcpy(buffer + pos, item.c_str(), item.size() + 1);
    pos += item.size() + 1;
  }
  buffer[pos] = '\0';
  if (pos == 0) buffer[1] = '\0';
  return static_cast<DWORD>(pos);
}

// Copies one text, cut to size - 1 characters; returns the characters copied.
DWORD copy_text(const std::string &text, char *buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

std::vector<std::string> section_names(const profile_file &file) {
  std::vector<std::string> names;
  for (const profile_section &section : file.sections)
    if (section.has_header) names.push_back(section.name);
  return names;
}

std::string unquote(const std::string &value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

// The platform's reading of a number: blanks, a sign, then "0x", "0o" or "0b" for base 16, 8
// or 2, else decimal, up to the first other character; 32-bit wrapping arithmetic.
UINT read_number(const std::string &text) {
  const char *p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    base = 16;
  else if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O'))
    base = 8;
  else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B'))
    base = 2;
  if (base != 10) p += 2;
  UINT value = 0;
  for (;; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9')
      digit = static_cast<unsigned>(*p - '0');
    else if (*p >= 'a' && *p <= 'f')
      digit = static_cast<unsigned>(*p - 'a' + 10);
    else if (*p >= 'A' && *p <= 'F')
      digit = static_cast<unsigned>(*p - 'A' + 10);
    else
      break;
    if (digit >= base) break;
    value = value * base + digit;
  }
  return negative ? 0u - value : value;
}

}  // namespace

extern "C" DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                                                 DWORD size, LPCSTR file_name) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(profile_lock);
  const parsed_file *parsed = current_file(host_file(file_name));
  const bool loaded = parsed != nullptr;
  if (!section) return copy_list(loaded ? section_names(parsed->file) : std::vector<std::string>{}, buffer, size);
  const profile_section *found = loaded ? find_section(parsed->file, section) : nullptr;
  if (!key) {
    std::vector<std::string> keys;
    if (found)
      for (const profile_line &line : found->lines)
        if (line.kind == profile_line::key) keys.push_back(line.name);
    return copy_list(keys, buffer, size);
  }
  if (found) {
    const std::unordered_map<std::string, size_t> &index = parsed->key_index[found - parsed->file.sections.data()];
    auto at = index.find(lower(key));
    if (at != index.end()) return copy_text(unquote(found->lines[at->second].value), buffer, size);
  }
  std::string fallback = default_value ? default_value : "";
  size_t end = fallback.find_last_not_of(' ');
  fallback.erase(end == std::string::npos ? 0 : end + 1);
  if (loaded) SetLastError(ERROR_FILE_NOT_FOUND);
  return copy_text(fallback, buffer, size);
}

extern "C" UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name) {
  char buffer[1024];
  if (!section || !key) return static_cast<UINT>(default_value);
  if (GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, file_name) == 0)
    return static_cast<UINT>(default_value);
  return read_number(buffer);
}

extern "C" DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file_name) {
  if (!buffer || size == 0 || !section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(profile_lock);
  std::vector<std::string> lines;
  if (const parsed_file *parsed = current_file(host_file(file_name)))
    if (const profile_section *found = find_section(parsed->file, section))
      for (const profile_line &line : found->lines)
        if (line.kind == profile_line::key) lines.push_back(line.has_value ? line.name + "=" + line.value : line.name);
  return copy_list(lines, buffer, size);
}

extern "C" DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file_name) {
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, size, file_name);
}

extern "C" BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name) {
  std::string path = host_file(file_name);
  if (!section || path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(profile_lock);
  profile_file file;
  bool loaded = load(path, file);
  profile_section *found = loaded ? find_section(file, section) : nullptr;
  if (!key || !value) {
    // Deleting what is not there changes nothing and creates no file.
    if (!found) return TRUE;
    if (!key) {
      file.sections.erase(file.sections.begin() + (found - file.sections.data()));
    } else {
      std::vector<profile_line> &lines = found->lines;
      for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == profile_line::key && same_name(lines[i].name, key)) {
          lines.erase(lines.begin() + static_cast<long>(i));
          break;
        }
    }
    return save(path, file) ? TRUE : FALSE;
  }
  if (!found) {
    profile_section created;
    created.has_header = true;
    created.name = compat::trim(section);
    file.sections.push_back(std::move(created));
    found = &file.sections.back();
  }
  if (profile_line *line = find_key(*found, key)) {
    line->value = value;
    line->has_value = true;
  } else {
    profile_line added;
    added.kind = profile_line::key;
    added.name = compat::trim(key);
    added.value = value;
    added.has_value = true;
    // A new key goes after the section's last key, ahead of blank lines that separate sections.
    std::vector<profile_line> &lines = found->lines;
    size_t at = lines.size();
    while (at > 0 && lines[at - 1].kind == profile_line::other && compat::trim(lines[at - 1].raw).empty()) --at;
    lines.insert(lines.begin() + static_cast<long>(at), std::move(added));
  }
  return save(path, file) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI WritePrivateProfileSectionA(LPCSTR section, LPCSTR text, LPCSTR file_name) {
  if (!text) return WritePrivateProfileStringA(section, nullptr, nullptr, file_name);
  std::string path = host_file(file_name);
  if (!section || path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(profile_lock);
  profile_file file;
  load(path, file);
  profile_section *found = find_section(file, section);
  if (!found) {
    profile_section created;
    created.has_header = true;
    created.name = compat::trim(section);
    file.sections.push_back(std::move(created));
    found = &file.sections.back();
  }
  found->lines.clear();
  for (const char *p = text; *p; p += strlen(p) + 1) {
    std::string item = compat::trim(p);
    if (item.empty()) continue;
    found->lines.push_back(entry_of(item, item));
  }
  return save(path, file) ? TRUE : FALSE;
}
