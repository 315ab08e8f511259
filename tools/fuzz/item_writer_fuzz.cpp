// libFuzzer target of the main stage's item writers over a whole package file: the package reader,
// the item codec, the gzip reader, the FAT head tuner and the sparse writer are compiled in, and the
// device is an in-memory one that refuses any transfer outside the partition. The input's first
// three bytes choose the piece size, the partition length and its kind and FAT flag; the rest is
// the package, whose item "part" the writers take.
#include "data_items.h"
#include "update_cfg.h"
#include "boot_items.h"
#include "burn_cmd.h"
#include "burn_msg.h"
#include "engine_fuzz_center.h"
#include "burn_record.h"
#include "burn_items.h"
#include "spnd_burn.h"
#include "burn_monitor.h"
#include "burn_watchdog.h"
#include "update_burn.h"

#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <string_table.h>
#include <unpack.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t part_start = 0x800;  // sectors
uint64_t part_bytes = 0;

}  // namespace

COMPAT_EXTERN_C void *GetIF(const char *guid);

// The device: a transfer must lie inside the partition (raised to whole 4 KiB for the last piece).
int pom_cmd_xfer(burn_dev *, void *buf, uint32_t addr_low, uint32_t addr_high, uint32_t len_low, uint32_t len_high,
                 uint8_t, uint8_t flags, uint16_t, uint32_t chunk) {
  const uint64_t address = (uint64_t)addr_high << 32 | addr_low, len = (uint64_t)len_high << 32 | len_low;
  const uint64_t start = (uint64_t)part_start * 512, end = start + part_bytes + 4096;
  if (buf == nullptr || len == 0 || chunk == 0) abort();
  if (address < start || address > end || len > end - address) abort();
  volatile uint8_t touch = static_cast<uint8_t *>(buf)[len - 1];
  (void)touch;
  if (flags & BURN_CBW_DIR_IN) memset(buf, 0, len);
  return 0;
}
int cmd_pom_send_erase(burn_dev *, uint64_t, uint64_t, uint8_t, uint8_t) { abort(); }
int get_rop_version(burn_dev *, uint32_t *version) {
  *version = 5;
  return 0;
}
int watchdog_stamp(dorvat_thread_para *) { return 0; }
void pom_clear_tick(dorvat_thread_para *) {}
void watchdog_tick_store(void *, uint64_t) {}
data_item_list *data_item_list_of(const dorvat_thread_para *) { return nullptr; }
void *data_item_by_name(data_item_list *, const char *) { return nullptr; }
int send_progress_msg(dorvat_thread_para *, unsigned percent) {
  if (percent > 100) abort();
  return 0;
}
int send_err_msg(dorvat_thread_para *, int) { return 0; }
int get_boot_placement(dorvat_thread_para *, interface_center *, uint32_t, boot_placement *) { return __LINE__; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static strpool_if strpool;
  static pkgread_if pkgread;
  static interface_center center{};
  static bool filled = [] {
    strtab_fill_if(&strpool);
    unpack_fill_if(&pkgread);
    engine_fuzz::add_row(&center, STRPOOL_GUID, &strpool);
    engine_fuzz::add_row(&center, PKGREAD_GUID, &pkgread);
    engine_fuzz::add_row(&center, ROTCODEC_GUID, GetIF(ROTCODEC_GUID));
    return true;
  }();
  (void)filled;
  if (size < 3) return 0;
  plug_para_t plug{};
  plug.pom_xfer_len = 4096u * (1 + data[0] % 16);
  const uint32_t length = 8u + (data[1] % 64) * 64;  // sectors
  const uint32_t flags = IMBR_FLAG_HAS_IMAGE | ((data[2] & 7u) << 2) | ((data[2] & 8) ? IMBR_FLAG_FAT : 0);
  part_bytes = (uint64_t)length * 512;
  fuzz_scratch::write(data + 3, size - 3);
  static dorvat_thread_para para{};
  strcpy(para.PKGPath, fuzz_scratch::path());
  burn_imbr_record table{};
  table.part[0].in_use = 1;
  memcpy(table.part[0].name, "part", 4);
  table.part[0].flags = flags;
  table.part[0].start = part_start;
  table.part[0].length = length;
  burn_dev dev{1, BURN_DEV_USB, 0};
  uint64_t total = 0, done = 0, len = 0;
  pom_get_pkg_size(&para, &center, 512, &table, &total);
  get_item_file_len(&para, &center, "part", &len);
  uint8_t window[1024];
  m_get_sparse_flag(&para, &center, window, &plug, &dev, &table.part[0], 1, 0, data[2] * 4u);
  pom_down_pkg_fw(&para, &center, &plug, &dev, &table, 3, 0x100000, nullptr, &done, total + 1, 512);
  uint32_t sum = 0;
  done = 0;
  down_pkg_item_to_dev(&para, &center, &plug, &dev, part_start, length, 1, "part", 3, 0x100, &done, 1000, &sum);
  done = 0;
  const uint32_t page = (data[0] & 0x10) ? 4096 : 2048;
  table.part[0].flags &= ~(7u << 2);
  table.part[0].flags |= 3u << 2;  // raw: the page walk
  down_partition_item_to_dev_for_spnd(&para, &center, &plug, &dev, &table.part[0], 1, 1000, &done, 0, page, &sum);
  return 0;
}
