/*
 * Assembles a firmware package in memory from a package_s and writes it to a file. write_package
 * adds the configuration items first, then the loader programs, the optional main-stage items,
 * version and root hash, and last the engine, before the whole is packed and, for a secure
 * package, signed. The addresses and magic numbers below go both into the configuration and into
 * the programs' tags, so the two sides agree. Partition layout, images and root hash depend on
 * nothing but their arguments, so a test can call the same functions to learn what a burn should
 * have written.
 */
#include "burn_test_package.h"

#include <engine_items.h>
#include <engine_library.h>
#include <pkgtool_lib.h>
#include <tagged_program.h>

#include "burndev/program_tag.h"

#include <unistd.h>

namespace burn_test_package {

namespace {

// Each address and magic pair is used twice, in the plug_cfg keys and in a program's tag. Change
// it only here, or the flag is set at a place the configuration does not name.
constexpr uint32_t fin_addr = 0x80001000, fin_magic = 0x504F4C46;
constexpr uint32_t pot_addr = 0x80002000, pot_magic = 0x504F5446;
constexpr uint32_t init_entry = 0x80100000, main_entry = 0x80200000;
// 256 MiB counted in 512-byte sectors: 524288.
constexpr uint32_t capacity_sectors = (256u << 20) / 512;
constexpr uint8_t mmc = 3;
constexpr uint64_t first_partition = 16384;
constexpr uint32_t cache_sectors = 4096;

// A device program's report in the main stage's run flag: finished, storage type and capacity.
std::string report_tag(uint32_t type, uint32_t capacity) {
    burndev::program_tag_s tag;
    tag.at = pot_addr;
    tag.data.assign(32, 0);
    // Writes the low byte first whatever the host's byte order: 524288 (0x80000) becomes 00 00 08
    // 00.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) tag.data[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, pot_magic);
    tag.data[4] = 1;
    tag.data[6] = 1;
    put(8, type);
    put(12, capacity);
    return burndev::program_tag_text(tag);
}

const std::string &private_key() {
    static std::string pem;
    // The key is made on first use and kept for the life of the process, so secure packages
    // written in one run share it, while another run makes its own.
    if (pem.empty()) {
        pkgtool::bytes der;
        std::string error;
        pkgtool::generate_key_pair(pem, der, &error);
    }
    return pem;
}

// Rounds up to whole sectors and adds 64 spare ones: 300001 bytes need 586 sectors and get 650.
uint32_t sectors_for(size_t bytes) {
    return static_cast<uint32_t>((bytes + 511) / 512 + 64);
}

// The build puts every program beside the engine.
std::string engine_beside_program() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // Without a path to the program, the bare name is looked up in the working directory.
    if (length <= 0) return "dorvat.dll";
    // readlink adds no terminating zero, so the length it returned has to bound the string.
    const std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "dorvat.dll";
}

// Loader stage: the start-up program sets the run flag, the main program restarts the device into
// its main stage.
void add_loader_items(pkgtool::package_spec &package, const package_s &spec) {
    burndev::program_tag_s init;
    init.at = fin_addr;
    // The same magic that write_package announces as pol_fin_magic.
    init.data = burndev::run_flag_bytes(fin_magic);
    init.delay_ms = spec.init_delay_ms;
    init.has_arg = true, init.arg = 0;
    package.items.push_back(pkgtool::tagged_program_item("pom_init_item", init_entry, burndev::program_tag_text(init)));
    burndev::program_tag_s main;
    main.behaviour = burndev::program_tag_s::behaviour_e::start_main;
    main.has_arg = true, main.arg = 1;
    package.items.push_back(pkgtool::tagged_program_item("pom_main_item", main_entry, burndev::program_tag_text(main)));
}

bool add_main_items(pkgtool::package_spec &package, const package_s &spec, std::string &error) {
    pkgtool::imbr_table table;
    // Flag bits of an IMBR entry, with kind 1 placed in bits 2 to 4: kernel and rootfs get 7,
    // cache gets 5 because it has no image.
    constexpr uint32_t listed = 1, image = 2, raw_kind = 1 << 2;
    for (const partition_s &p : partitions(spec))
        table.parts.push_back(
            {p.name, listed | raw_kind | (p.with_image ? image : 0), static_cast<uint32_t>(p.start_sector), p.sectors});
    // The partition table does not stand in the outer package itself; it travels inside the inner
    // package that becomes tailgon_item. If that cannot be built, nothing from this function has
    // been added yet.
    pkgtool::package_spec inner;
    inner.items = {pkgtool::imbr_item("imbr_mmc", table)};
    pkgtool::item_spec tailgon;
    if (!pkgtool::tailgon_item(inner, tailgon, &error)) return false;
    package.items.push_back(tailgon);
    package.items.push_back(pkgtool::data_item("prevoke_item", std::vector<uint8_t>(5000, 0x3C)));
    package.items.push_back(pkgtool::data_item("kernel", partition_image(spec, "kernel")));
    pkgtool::item_spec rootfs = pkgtool::data_item("rootfs", partition_image(spec, "rootfs"));
    // The item is handed over plain and only marked for compression, so partition_image still
    // gives the bytes to compare with after unpacking.
    rootfs.gzip = true;
    package.items.push_back(rootfs);
    package.items.push_back(
        pkgtool::tagged_program_item("stor_type_item", 0x81000000, report_tag(mmc, capacity_sectors)));
    package.items.push_back(
        pkgtool::tagged_program_item("mmc_fmt_item", 0x81100000, report_tag(mmc, capacity_sectors)));
    package.items.push_back(pkgtool::tagged_program_item("pod_mmc_item", 0x81200000, "VELKSIM option name=pod_mmc"));
    package.items.push_back(pkgtool::tagged_program_item("pod_efuse_item", 0x81300000, "VELKSIM option name=efuse"));
    package.items.push_back(pkgtool::tagged_program_item("pot_reset_item", 0x81400000, "VELKSIM option name=reset"));
    package.items.push_back(
        pkgtool::tagged_program_item("power_off_item", 0x81500000, "VELKSIM option name=power_off"));
    package.items.push_back(pkgtool::update_cfg_item({{"kernel", 1}}));
    return true;
}

}  // namespace

// Each partition starts where the one before it ends. With the default sizes, kernel is at 16384
// with 650 sectors, rootfs at 17034 with 2112, and cache at 19146.
std::vector<partition_s> partitions(const package_s &spec) {
    const uint32_t kernel = sectors_for(spec.kernel_size), rootfs = sectors_for(spec.rootfs_size);
    return {{"kernel", first_partition, kernel, true},
            {"rootfs", first_partition + kernel, rootfs, true},
            {"cache", first_partition + kernel + rootfs, cache_sectors, false}};
}

std::vector<uint8_t> partition_image(const package_s &spec, const std::string &name) {
    // Any name other than "kernel" gets the root file system's bytes.
    const bool kernel = name == "kernel";
    std::vector<uint8_t> out(kernel ? spec.kernel_size : spec.rootfs_size);
    uint32_t x = 0x1234567u;
    for (size_t i = 0; i < out.size(); ++i) {
        // A linear congruential generator with a fixed seed, so every call gives the same noise.
        // The unsigned product wraps by design, and the output is taken from bit 16 up because the
        // lowest bits repeat after short periods.
        x = x * 1103515245u + 12345u;
        // The kernel is noise; the root file system compresses (runs of one byte per 4 KiB).
        out[i] = static_cast<uint8_t>(kernel ? x >> 16 : i / 4096);
    }
    return out;
}

std::vector<uint8_t> root_hash() {
    std::vector<uint8_t> out(32);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(0xA0 + i);
    return out;
}

bool write_package(const std::string &path, const package_s &spec, std::string &error) {
    pkgtool::key_values keys = {{"pol_xfer_len", spec.pol_xfer_len}, {"cfg_addr", 0x80000000},
                                {"pol_fin_addr", fin_addr},          {"pol_fin_magic", fin_magic},
                                {"pom_xfer_len", 0x10000},           {"pot_para_addr", pot_addr},
                                {"pot_para_magic", pot_magic},       {"pod_dwn_addr", 0x80300000},
                                {"imbr_dwn_addr", 0x80400000},       {"misc_cfg_val", spec.secure ? 3u : 0u}};
    pkgtool::package_spec package;
    if (spec.secure) package.version = 1;
    package.items.push_back(pkgtool::plug_cfg_item(keys));
    std::vector<uint32_t> dram(32), cpu(4);
    // Each word carries its own index, so a shifted or swapped value can be recognised: dram[5] is
    // 0xD0000005.
    for (uint32_t i = 0; i < 32; ++i) dram[i] = 0xD0000000 + i;
    for (uint32_t i = 0; i < 4; ++i) cpu[i] = 0xC0000000 + i;
    // The boot stages and the GPT on MMC storage (the "SYS" group), in sectors.
    std::vector<uint32_t> sys(40, 0);
    const uint32_t group[] = {0, 32, 64, 1024, 2, 4096, 2048, 2};
    // param_cfg_item names values by position, so the group lands in p20 to p27 (1024 becomes p23)
    // and the other entries stay zero.
    for (int i = 0; i < 8; ++i) sys[20 + i] = group[i];
    // OPT: a full burn (p0), reset at the end (p1), verified (p2), the dump selector (p3); no DRAM
    // set-up program (p5).
    package.items.push_back(pkgtool::param_cfg_item(
        {{"OPT", {1, 1, 2, spec.dump_selector, 0, 0, 0, 0}}, {"SYS", sys}, {"DRAM", dram}, {"CPU", cpu}}));
    add_loader_items(package, spec);
    if (spec.main_items && !add_main_items(package, spec, error)) return false;
    if (spec.firm_ver != 0) {
        pkgtool::item_spec ver = pkgtool::param_cfg_item({{"FIRM_VER", {spec.firm_ver}}});
        // param_cfg_item gives its item the name "param_cfg", which the main configuration already
        // uses, so this one is renamed.
        ver.name = "firm_ver_item";
        ver.table_name.reset();
        package.items.push_back(ver);
    }
    if (spec.secure) package.items.push_back(pkgtool::data_item("root_hash_item", root_hash()));

    if (spec.with_engine) {
        pkgtool::item_spec engine;
        if (spec.engine_corrupt) {
            engine = pkgtool::engine_item(pkgtool::bytes(4096, 0x5A));
        } else if (!pkgtool::engine_item_from_file(
                       spec.engine_path.empty() ? engine_beside_program() : spec.engine_path, engine, &error)) {
            return false;
        }
        package.items.push_back(std::move(engine));
    }
    // Only the chosen branch is evaluated, so an unsigned package never causes a key to be
    // generated.
    return pkgtool::make_package_file(package, path, spec.secure ? private_key() : "", &error);
}

// Two lowercase digits per byte, high half first: 0xA0 becomes "a0", and empty input gives an
// empty string.
std::string hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

}  // namespace burn_test_package
