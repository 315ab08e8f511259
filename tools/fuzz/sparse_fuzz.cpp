// libFuzzer target of the burn engine's sparse image handling: the input is a partition item
// holding a sparse image. It is walked by the image check, written by the sparse writer and
// summed by both sides of the sparse check, against an in-memory device that refuses any
// transfer outside the partition's room. The device layer is replaced here by that memory.
#include "burn_cmd.h"
#include "burn_monitor.h"
#include "burn_msg.h"
#include "burn_watchdog.h"
#include "data_items.h"
#include "sparse_writer.h"
#include "verify_range.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t part_start = 1ull << 32;
uint64_t room = 0;

struct source_ctx {
  const uint8_t *data;
  size_t size;
};

int source_read(void *ctx, uint64_t offset, void *buf, uint32_t len) {
  auto *src = static_cast<source_ctx *>(ctx);
  if (offset > src->size || len > src->size - offset) abort();  // the source's bounds are checked before
  memcpy(buf, src->data + offset, len);
  return 0;
}

int identity(void *, uint32_t, uint32_t) { return 0; }

}  // namespace

// The device: transfers must stay inside the room; reads give zeros.
int pom_cmd_xfer(burn_dev *, void *buf, uint32_t addr_low, uint32_t addr_high, uint32_t len_low, uint32_t len_high,
                 uint8_t, uint8_t flags, uint16_t, uint32_t chunk) {
  const uint64_t address = (uint64_t)addr_high << 32 | addr_low, len = (uint64_t)len_high << 32 | len_low;
  if (buf == nullptr || len == 0 || chunk == 0) abort();
  if (address < part_start || address - part_start > room || len > room - (address - part_start)) abort();
  volatile uint8_t touch = static_cast<uint8_t *>(buf)[len - 1];  // the whole buffer is readable
  (void)touch;
  if (flags & BURN_CBW_DIR_IN) memset(buf, 0, len);
  return 0;
}
int device_cal_check_code(burn_dev *, uint64_t, uint8_t, uint8_t, uint32_t, uint32_t, uint32_t *result) {
  *result = 0;
  return 0;
}
int watchdog_stamp(dorvat_thread_para *) { return 0; }
void watchdog_tick_store(void *, uint64_t) {}
data_item_list *data_item_list_of(const dorvat_thread_para *) { return nullptr; }
void *data_item_by_name(data_item_list *, const char *) { return nullptr; }
int send_progress_msg(dorvat_thread_para *, unsigned) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first two bytes pick the piece length (1024 to 64 KiB in sectors) and the room.
  if (size < 2) return 0;
  const uint32_t xfer = 1024u + (data[0] % 127u) * 512u;
  room = 1ull << (12 + data[1] % 15);  // up to 64 MiB keeps every run short
  data += 2;
  size -= 2;
  sparse_header hdr{};
  if (sparse_header_read(data, static_cast<uint32_t>(size), &hdr) != 0) return 0;
  source_ctx ctx{data, size};
  sparse_source src{source_read, &ctx, size};
  burn_dev dev{1, BURN_DEV_USB, 0};
  uint64_t done = 0;
  sparse_job job{nullptr, &dev, &src, xfer, 3, 1, part_start, room, size, &done};
  uint32_t sum = 0;
  const int ret = down_sparse_partition_item_to_dev(&job, &hdr, &sum);
  if (ret != 0) return 0;
  // A well-formed image: the sums of the check walk it too.
  static const rotcodec_if codec = {nullptr, nullptr, nullptr, nullptr};
  rotcodec_if with_encode = codec;
  with_encode.encode_buffer = reinterpret_cast<int (*)(void *, uint32_t, uint32_t)>(&identity);
  verify_job check{};
  check.dev = &dev;
  check.rotcodec = &with_encode;
  check.xfer_len = xfer;
  check.target = 3;
  check.sector_size = 512;
  uint32_t pkg_sum = 0, dev_sum = 0;
  if (cal_sparse_partition_checksum(&check, &src, &hdr, 5, &pkg_sum) != 0) abort();
  if (cal_sparse_partition_checksum_from_dev(&check, &src, &hdr, part_start, 1, 5, "fuzz", &dev_sum) != 0) abort();
  return 0;
}
