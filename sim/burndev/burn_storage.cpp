/*
 * Models the device's storage as byte stores that start out filled with 0xFF, chosen by target and
 * mode. On SPI NAND, target 7 splits into raw pages, their spare bytes and a separate NFTL area;
 * other targets each get one plain store, made on first use. One mutex guards the choice of store,
 * and the private helpers expect it to be held.
 */
#include "burndev/burn_storage.h"

#include <cstring>
#include <vector>

namespace burndev {

namespace {
constexpr std::uint8_t mode_nftl = 2, mode_units = 6;
constexpr std::uint8_t nand_target = 7;
}  // namespace

std::uint8_t storage_type_of(storage_kind_e kind) {
  switch (kind) {
    case storage_kind_e::nor: return 6;
    case storage_kind_e::spi_nand: return 7;
    default: return 3;
  }
}

// For an unknown text kind keeps its earlier value.
bool storage_kind_of(const std::string &text, storage_kind_e &kind) {
  if (text == "mmc")
    kind = storage_kind_e::mmc;
  else if (text == "nor")
    kind = storage_kind_e::nor;
  else if (text == "spinand")
    kind = storage_kind_e::spi_nand;
  else
    return false;
  return true;
}

storage_model::storage_model(storage_config_s config) { configure(config); }

void storage_model::configure(const storage_config_s &config) {
  std::lock_guard<std::mutex> guard(lock_);
  config_ = config;
  plain_.clear();
  // A page size of 0 gives no spare area instead of a division by zero. With 128 MiB, 2048-byte
  // pages and 64 spare bytes there are 65536 pages and 4 MiB of spare.
  const std::uint64_t pages = config.page_size ? config.capacity / config.page_size : 0;
  pages_ = std::make_unique<byte_store>(config.capacity, 0xFF);
  spare_ = std::make_unique<byte_store>(pages * config.oob_size, 0xFF);
  nftl_ = std::make_unique<byte_store>(config.nftl_capacity, 0xFF);
}

bool storage_model::nand(std::uint8_t target) const {
  return target == nand_target && config_.kind == storage_kind_e::spi_nand;
}

// Called with lock_ held, since it may add a store to plain_.
byte_store &storage_model::plain(std::uint8_t target) {
  auto &store = plain_[target];
  if (!store) {
    // The device's own storage has its configured size; other targets a default one.
    const bool own = target == storage_type_of(config_.kind) || (target == 4 && config_.kind == storage_kind_e::mmc);
    store = std::make_unique<byte_store>(own ? config_.capacity : 256ull << 20, 0xFF);
  }
  return *store;
}

// Takes the lock itself, so it must not be called with it held. The reference is good until
// configure or format replaces the stores.
byte_store &storage_model::area(std::uint8_t target, std::uint8_t mode) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!nand(target)) return plain(target);
  if (mode == mode_nftl) return *nftl_;
  if (mode == mode_units) return *spare_;
  return *pages_;
}

bool storage_model::write(std::uint8_t target, std::uint8_t mode, std::uint64_t address, const std::uint8_t *data,
                          std::size_t length) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!nand(target)) return plain(target).write(address, data, length);
  if (mode == mode_nftl) return nftl_->write(address, data, length);
  if (mode != mode_units) return pages_->write(address, data, length);
  const std::uint64_t unit = config_.page_size + config_.oob_size;
  // In this mode addresses count pages together with their spare bytes, so a transfer must start
  // on a unit.
  if (address % unit) return false;
  // Whole units, the last one possibly padded to whole 512-byte sectors.
  for (std::uint64_t at = 0; at < length; at += unit) {
    // With 2048 + 64 bytes a unit is 2112: address 4224 is page 2, and the next unit in the buffer
    // goes to page 3.
    const std::uint64_t page = address / unit + at / unit;
    const std::size_t data_len = static_cast<std::size_t>(std::min<std::uint64_t>(config_.page_size, length - at));
    // A failure stops here, and units written before it stay written.
    if (!pages_->write(page * config_.page_size, data + at, data_len)) return false;
    // A last unit that ends within the page data leaves the spare bytes of that page alone.
    if (length - at > config_.page_size) {
      const std::size_t spare_len =
          static_cast<std::size_t>(std::min<std::uint64_t>(config_.oob_size, length - at - config_.page_size));
      if (!spare_->write(page * config_.oob_size, data + at + config_.page_size, spare_len)) return false;
    }
  }
  return true;
}

bool storage_model::read(std::uint8_t target, std::uint8_t mode, std::uint64_t address, std::uint8_t *data,
                         std::size_t length) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!nand(target)) return plain(target).read(address, data, length);
  if (mode == mode_nftl) return nftl_->read(address, data, length);
  if (mode != mode_units) return pages_->read(address, data, length);
  const std::uint64_t unit = config_.page_size + config_.oob_size;
  if (address % unit) return false;
  // Units not reached after a failure read as zeros, not as what the caller's buffer held before.
  memset(data, 0, length);
  for (std::uint64_t at = 0; at < length; at += unit) {
    const std::uint64_t page = address / unit + at / unit;
    const std::size_t data_len = static_cast<std::size_t>(std::min<std::uint64_t>(config_.page_size, length - at));
    if (!pages_->read(page * config_.page_size, data + at, data_len)) return false;
    if (length - at > config_.page_size) {
      const std::size_t spare_len =
          static_cast<std::size_t>(std::min<std::uint64_t>(config_.oob_size, length - at - config_.page_size));
      if (!spare_->read(page * config_.oob_size, data + at + config_.page_size, spare_len)) return false;
    }
  }
  return true;
}

// For NAND, mode_units is treated like raw pages, so its address counts page data only, without
// spare bytes.
bool storage_model::erase(std::uint8_t target, std::uint8_t mode, std::uint64_t address, std::uint64_t length) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!nand(target)) return plain(target).erase(address, length);
  if (mode == mode_nftl) return nftl_->erase(address, length);
  // Raw pages are erased with their spare bytes.
  if (!pages_->erase(address, length)) return false;
  const std::uint64_t first = address / config_.page_size;
  // The first page is rounded down and the last up, so a page touched in part loses all its spare
  // bytes. Address 1024 and length 2048 with 2048-byte pages give pages 0 and 1.
  const std::uint64_t last = (address + length + config_.page_size - 1) / config_.page_size;
  return spare_->erase(first * config_.oob_size, (last - first) * config_.oob_size);
}

bool storage_model::word_sum(std::uint8_t target, std::uint8_t mode, std::uint64_t address, std::uint64_t length,
                             std::uint32_t &sum) {
  // Units are summed over the page data alone, so the spare bytes do not enter the code.
  byte_store &store = area(target, mode == mode_units ? 0 : mode);
  return store.word_sum(address, length, sum);
}

// Rebuilds the stores here because configure would lock the mutex again and hang. The settings
// stay, and stores of other targets come back as 0xFF on their next use.
void storage_model::format() {
  std::lock_guard<std::mutex> guard(lock_);
  ++formats_;
  const storage_config_s config = config_;
  plain_.clear();
  const std::uint64_t pages = config.page_size ? config.capacity / config.page_size : 0;
  pages_ = std::make_unique<byte_store>(config.capacity, 0xFF);
  spare_ = std::make_unique<byte_store>(pages * config.oob_size, 0xFF);
  nftl_ = std::make_unique<byte_store>(config.nftl_capacity, 0xFF);
}

std::uint64_t storage_model::formats() const {
  std::lock_guard<std::mutex> guard(lock_);
  return formats_;
}

}  // namespace burndev
