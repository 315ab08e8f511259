// Update-mode records: the update list from "update_cfg_item" and the block's data_cfg.
#include "update_cfg.h"

#include "burn_modules.h"
#include "burn_msg.h"
#include "pkg_access.h"

#include <cfgjson_if.h>
#include <compat/object_handles.h>
#include <module_common.h>

#include <stdio.h>

// Turns one text item of the package into a table of name and value pairs, and manages the
// partition flags that decide what an update keeps. parsing_update_cfg_file extracts the item to a
// temporary file, read_update_file walks its lines, and update_cfg_parse_line decodes one line at
// a time. The remaining functions work on a data_cfg that the thread block holds as a 32-bit
// handle. data_cfg_attach must store that handle before set_update_index or the flag readers can
// succeed, and cur_imbr_index selects the storage entry they read.
int update_cfg_parse_line(const char *line, update_cfg_entry *entry) {
    if (line == NULL || entry == NULL) return 0;
    const char *colon = strchr(line, ':');
    if (colon == NULL) return 0;
    const char *name = strchr(line, '"');
    const char *name_end = name != NULL ? strchr(name + 1, '"') : NULL;
    if (name_end == NULL) return 0;
    // The search starts after the colon so that the quotes of the name are not taken for the
    // value. A section opening such as "update": { has no quote there and yields 0.
    const char *value = strchr(colon + 1, '"');
    const char *value_end = value != NULL ? strchr(value + 1, '"') : NULL;
    if (value_end == NULL || value[1] < '0' || value[1] > '9') return 0;
    size_t name_len = (size_t)(name_end - name - 1);
    // A name of 23 characters still leaves room for the terminating zero in the 24-byte field. A
    // longer one gives -1 instead of 0, so the reader stops rather than skipping the line.
    if (name_len >= UPDATE_CFG_NAME_FIELD) return -1;
    uint32_t number = 0;
    // Digits accumulate up to the first other character or the closing quote: "12" goes 1, then 1
    // * 10 + 2 = 12, and "12ab" also gives 12.
    for (const char *p = value + 1; p < value_end && *p >= '0' && *p <= '9'; ++p)
        number = number * 10 + (uint32_t)(*p - '0');
    // Clearing the whole field supplies the terminator that memcpy does not write. The entry is
    // touched only after every check has passed.
    memset(entry->name, 0, sizeof entry->name);
    memcpy(entry->name, name + 1, name_len);
    entry->value = number;
    return 1;
}

// Reads the extracted file at path into out: the key count through cfgjson, the entries as text.
static int read_update_file(const cfgjson_if *json, const char *path, update_cfg_t *out) {
    cfgjson_config *config = json->OpenConfig(path);
    if (config == NULL) {
        LogPrint("err: %s %d OpenConfig %s\n", __func__, __LINE__, path);
        return __LINE__;
    }
    // From here on, errors are recorded in ret instead of returned, so that control still reaches
    // CloseConfig and fclose at the end.
    int ret = 0;
    int key_count = 0;
    if (json->GetSectionKeyCount(config, UPDATE_CFG_SECTION, &key_count) != 0 || key_count < 0) {
        LogPrint("err: %s %d no section %s\n", __func__, __LINE__, UPDATE_CFG_SECTION);
        ret = __LINE__;
    }
    // The count comes from the JSON parser and the entries come from the text scan below; the two
    // are not compared here.
    out->key_count = (uint32_t)key_count;
    FILE *text = ret == 0 ? fopen(path, "r") : NULL;
    if (ret == 0 && text == NULL) {
        LogPrint("err: %s %d fopen %s failed\n", __func__, __LINE__, path);
        ret = __LINE__;
    }
    char line[UPDATE_CFG_LINE];
    int index = 0;
    while (ret == 0 && fgets(line, sizeof line, text) != NULL) {
        update_cfg_entry entry;
        int found = update_cfg_parse_line(line, &entry);
        if (found == 0) continue;
        // The bound is tested before the store: indexes 0 to 30 fit, and a 32nd entry line ends
        // the read with an error. Entries already stored stay in out.
        if (found < 0 || index >= UPDATE_CFG_ENTRIES) {
            LogPrint("err: %s %d entry %d does not fit: %s\n", __func__, __LINE__, index, line);
            ret = __LINE__;
            break;
        }
        out->entry[index++] = entry;
    }
    // A failed close is logged but leaves ret as it is, so entries that were read still count as
    // success.
    if (json->CloseConfig(config) != 0) LogPrint("err: %s %d CloseConfig fail\n", __func__, __LINE__);
    if (text != NULL) fclose(text);
    return ret;
}

// The center must already hold loaded modules, because all four interfaces are looked up before
// the package is opened. Failures up to and including the open return directly; after it, the code
// runs through to the close and the removal of the extracted file.
int parsing_update_cfg_file(dorvat_thread_para *para, interface_center *center, update_cfg_t *out) {
    if (para == NULL || center == NULL || out == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    memset(out, 0, sizeof *out);
    const cfgjson_if *json = (const cfgjson_if *)find_interface(center, CFGJSON_GUID);
    const strpool_if *strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    if (json == NULL || strpool == NULL || pkgread == NULL || rotcodec == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    char path[MAX_PATH];
    if (pkg_item_path(para->WorkDir, UPDATE_CFG_ITEM, path) != 0) return __LINE__;
    pkg_handle *handle = NULL;
    if (pkg_file_open(pkgread, strpool, para->PKGPath, &handle) != 0 || handle == NULL) {
        LogPrint("err: %s %d open %s\n", __func__, __LINE__, para->PKGPath);
        return __LINE__;
    }
    int ret = save_pkg_item_to_file(pkgread, rotcodec, handle, PKG_ITEM_SELECTOR, UPDATE_CFG_ITEM, path);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        // Only a failed extraction is reported through send_err_msg; the other failures here are
        // logged and returned.
        send_err_msg(para, BURN_ERR_GET_ITEM);
        ret = __LINE__;
    } else {
        ret = read_update_file(json, path, out);
    }
    if (pkg_file_close(pkgread, handle) != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        // An earlier error takes precedence over the close error, so the caller sees the first
        // failure.
        if (ret == 0) ret = __LINE__;
    }
    // Runs after a failed extraction or read as well, so the work folder does not keep the
    // temporary file.
    remove(path);
    return ret;
}

int check_update_flags(const data_cfg_t *cfg) {
    if (cfg == NULL || cfg->cur_imbr_index >= DATA_CFG_STORAGES) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const data_cfg_storage *storage = &cfg->storage[cfg->cur_imbr_index];
    // A part_count above 32 is cut to the array size, so the loop cannot run past part[].
    uint32_t count = storage->part_count < DATA_CFG_PARTITIONS ? storage->part_count : DATA_CFG_PARTITIONS;
    for (uint32_t i = 0; i < count; ++i) {
        // Every non-zero flag is refused here, whereas data_cfg_reserved accepts only the value 1
        // as reserved.
        if (storage->part[i].flag != 0) {
            LogPrint("err: %s %d index %u flag %u\n", __func__, __LINE__, i, storage->part[i].flag);
            return __LINE__;
        }
    }
    return 0;
}

int set_update_index(dorvat_thread_para *para, uint32_t storage_type) {
    data_cfg_t *cfg = data_cfg_of(para);
    if (cfg == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    switch (storage_type) {
    case 3:
    case 4: cfg->cur_imbr_index = 2; break;
    case 6: cfg->cur_imbr_index = 1; break;
    case 7: cfg->cur_imbr_index = 0; break;
    // An unlisted type keeps the index chosen earlier and still returns 0, so success does not
    // prove that the index changed.
    default: break;
    }
    return 0;
}

int data_cfg_reserve_flag(const dorvat_thread_para *para, uint32_t index, uint16_t *flag) {
    const data_cfg_t *cfg = data_cfg_of(para);
    if (cfg == NULL || flag == NULL || cfg->cur_imbr_index >= DATA_CFG_STORAGES || index >= DATA_CFG_PARTITIONS)
        return __LINE__;
    *flag = cfg->storage[cfg->cur_imbr_index].part[index].flag;
    return 0;
}

int data_cfg_userdata_reserve_flag(const dorvat_thread_para *para, uint16_t *flag) {
    const data_cfg_t *cfg = data_cfg_of(para);
    if (cfg == NULL || flag == NULL || cfg->cur_imbr_index >= DATA_CFG_STORAGES) return __LINE__;
    const uint32_t count = cfg->storage[cfg->cur_imbr_index].part_count;
    // A count above 32 is refused rather than cut, because the last entry would lie outside the
    // array. With a count of 5 the flag is read from index 4.
    if (count == 0 || count > DATA_CFG_PARTITIONS) return __LINE__;
    return data_cfg_reserve_flag(para, count - 1, flag);
}

// A failed lookup also gives 0, so a block without an update record reports every partition as not
// reserved.
int data_cfg_reserved(const dorvat_thread_para *para, uint32_t index) {
    uint16_t flag = 0;
    return data_cfg_reserve_flag(para, index, &flag) == 0 && flag == 1;
}

int data_cfg_attach(dorvat_thread_para *para, data_cfg_t *cfg) {
    // A block that already holds a handle is refused, since overwriting it would lose the only
    // reference kept in the block. Detach first to replace a record.
    if (para == NULL || cfg == NULL || para->update_record != 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint32_t handle = compat_handle_register(cfg, BURN_KIND_DATA_CFG);
    if (handle == 0) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    para->update_record = handle;
    return 0;
}

data_cfg_t *data_cfg_of(const dorvat_thread_para *para) {
    if (para == NULL || para->update_record == 0) return NULL;
    // The kind given here must match the one used in data_cfg_attach.
    return (data_cfg_t *)compat_handle_resolve(para->update_record, BURN_KIND_DATA_CFG);
}

data_cfg_t *data_cfg_detach(dorvat_thread_para *para) {
    if (para == NULL || para->update_record == 0) return NULL;
    data_cfg_t *cfg = (data_cfg_t *)compat_handle_release(para->update_record, BURN_KIND_DATA_CFG);
    // The field is cleared only when the release yields a pointer. The data_cfg itself is not
    // freed here; the caller receives it back.
    if (cfg != NULL) para->update_record = 0;
    return cfg;
}
