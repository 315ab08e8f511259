/* The engine extractor: copies the package item "dorvat" out of a package, decoded piece by
   piece, into the engine library file beside the running program. It loads the string table,
   the package reader and both item codecs itself, from the program's folder, for each call. */
#include "engload_if.h"

#include <if_center.h>
#include <module_common.h>
#include <pkgread_if.h>
#include <rotcodec_if.h>
#include <strpool_if.h>
#include <subcodec_if.h>

#include <stdio.h>

#define COPY_PIECE 4096
#define SMALL_PIECE 16

enum { HELPER_STRPOOL, HELPER_PKGREAD, HELPER_SUBCODEC, HELPER_ROTCODEC, HELPER_COUNT };

static const char *const helper_dll[HELPER_COUNT] = {"strpool.dll", "pkgread.dll", "subcodec.dll", "rotcodec.dll"};
static const char *const helper_guid[HELPER_COUNT] = {STRPOOL_GUID, PKGREAD_GUID, SUBCODEC_GUID, ROTCODEC_GUID};

typedef int (*decode_fn)(void *buffer, uint32_t length, uint32_t parameter);

/* Windows compares paths without regard to case, and takes "/" for "\". */
static int same_platform_path(const char *a, const char *b) {
    for (;; a++, b++) {
        char x = *a == '/' ? '\\' : *a;
        char y = *b == '/' ? '\\' : *b;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return 0;
        if (x == '\0') return 1;
    }
}

/* The extractor deletes and writes the file it is given, so it accepts only its own output
   file beside the program, never any other path; expected receives that file's path as the
   program folder spells it, which is the one used from then on. */
static int check_output_path(const char *dorvat_path, char expected[MAX_PATH]) {
    char dir[MAX_PATH];
    int ret = GetModuleDir(dir);

    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", "dorvat_load", __LINE__, ret);
        return __LINE__;
    }
    if (snprintf(expected, MAX_PATH, "%s\\%s", dir, ENGLOAD_OUTPUT_NAME) >= MAX_PATH) {
        LogPrint("Err: %s %d\n", "dorvat_load", __LINE__);
        return __LINE__;
    }
    if (!same_platform_path(dorvat_path, expected)) {
        LogPrint("Err: %s %d output %s is not %s\n", "dorvat_load", __LINE__, dorvat_path, expected);
        return __LINE__;
    }
    return 0;
}

static int write_all(FILE *file, const void *data, size_t length) {
    return length == 0 || fwrite(data, 1, length, file) == length ? 0 : -1;
}

/* Step 8: the stored bytes, decoded, cut at the real length. */
static int copy_item(const pkgread_if *pkgread, pkg_handle *package, pkg_section *item, decode_fn decode,
                     uint32_t codec, uint64_t file_len, uint64_t item_len, FILE *out) {
    uint8_t buffer[COPY_PIECE];
    uint32_t taken = 0;
    int ret;

    while ((uint64_t)taken + COPY_PIECE < item_len) {
        memset(buffer, 0, sizeof(buffer));
        ret = pkgread->unpack_get_section_data(package, item, buffer, COPY_PIECE, taken, 0);
        if (ret != 0) {
            LogPrint("Err: %s %d ret %d\n", "deload.c", __LINE__, ret);
            return __LINE__;
        }
        decode(buffer, COPY_PIECE, codec);
        if (write_all(out, buffer, COPY_PIECE) != 0) {
            LogPrint("Err: %s %d write failed\n", "dorvat_load", __LINE__);
            return __LINE__;
        }
        taken += COPY_PIECE;
    }
    while ((uint64_t)taken + SMALL_PIECE <= item_len) {
        size_t keep;

        memset(buffer, 0, SMALL_PIECE);
        ret = pkgread->unpack_get_section_data(package, item, buffer, SMALL_PIECE, taken, 0);
        if (ret != 0) {
            LogPrint("Err: %s %d ret %d\n", "deload.c", __LINE__, ret);
            return __LINE__;
        }
        decode(buffer, SMALL_PIECE, codec);
        if ((uint64_t)taken + SMALL_PIECE <= file_len)
            keep = SMALL_PIECE;
        else
            keep = (uint64_t)taken < file_len ? (size_t)(file_len - taken) : 0;
        if (write_all(out, buffer, keep) != 0) {
            LogPrint("Err: %s %d write failed\n", "dorvat_load", __LINE__);
            return __LINE__;
        }
        taken += SMALL_PIECE;
    }
    return 0;
}

static int dorvat_load(const char *pkg_path, const char *dorvat_path_given) {
    char dorvat_path[MAX_PATH];
    interface_entry entries[HELPER_COUNT];
    void *tables[HELPER_COUNT];
    const strpool_if *strpool;
    const pkgread_if *pkgread;
    pkg_handle *package = NULL;
    pkg_section *item;
    FILE *out = NULL;
    char text[PKG_NAME_TEXT_MAX];
    char name[PKG_ITEM_NAME_FIELD];
    uint32_t version = 0;
    uint32_t count = 0;
    uint32_t codec = 0;
    uint32_t hash = 0;
    uint32_t low = 0;
    uint32_t high = 0;
    uint64_t file_len;
    uint64_t item_len;
    decode_fn decode;
    int loaded = 0;
    int ret = 0;
    int i;

    memset(entries, 0, sizeof(entries));
    if (pkg_path == NULL || dorvat_path_given == NULL) {
        LogPrint("Err: %s %d\n", "dorvat_load", __LINE__);
        return __LINE__;
    }
    if (strlen(dorvat_path_given) >= MAX_PATH) {
        LogPrint("Err: %s %d\n", "dorvat_load", __LINE__);
        return __LINE__;
    }
    ret = check_output_path(dorvat_path_given, dorvat_path);
    if (ret != 0) return ret;

    for (loaded = 0; loaded < HELPER_COUNT; loaded++) {
        tables[loaded] = load_plugin(&entries[loaded], helper_dll[loaded], helper_guid[loaded]);
        if (tables[loaded] == NULL) {
            LogPrint("Err: %s %d interface of %s missing\n", "deload.c", __LINE__, helper_dll[loaded]);
            ret = __LINE__;
            if (entries[loaded].plug != NULL) loaded++;
            goto end;
        }
    }
    strpool = (const strpool_if *)tables[HELPER_STRPOOL];
    pkgread = (const pkgread_if *)tables[HELPER_PKGREAD];

    package = pkgread->unpack_init(pkg_path, strpool);
    if (package == NULL) {
        LogPrint("Err: %s %d ret %d\n", "deload.c", __LINE__, 0);
        ret = __LINE__;
        goto end;
    }
    if ((ret = pkgread->unpack_isvalid(package)) != 0 || (ret = pkgread->unpack_get_ver(package, &version)) != 0 ||
        (ret = pkgread->unpack_get_hdr_string(package, text)) != 0 ||
        (ret = pkgread->unpack_get_pkg_name(package, text)) != 0 ||
        (ret = pkgread->unpack_get_item_cnt(package, &count)) != 0) {
        LogPrint("Err: %s %d ret %d\n", "deload.c", __LINE__, ret);
        ret = __LINE__;
        goto end;
    }

    memset(name, 0, sizeof(name));
    memcpy(name, ENGLOAD_ITEM_NAME, sizeof(ENGLOAD_ITEM_NAME));
    item = pkgread->unpack_get_item_byname(package, 1, name);
    if (item == NULL) {
        LogPrint("Err: %s %d", "deload.c", __LINE__);
        LogPrint("get_item_byname dorvat failed !");
        ret = __LINE__;
        goto end;
    }
    if ((ret = pkgread->unpack_get_item_codec(package, item, &codec)) != 0 ||
        (ret = pkgread->unpack_get_item_hash(package, item, &hash)) != 0) {
        LogPrint("Err: %s %d ret %d\n", "deload.c", __LINE__, ret);
        ret = __LINE__;
        goto end;
    }
    if ((ret = pkgread->unpack_get_item_filelen(package, item, &low, &high)) != 0) {
        LogPrint("Err: %s %d ret %d\n", "deload.c", __LINE__, ret);
        ret = __LINE__;
        goto end;
    }
    file_len = ((uint64_t)high << 32) | low;
    if ((ret = pkgread->unpack_get_item_len(package, item, &low, &high)) != 0) {
        LogPrint("Err: %s %d ret %d\n", "deload.c", __LINE__, ret);
        ret = __LINE__;
        goto end;
    }
    item_len = ((uint64_t)high << 32) | low;
    if ((ret = pkgread->unpack_get_item_name(package, item, text)) != 0) {
        LogPrint("Err: %s %d ret %d\n", "deload.c", __LINE__, ret);
        ret = __LINE__;
        goto end;
    }
    /* The copy takes 16-byte pieces up to the stored length and keeps the real length: an item
       whose stored length is not a whole number of pieces, or shorter than its real length,
       would give a cut engine file. Offsets are 32-bit. */
    if (item_len % SMALL_PIECE != 0 || file_len > item_len || item_len > 0xFFFFFFFFu) {
        LogPrint("Err: %s %d dorvat file_len=%llx item_len=%llx\n", "dorvat_load", __LINE__,
                 (unsigned long long)file_len, (unsigned long long)item_len);
        ret = __LINE__;
        goto end;
    }

    if (IsFileExist(dorvat_path) == 0) {
        if (remove(dorvat_path) != 0) {
            LogPrint("Err: %s %d \n", "dorvat_load", __LINE__);
            ret = __LINE__;
            goto end;
        }
        LogPrint("发现并成功删除: %s\n", dorvat_path);
    }
    out = fopen(dorvat_path, "wb");
    if (out == NULL) {
        LogPrint("Err: %s %d fopen %s failed", "dorvat_load", __LINE__, dorvat_path);
        ret = __LINE__;
        goto end;
    }
    decode = (version & PKG_VERSION_ROTCODEC) ? ((const rotcodec_if *)tables[HELPER_ROTCODEC])->decode_buffer
                                              : ((const subcodec_if *)tables[HELPER_SUBCODEC])->decode_buffer;
    ret = copy_item(pkgread, package, item, decode, codec, file_len, item_len, out);

end:
    if (out != NULL && fclose(out) != 0) {
        LogPrint("Err:%s %d \n", "dorvat_load", __LINE__);
        if (ret == 0) ret = __LINE__;
    }
    if (ret != 0) LogPrint("Err:%s %d ret=%d\n", "dorvat_load", __LINE__, ret);
    if (package != NULL) ((const pkgread_if *)tables[HELPER_PKGREAD])->unpack_uninit(package);
    for (i = 0; i < loaded; i++) {
        int unload = unload_plugin(&entries[i]);
        if (unload != 0) {
            LogPrint("Err: %s %d\n", "dorvat_load", __LINE__);
            LogPrint("Err: del_Interface ret=%d", unload);
        }
    }
    return ret;
}

MODULE_INTERFACE_TABLE(ENGLOAD_GUID, engload_if, {.dorvat_load = dorvat_load})
