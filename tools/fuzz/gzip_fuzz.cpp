// libFuzzer target of the burn engine's gzip image reader: the input is one item's stored bytes,
// inflated in pieces through a window of piece + margin bytes, as the partition writers do.
#include "gz_stream.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first byte picks the output piece size so that window edges fall everywhere.
  if (size < 1) return 0;
  const uint32_t piece = 1u + data[0] * 67u;
  data += 1;
  size -= 1;
  gz_stream *gz = gz_stream_new();
  if (!gz) return 0;
  std::vector<uint8_t> out(piece);
  uint64_t in_pos = 0;
  int continuing = 0;
  // Bounded by input and output: a bomb stops after 64 MiB of output.
  for (uint64_t produced = 0; produced < (64u << 20);) {
    uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(piece + GZ_JOB_MARGIN, size - in_pos));
    int rest = gz_stream_inflate(gz, data + in_pos, out.data(), piece, &window, continuing);
    continuing = 1;
    if (rest < 0) break;
    in_pos += window;
    produced += piece - static_cast<uint32_t>(rest);
    if (rest > 0 || gz_stream_ended(gz) || (window == 0 && in_pos >= size)) break;
  }
  gz_stream_free(gz);
  return 0;
}
