// The plug para record from the package's "plug_cfg": section "map", required keys first.
#include "plug_cfg.h"

#include "burn_modules.h"

#include <module_common.h>

namespace {

// Fills the plug para record from a JSON section by walking two tables that pair a key with the
// byte offset of its field. Opening the file, filling the record and closing the file happen in
// one call, while the fill step can also be used alone on a file that is already open. Required
// keys are read before optional ones, so a missing required key ends the work before any optional
// field is touched.
struct plug_key {
    const char *key;
    size_t offset;
};

// The key text is the field's own name, so renaming a field in plug_para_t also changes the JSON
// key that is looked up. For example, cfg_addr gives the pair "cfg_addr" and 12.
#define PLUG_KEY(name) \
    { #name, offsetof(plug_para_t, name) }

const plug_key required_keys[] = {
    PLUG_KEY(pol_xfer_len), PLUG_KEY(cfg_addr),      PLUG_KEY(pol_fin_addr),   PLUG_KEY(pol_fin_magic),
    PLUG_KEY(pom_xfer_len), PLUG_KEY(pot_para_addr), PLUG_KEY(pot_para_magic), PLUG_KEY(pod_dwn_addr),
};

// Optional keys in the order they are read; an absent one leaves its field 0.
const plug_key optional_keys[] = {
    PLUG_KEY(imbr_dwn_addr),         PLUG_KEY(spnd_nftl_start),       PLUG_KEY(spnd_lib_addr),
    PLUG_KEY(spnd_nftl_addr),        PLUG_KEY(spnd_param_addr),       PLUG_KEY(spnddrv_dwn_addr),
    PLUG_KEY(dram_id_addr),          PLUG_KEY(pmc_sys_stat_addr),     PLUG_KEY(pmc_lock_ctl_addr),
    PLUG_KEY(net_spnd_param_offset), PLUG_KEY(net_dram_base),         PLUG_KEY(net_raw_rsvd_offset),
    PLUG_KEY(net_lib_offset),        PLUG_KEY(net_nftl_param_offset), PLUG_KEY(misc_cfg_val),
    PLUG_KEY(net_imbr_offset),       PLUG_KEY(nor_param_offset),      PLUG_KEY(boot_param_offset),
    PLUG_KEY(opt_param_offset),      PLUG_KEY(sys_param_offset),      PLUG_KEY(pmc_lock_key),
};

#undef PLUG_KEY

// The cast relies on every tabled field being a uint32_t; a field of another width would need its
// own handling.
uint32_t *field(plug_para_t *out, const plug_key &key) {
    return (uint32_t *)((uint8_t *)out + key.offset);
}

}  // namespace

// The record is not cleared first: the unused words keep what the caller had there, and after a
// failure the required fields read before the missing key are already overwritten.
int fill_plug_cfg(const cfgjson_if *json, cfgjson_config *handle, plug_para_t *out) {
    if (json == NULL || handle == NULL || out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    for (const plug_key &key : required_keys) {
        UINT32 value = 0;
        int ret = json->GetKeyNumber(handle, PLUG_CFG_SECTION, key.key, 0, &value);
        if (ret != 0) {
            LogPrint("err: %s %d key %s ret %d\n", __func__, __LINE__, key.key, ret);
            return __LINE__;
        }
        *field(out, key) = value;
    }
    // A failed read is neither logged nor returned, so a key that is absent and a key set to 0
    // look the same afterwards.
    for (const plug_key &key : optional_keys) {
        UINT32 value = 0;
        *field(out, key) = json->GetKeyNumber(handle, PLUG_CFG_SECTION, key.key, 0, &value) == 0 ? value : 0;
    }
    return 0;
}

int get_plug_para(const cfgjson_if *json, cfgjson_config *handle, plug_para_t *out) {
    return fill_plug_cfg(json, handle, out);
}

int Get_Plug_Cfg(interface_center *center, const rotcodec_if *codec, plug_para_t *out, const char *path) {
    if (center == NULL || codec == NULL || out == NULL || path == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const cfgjson_if *json = (const cfgjson_if *)find_interface(center, CFGJSON_GUID);
    if (json == NULL) {
        LogPrint("err: %s %d no %s\n", __func__, __LINE__, CFGJSON_DLL);
        return __LINE__;
    }
    cfgjson_config *handle = json->OpenConfig(path);
    if (handle == NULL) {
        LogPrint("err: %s %d OpenConfig %s\n", __func__, __LINE__, path);
        return __LINE__;
    }
    // A failure here does not return at once, because the opened handle must still be closed
    // below.
    int ret = fill_plug_cfg(json, handle, out);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
    }
    // A close failure is only logged; the record is already filled, so the result stays that of
    // the fill.
    if (json->CloseConfig(handle) != 0) LogPrint("err: %s %d cfgjsn_if->CloseConfig fail\n", __func__, __LINE__);
    return ret;
}

void dump_plug_para(const plug_para_t *plug) {
    if (plug == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return;
    }
    LogPrint("pol_xfer_len 0x%08x\n", plug->pol_xfer_len);
    LogPrint("cfg_addr 0x%08x\n", plug->cfg_addr);
    LogPrint("pol_fin_addr 0x%08x\n", plug->pol_fin_addr);
    LogPrint("pol_fin_magic 0x%08x\n", plug->pol_fin_magic);
    LogPrint("pom_xfer_len 0x%08x\n", plug->pom_xfer_len);
    LogPrint("pot_para_addr 0x%08x\n", plug->pot_para_addr);
    LogPrint("pot_para_magic 0x%08x\n", plug->pot_para_magic);
    LogPrint("pod_dwn_addr 0x%08x\n", plug->pod_dwn_addr);
    LogPrint("imbr_dwn_addr 0x%08x\n", plug->imbr_dwn_addr);
    // The label here and on the next line differs from the field name and the JSON key, which say
    // spnd, so search the log for spi_nand.
    LogPrint("spi_nand_lib_addr 0x%08x\n", plug->spnd_lib_addr);
    LogPrint("spi_nand_param_addr 0x%08x\n", plug->spnd_param_addr);
}
