// Firmware packages for real burns through the burning tool on the simulated burn-mode device:
// the loader stage's programs of the simulated device, the engine of the build as the item
// "dorvat", and on request what a full, verified main-stage burn on MMC storage needs (ending with
// the device's reset), signed with a test key for a secured chip. Tests make them at test time;
// "pkgtool firmware" makes the build's packages for the sample scenario's cameras.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace burn_test_package {

struct package_s {
    bool with_engine = true;
    bool engine_corrupt = false;   // the engine item is not a library
    uint64_t init_delay_ms = 0;    // the loader's run flag is set this long after its program ran
    bool main_items = false;       // also what a full, verified main-stage burn on MMC storage needs
    size_t kernel_size = 300001;   // the kernel partition's image (noise)
    size_t rootfs_size = 1 << 20;  // the root file system's image (compressible, stored gzipped)
    bool secure = false;           // signed with the test key, with version, root hash, security step
    uint32_t firm_ver = 0;         // 0: no version item
    uint32_t dump_selector = 0;    // "OPT" p3: 0 burns, 1 and 2 dump, others run nothing
    uint32_t pol_xfer_len = 0x40;  // plug_cfg: the loader stage's transfer piece in bytes
    std::string engine_path;       // the burn engine; empty: dorvat.dll beside the running program
};

// The main-stage burn's partitions on MMC storage (512-byte sectors); the last has no image.
struct partition_s {
    const char *name;
    uint64_t start_sector;
    uint32_t sectors;
    bool with_image;
};
std::vector<partition_s> partitions(const package_s &spec);
// The plain bytes the package carries for a partition with an image.
std::vector<uint8_t> partition_image(const package_s &spec, const std::string &name);
// The root hash a secure package carries; the chip records it on its first secure burn.
std::vector<uint8_t> root_hash();

bool write_package(const std::string &path, const package_s &spec, std::string &error);

std::string hex(const std::vector<uint8_t> &bytes);

}  // namespace burn_test_package
