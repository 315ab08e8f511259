// Firmware packages for whole upgrades, made by pkgtool at test time: the burn engine as the item
// "dorvat", the loader-stage programs of the simulated device, and what a full, verified burn on
// MMC storage needs, ending with the device's reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace upgrade_test {

struct package_s {
  size_t kernel_size = 300001;  // the kernel partition's image (at most 4 MiB per 8192 sectors)
  size_t rootfs_size = 1 << 20;
  bool secure = false;          // signed with the test key, with version, root hash, security step
  uint32_t firm_ver = 0;        // 0: no version item
};

// The partitions of the burn on MMC storage (512-byte sectors).
struct partition_s {
  const char *name;
  uint64_t start_sector;
  uint32_t sectors;
};
std::vector<partition_s> partitions(const package_s &spec);
// The plain image the package carries for a partition.
std::vector<uint8_t> partition_image(const package_s &spec, const std::string &name);
// The root hash a secure package carries; the chip records it on its first secure burn.
std::vector<uint8_t> root_hash();

bool write_package(const std::string &path, const package_s &spec, std::string &error);

std::string hex(const std::vector<uint8_t> &bytes);

}  // namespace upgrade_test
