// The main of a fuzz target outside a libFuzzer build: it runs LLVMFuzzerTestOneInput once on
// every file named, and on every file of every folder named (in name order, so that a run is
// repeatable). Arguments that begin with '-' are libFuzzer's options and are passed over, so the
// same command line replays a corpus in both kinds of build. Ends with 1 when an argument names
// nothing or no input ran, so a replay of an empty seed folder is no success.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

void run(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty input still gets a buffer of its own, as libFuzzer gives it.
  std::vector<uint8_t> copy(bytes.empty() ? 1 : bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  LLVMFuzzerTestOneInput(copy.data(), bytes.size());
}

}  // namespace

int main(int argc, char **argv) {
  size_t ran = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-", 0) == 0) continue;
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      std::vector<fs::path> files;
      for (const auto &entry : fs::directory_iterator(arg, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const fs::path &file : files) run(file), ++ran;
    } else if (fs::is_regular_file(arg, ec)) {
      run(arg), ++ran;
    } else {
      std::fprintf(stderr, "%s: no input %s\n", argv[0], arg.c_str());
      return 1;
    }
  }
  std::printf("%s: replayed %zu inputs\n", argv[0], ran);
  return ran == 0 ? 1 : 0;
}
