// libFuzzer target of compat's private-profile (INI file) reader, which reads configuration
// files that come with a package. The input's first two bytes choose a buffer size (0..8191);
// the rest is the file. Every list and value call gets a heap buffer of exactly that size, so a
// write past the caller's buffer is caught, and the results are checked against the calls' rules.
#include <windows.h>
#include <compat/compat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

const std::string &ini_path() {
  static const std::string path = [] {
    // Every input is written to a file: a memory file system keeps that cheap where there is one.
    char folder[] = "/dev/shm/private_profile_fuzz.XXXXXX";
    char fallback[] = "/tmp/private_profile_fuzz.XXXXXX";
    const char *made = mkdtemp(folder);
    if (!made) made = mkdtemp(fallback);
    check(made != nullptr);
    setenv("COMPAT_ROOT", made, 1);
    setenv("COMPAT_DEBUG_QUIET", "1", 1);
    // The folder (the file and whatever compat kept beside it) goes when the run ends.
    static const std::string made_folder = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made_folder, ignored);
    });
    return made_folder + "/fuzz.ini";
  }();
  return path;
}

// More than any list of an input holds (inputs are cut to 8000 bytes). Buffers stay small enough
// for the sanitizer's fast allocator, which keeps the target fast.
constexpr DWORD large = 8192;

// A list read into `size` bytes against the same list read whole: a list that fits is the same
// bytes and result; one that does not is its first size - 2 characters, two NULs, and size - 2.
// The texts may hold NULs of their own (the file may), so only bytes are compared.
void check_list(const char *whole, DWORD whole_result, const char *buffer, DWORD size, DWORD result) {
  if (size == 0) {
    check(result == 0);
    return;
  }
  if (whole_result + 1 <= size) {
    check(result == whole_result && memcmp(buffer, whole, whole_result + 1) == 0);
  } else if (size == 1) {
    check(result == 0 && buffer[0] == '\0');
  } else {
    check(result == size - 2 && memcmp(buffer, whole, size - 2) == 0);
    check(buffer[size - 2] == '\0' && buffer[size - 1] == '\0');
  }
}

// A value read into `size` bytes against the same value read whole: cut to size - 1 characters.
void check_value(const char *whole, DWORD whole_result, const char *buffer, DWORD size, DWORD result) {
  if (size == 0) return;
  DWORD kept = whole_result < size - 1 ? whole_result : size - 1;
  check(result == kept && memcmp(buffer, whole, kept) == 0 && buffer[kept] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 8000) return 0;
  DWORD buffer_size = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1] & 0x1F) << 8;
  data += 2;
  size -= 2;
  const std::string &host = ini_path();
  FILE *out = fopen(host.c_str(), "wb");
  check(out != nullptr);
  check(fwrite(data, 1, size, out) == size);
  fclose(out);
  std::string platform = compat::platform_path(host);
  const char *file = platform.c_str();

  // Every call is made twice: into a heap buffer of exactly the input's size, and whole.
  std::unique_ptr<char[]> whole(new char[large]);
  std::unique_ptr<char[]> buffer(new char[buffer_size ? buffer_size : 1]);
  char *small = buffer_size ? buffer.get() : nullptr;

  DWORD all = GetPrivateProfileSectionNamesA(whole.get(), large, file);
  check_list(whole.get(), all, small, buffer_size, GetPrivateProfileSectionNamesA(small, buffer_size, file));
  std::string section = all ? std::string(whole.get()) : std::string("s");

  DWORD keys = GetPrivateProfileStringA(section.c_str(), nullptr, "", whole.get(), large, file);
  check_list(whole.get(), keys, small, buffer_size,
             GetPrivateProfileStringA(section.c_str(), nullptr, "", small, buffer_size, file));
  std::string key = keys ? std::string(whole.get()) : std::string("k");

  DWORD lines = GetPrivateProfileSectionA(section.c_str(), whole.get(), large, file);
  check_list(whole.get(), lines, small, buffer_size,
             GetPrivateProfileSectionA(section.c_str(), small, buffer_size, file));

  DWORD value = GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", whole.get(), large, file);
  check_value(whole.get(), value, small, buffer_size,
              GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", small, buffer_size, file));
  GetPrivateProfileIntA(section.c_str(), key.c_str(), 0, file);
  return 0;
}
