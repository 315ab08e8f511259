// The storage of a simulated burn-mode device, by kind:
//   - MMC (storage types 3 and 4) and SPI-NOR (6): one byte array of the capacity; unwritten and
//     erased bytes read 0xFF.
//   - SPI-NAND (7): pages of page_size data bytes, each with oob_size spare bytes. Transfers with
//     mode 6 carry whole units of page + spare bytes at unit addresses (page index x unit size);
//     mode 2 addresses the NFTL area, a logical array of its own in page-sized sectors; any other
//     mode addresses the raw pages by byte. Erased pages read all 0xFF, data and spare.
// The device's scan, format and capacity programs (burndev/program_tag.h) report and act on it.
#pragma once

#include "burndev/burn_store.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace burndev {

enum class storage_kind_e { mmc, nor, spi_nand };

struct storage_config_s {
  storage_kind_e kind = storage_kind_e::mmc;
  std::uint64_t capacity = 256ull << 20;  // bytes of the storage (SPI-NAND: of its raw pages)
  std::uint32_t page_size = 2048;         // SPI-NAND page and NFTL sector
  std::uint32_t oob_size = 64;
  std::uint64_t nftl_capacity = 64ull << 20;  // bytes of the NFTL area
  std::uint8_t spnd_ver = 0;
  std::uint32_t id0 = 0xC8, id1 = 0x21;
};

// The storage type a scan reports for a kind (3, 6, 7).
std::uint8_t storage_type_of(storage_kind_e kind);
// "mmc", "nor", "spinand"; false for any other text.
bool storage_kind_of(const std::string &text, storage_kind_e &kind);

class storage_model {
 public:
  explicit storage_model(storage_config_s config = {});

  storage_config_s config() const { return config_; }
  // Replaces the configuration and forgets everything stored.
  void configure(const storage_config_s &config);

  // One transfer on a storage target with the transfer mode's low byte. False when the range
  // does not fit (or a unit transfer is not aligned to whole units).
  bool write(std::uint8_t target, std::uint8_t mode, std::uint64_t address, const std::uint8_t *data,
             std::size_t length);
  bool read(std::uint8_t target, std::uint8_t mode, std::uint64_t address, std::uint8_t *data, std::size_t length);
  bool erase(std::uint8_t target, std::uint8_t mode, std::uint64_t address, std::uint64_t length);
  bool word_sum(std::uint8_t target, std::uint8_t mode, std::uint64_t address, std::uint64_t length,
                std::uint32_t &sum);
  // The format program: every store of the device's own storage erased.
  void format();
  std::uint64_t formats() const;

  // The byte array behind a target and mode (SPI-NAND: raw pages, or the NFTL area for mode 2;
  // mode 6 gives the spare bytes).
  byte_store &area(std::uint8_t target, std::uint8_t mode);

 private:
  byte_store &plain(std::uint8_t target);
  bool nand(std::uint8_t target) const;

  mutable std::mutex lock_;
  storage_config_s config_;
  std::uint64_t formats_ = 0;
  std::map<std::uint8_t, std::unique_ptr<byte_store>> plain_;
  std::unique_ptr<byte_store> pages_, spare_, nftl_;
};

}  // namespace burndev
