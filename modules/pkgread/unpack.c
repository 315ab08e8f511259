/* The firmware package reader: opens a " PK " container read-only and hands out its header
   values, its item list and the stored bytes of items in aligned pieces.

   A package comes from outside: every offset, count and length taken from it is checked in 64
   bits against the file's size (and names against the string table) before it is used, and
   every read must deliver all its bytes. */
#define _POSIX_C_SOURCE 200809L
/* Must stand before the first system header to take effect. It makes off_t 64 bits wide on 32-bit
   Linux too, so packages beyond 2 GiB can be measured and read. */
#define _FILE_OFFSET_BITS 64
#include "unpack.h"

#include <module_common.h>

#include <string.h>
#include <sys/types.h>

#define STRTAB_CAPACITY 6
#define STRTAB_ALIGNMENT 16

/* Moves to an absolute position and returns nonzero on failure. */
static int seek_to(FILE *file, uint64_t offset) {
    off_t position = (off_t)offset;

    /* The converted value is compared with the original, because off_t is signed and may be
       narrower: an offset of 2^63 or more would turn negative, and a 32-bit off_t would cut
       0x100000010 down to 0x10. */
    if (position < 0 || (uint64_t)position != offset) return -1;
    return fseeko(file, position, SEEK_SET);
}

/* True when [offset, offset + length) lies inside a file of size bytes. */
static int range_in_file(uint64_t offset, uint64_t length, uint64_t size) {
    /* Written with a subtraction, because offset + length could wrap around in 64 bits. With size
       100, offset 90 allows a length of up to 10, and offset 100 allows only 0. */
    return offset <= size && length <= size - offset;
}

/* Used both by unpack_uninit and by each failure in unpack_init after the allocation, so it copes
   with a half-built handle by testing each member. The string table goes back through the
   interface given at open, which therefore has to outlive the handle. */
static void release(pkg_handle *handle) {
    if (handle->hstab != NULL && handle->strpool != NULL) handle->strpool->strtab_uninit(handle->hstab);
    if (handle->file != NULL) fclose(handle->file);
    if (handle->items != NULL) __MemFree(handle->items);
    __MemFree(handle);
}

/* Reads from the current file position, so unpack_init rewinds first. The bytes land directly in
   the packed struct without conversion, which fits a little-endian processor. */
static int read_header(pkg_handle *handle) {
    uint8_t *header = (uint8_t *)&handle->BlockInfo;

    /* Three reads of 32, 64 and 48 bytes, each of which must be complete. */
    if (fread(header, 1, 32, handle->file) != 32) return __LINE__;
    if (fread(header + 32, 1, 64, handle->file) != 64) return __LINE__;
    if (fread(header + 96, 1, 48, handle->file) != 48) return __LINE__;
    return 0;
}

/* Reads the string table into a temporary buffer and passes it to the string module. On failure
   the buffer is freed here, while hstab stays in the handle for release to clean up. */
static int load_string_table(pkg_handle *handle) {
    const pkg_header *header = &handle->BlockInfo;
    uint8_t *buffer;
    uint32_t count;
    uint32_t i;

    if (!range_in_file(header->strtab_offset, header->strtab_len, handle->file_size)) {
        LogPrint("Err: %s %d strtab_offset=%llx strtab_len=%x file_size=%llx", "unpack_init", __LINE__,
                 (unsigned long long)header->strtab_offset, header->strtab_len, (unsigned long long)handle->file_size);
        return __LINE__;
    }
    /* An empty table still requests 1 byte, so that NULL can only mean a failed allocation. */
    buffer = (uint8_t *)__MemAlloc(header->strtab_len == 0 ? 1 : header->strtab_len);
    if (buffer == NULL) {
        LogPrint("Err: %s %d ", "unpack_init", __LINE__);
        LogPrint("strbuf_len=%d", (int)header->strtab_len);
        return __LINE__;
    }
    if (seek_to(handle->file, header->strtab_offset) != 0 ||
        fread(buffer, 1, header->strtab_len, handle->file) != header->strtab_len) {
        LogPrint("Err: %s %d read strtab failed", "unpack_init", __LINE__);
        __MemFree(buffer);
        return __LINE__;
    }
    /* Stored in the handle at once, so that release finds the table if strtab_set_strbuf fails
       next. */
    handle->hstab = handle->strpool->strtab_init(STRTAB_CAPACITY, STRTAB_ALIGNMENT);
    if (handle->hstab == NULL) {
        LogPrint("Err: %s %d ", "unpack_init", __LINE__);
        __MemFree(buffer);
        return __LINE__;
    }
    if (handle->strpool->strtab_set_strbuf(handle->hstab, buffer, header->strtab_len) != 0) {
        LogPrint("Err: %s %d ", "unpack_init", __LINE__);
        __MemFree(buffer);
        return __LINE__;
    }
    /* From here on the texts are reached through hstab only, not through buffer. */
    __MemFree(buffer);
    /* Every text the string module counted is reached once by index as soon as it is loaded: the
       module logs an index it cannot resolve, so a table whose count and texts disagree shows in
       the log when the package is opened, not at the first name lookup. The texts are not kept;
       names are looked up by offset later. */
    count = handle->strpool->strtab_get_cnt(handle->hstab);
    for (i = 0; i < count; i++) (void)handle->strpool->strtab_get_str_byIndex(handle->hstab, i);
    return 0;
}

/* Loads the whole item table in one read; lookups later index this array. An array left behind by
   a failed read is freed by release, not here. */
static int load_items(pkg_handle *handle) {
    const pkg_header *header = &handle->BlockInfo;
    /* Widened before multiplying: 60000000 items need 4800000000 bytes, which would shrink to
       505032704 in 32 bits. */
    uint64_t table_size = (uint64_t)header->section_cnt * PKG_ITEM_SIZE;

    /* The SIZE_MAX test matters where size_t has 32 bits, since table_size is cast to it below.
       For example, 3 items take 240 bytes, so a table at offset 1000 needs a file of at least 1240
       bytes. */
    if (!range_in_file(header->item_table_offset, table_size, handle->file_size) || table_size > SIZE_MAX) {
        LogPrint("Err: %s %d section_cnt=%u item_offset=%llx file_size=%llx", "unpack_init", __LINE__,
                 header->section_cnt, (unsigned long long)header->item_table_offset,
                 (unsigned long long)handle->file_size);
        return __LINE__;
    }
    handle->items = (pkg_item *)__MemAlloc(table_size == 0 ? 1 : (size_t)table_size);
    if (handle->items == NULL) {
        LogPrint("Err: %s %d ", "unpack_init", __LINE__);
        return __LINE__;
    }
    if (seek_to(handle->file, header->item_table_offset) != 0 ||
        fread(handle->items, 1, (size_t)table_size, handle->file) != (size_t)table_size) {
        LogPrint("Err: %s %d read items failed", "unpack_init", __LINE__);
        return __LINE__;
    }
    return 0;
}

/* Measures the file, then reads the header, the string table and the items, in that order because
   each later step needs the earlier values. The file stays open for unpack_get_section_data. A
   returned handle is loaded but not yet judged: the magic, the string count, the names and the
   data ranges are tested by unpack_isvalid, which the caller runs separately. */
static pkg_handle *unpack_init(const char *path, const strpool_if *strpool) {
    pkg_handle *handle;
    off_t end;

    if (path == NULL || path[0] == '\0' || strpool == NULL) {
        LogPrint("Err: %s %d ", "unpack_init", __LINE__);
        return NULL;
    }
    /* sizeof does not evaluate its operand, so naming handle before it is allocated is fine. */
    if (strlen(path) >= sizeof(handle->path)) {
        LogPrint("Err: %s %d path too long %s", "unpack_init", __LINE__, path);
        return NULL;
    }
    /* release tests file, hstab and items even if the open stops before they are set, so this
       relies on __MemAlloc returning zeroed memory. */
    handle = (pkg_handle *)__MemAlloc(sizeof(*handle));
    if (handle == NULL) {
        LogPrint("Err: %s %d ", "unpack_init", __LINE__);
        return NULL;
    }
    memcpy(handle->path, path, strlen(path) + 1);
    handle->strpool = strpool;
    handle->file = fopen(path, "rb");
    if (handle->file == NULL) {
        LogPrint("Err: %s %d fopen %s failed", "unpack_init", __LINE__, path);
        release(handle);
        return NULL;
    }
    /* Seeks to the end to learn the size, then back to 0, where read_header expects to start. */
    if (fseeko(handle->file, 0, SEEK_END) != 0 || (end = ftello(handle->file)) < 0 ||
        fseeko(handle->file, 0, SEEK_SET) != 0) {
        LogPrint("Err: %s %d size of %s unknown", "unpack_init", __LINE__, path);
        release(handle);
        return NULL;
    }
    handle->file_size = (uint64_t)end;
    if (read_header(handle) != 0) {
        LogPrint("Err: %s %d header short, file_size=%llu", "unpack_init", __LINE__,
                 (unsigned long long)handle->file_size);
        release(handle);
        return NULL;
    }
    /* The items are loaded only if the string table succeeded. Both functions log their own
       errors, so nothing is added here. */
    if (load_string_table(handle) != 0 || load_items(handle) != 0) {
        release(handle);
        return NULL;
    }
    return handle;
}

static int unpack_uninit(pkg_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err: %s %d", "unpack_uninit", __LINE__);
        return __LINE__;
    }
    release(handle);
    return 0;
}

/* The string-table text at offset, or NULL (logged) when the offset lies outside the table or
   the text would not fit the callers' buffers. */
static const char *table_text(pkg_handle *handle, uint32_t offset, const char *caller) {
    const char *text;

    /* An offset equal to the length is already outside, as valid offsets run from 0 to length - 1. */
    if (offset >= handle->strpool->strtab_get_len(handle->hstab)) {
        LogPrint("Err:%s %d name offset %u outside string table", caller, __LINE__, offset);
        return NULL;
    }
    text = handle->strpool->strtab_get_str_byOffset(handle->hstab, offset);
    /* A name of 259 characters passes and one of 260 fails, which leaves room for the zero in a
       260-byte buffer. The same log text also covers a NULL from the string module. */
    if (text == NULL || strnlen(text, PKG_NAME_TEXT_MAX) >= PKG_NAME_TEXT_MAX) {
        LogPrint("Err:%s %d name at %u too long", caller, __LINE__, offset);
        return NULL;
    }
    return text;
}

/* Stops at the first failed check and returns its source line; 0 means that all checks passed. It
   changes nothing in the handle, so it can be called repeatedly. */
static int unpack_isvalid(pkg_handle *handle) {
    const pkg_header *header;
    uint32_t i;

    if (handle == NULL) {
        LogPrint("Err:%s %d", "unpack_isvalid", __LINE__);
        return __LINE__;
    }
    header = &handle->BlockInfo;
    /* sizeof counts the literal's zero, so all 5 bytes of the field are compared. */
    if (memcmp(header->magic, PKG_MAGIC, sizeof(PKG_MAGIC)) != 0) {
        /* The field may hold no zero, so it is copied into 6 bytes and terminated before being
           logged as text. */
        char magic[sizeof(header->magic) + 1];
        memcpy(magic, header->magic, sizeof(header->magic));
        magic[sizeof(header->magic)] = '\0';
        LogPrint("Err:%s %d magic error %s ", "unpack_isvalid", __LINE__, magic);
        return __LINE__;
    }
    /* Compared in 64 bits so that a section_cnt of 0xFFFFFFFF does not wrap and match a str_cnt of
       0. A package with 4 items must have a str_cnt of 5. */
    if ((uint64_t)header->str_cnt != (uint64_t)header->section_cnt + 1) {
        LogPrint("Err:%s %d item_cnt=%d str_cnt=%d ", "unpack.c", __LINE__, (int)header->section_cnt,
                 (int)header->str_cnt);
        return __LINE__;
    }
    if (table_text(handle, header->pkg_name_offset, "unpack_isvalid") == NULL) return __LINE__;
    for (i = 0; i < header->section_cnt; i++) {
        const pkg_item *item = &handle->items[i];
        uint64_t start;

        if (table_text(handle, item->name_offset, "unpack_isvalid") == NULL) {
            LogPrint("Err:%s %d item %u", "unpack_isvalid", __LINE__, i);
            return __LINE__;
        }
        /* Here data_base plays the offset and data_offset the length. Passing proves that their
           sum is at most the file size, so the addition below cannot wrap. */
        if (!range_in_file(header->data_base, item->data_offset, handle->file_size)) {
            LogPrint("Err:%s %d item %u data_offset=%llx outside file", "unpack_isvalid", __LINE__, i,
                     (unsigned long long)item->data_offset);
            return __LINE__;
        }
        start = header->data_base + item->data_offset;
        /* In a file of 1000 bytes with data_base 400 and data_offset 200, start is 600 and
           item_len may be at most 400. */
        if (!range_in_file(start, item->item_len, handle->file_size)) {
            LogPrint("Err:%s %d item %u item_len=%llx outside file", "unpack_isvalid", __LINE__, i,
                     (unsigned long long)item->item_len);
            return __LINE__;
        }
    }
    return 0;
}

/* Returns from the function that uses it. __LINE__ expands to the line of that use, so each getter
   reports its own line. The arguments appear several times in related checks, so pass plain
   variables. */
#define REQUIRE_HANDLE(name, handle, out)          \
    do {                                           \
        if ((handle) == NULL || (out) == NULL) {   \
            LogPrint("Err:%s %d", name, __LINE__); \
            return __LINE__;                       \
        }                                          \
    } while (0)

static int unpack_get_ver(pkg_handle *handle, uint32_t *version) {
    REQUIRE_HANDLE("unpack_get_ver", handle, version);
    *version = handle->BlockInfo.version;
    return 0;
}

/* Gives 0 for every package; nothing is read from the header. */
static int unpack_get_reserved(pkg_handle *handle, uint32_t *out) {
    REQUIRE_HANDLE("unpack_get_reserved", handle, out);
    *out = 0;
    return 0;
}

/* Checks the handle for NULL and does nothing else. */
static int unpack_dummy(pkg_handle *handle) {
    if (handle == NULL) {
        LogPrint("Err:%s %d", "unpack_dummy", __LINE__);
        return __LINE__;
    }
    return 0;
}

/* The alignment is a constant of the reader, not a value from the package. Callers use it to
   choose the offsets for unpack_get_section_data. */
static int unpack_get_align(pkg_handle *handle, uint32_t *out) {
    REQUIRE_HANDLE("unpack_get_align", handle, out);
    *out = PKG_ALIGN;
    return 0;
}

/* A field filled with 36 nonzero bytes loses its last one: 35 are copied and the zero takes the
   final place. */
static int unpack_get_hdr_string(pkg_handle *handle, char *out) {
    size_t length;

    REQUIRE_HANDLE("unpack_get_hdr_string", handle, out);
    /* At most 36 bytes with the zero, also when the field holds no zero. */
    length = strnlen(handle->BlockInfo.hdr_string, PKG_HDR_STRING_FIELD - 1);
    memcpy(out, handle->BlockInfo.hdr_string, length);
    out[length] = '\0';
    return 0;
}

static int copy_table_text(pkg_handle *handle, uint32_t offset, char *out, const char *caller) {
    const char *text = table_text(handle, offset, caller);

    if (text == NULL) return __LINE__;
    /* table_text has limited the text to 259 characters, so at most 260 bytes are written. On
       failure out is left untouched. */
    memcpy(out, text, strlen(text) + 1);
    return 0;
}

static int unpack_get_pkg_name(pkg_handle *handle, char *out) {
    REQUIRE_HANDLE("unpack_get_pkg_name", handle, out);
    return copy_table_text(handle, handle->BlockInfo.pkg_name_offset, out, "unpack_get_pkg_name");
}

static int unpack_get_item_cnt(pkg_handle *handle, uint32_t *count) {
    REQUIRE_HANDLE("unpack_get_item_cnt", handle, count);
    *count = handle->BlockInfo.section_cnt;
    return 0;
}

/* Fills the handle's single item slot. After a lookup of item 2 and then item 5, both returned
   pointers describe item 5, so finish with one item before looking up the next. */
static pkg_section *unpack_get_item_byindex(pkg_handle *handle, uint32_t index) {
    if (handle == NULL) {
        LogPrint("Err:%s %d", "unpack_get_item_byindex", __LINE__);
        return NULL;
    }
    /* A refused index returns before the slot is cleared, so the item found earlier stays usable. */
    if (index >= handle->BlockInfo.section_cnt) {
        LogPrint("Err:%s %d index %u >= %u", "unpack_get_item_byindex", __LINE__, index, handle->BlockInfo.section_cnt);
        return NULL;
    }
    memset(&handle->section_handle, 0, sizeof(handle->section_handle));
    handle->section_handle.index = index;
    /* Points into the loaded item table, so it ends with unpack_uninit. */
    handle->section_handle.item = &handle->items[index];
    return &handle->section_handle;
}

/* Searches the inline names in table order and takes the first match. An unknown name gives NULL
   without a log line and leaves the item slot as it was. */
static pkg_section *unpack_get_item_byname(pkg_handle *handle, int ignored, const char *name) {
    size_t length;
    uint32_t i;

    (void)ignored;
    if (handle == NULL || name == NULL) {
        LogPrint("Err:%s %d", "unpack_get_item_byname", __LINE__);
        return NULL;
    }
    length = strlen(name);
    /* The longest name that can match has 23 characters. A field with no zero measures 24 and is
       therefore never found by name. */
    if (length >= PKG_ITEM_NAME_FIELD) return NULL;
    /* The inline name need not hold a zero: it is compared within its 24 bytes. */
    for (i = 0; i < handle->BlockInfo.section_cnt; i++) {
        const char *inline_name = handle->items[i].name;
        if (strnlen(inline_name, PKG_ITEM_NAME_FIELD) == length && memcmp(inline_name, name, length) == 0)
            return unpack_get_item_byindex(handle, i);
    }
    return NULL;
}

/* Like REQUIRE_HANDLE, but for item getters. item is tested before item->item, because the second
   test reads through the first pointer. */
#define REQUIRE_ITEM(name, handle, item, out)                                              \
    do {                                                                                   \
        if ((handle) == NULL || (item) == NULL || (item)->item == NULL || (out) == NULL) { \
            LogPrint("Err:%s %d", name, __LINE__);                                         \
            return __LINE__;                                                               \
        }                                                                                  \
    } while (0)

/* Passes the stored number on unchanged; no decoding happens in this reader. */
static int unpack_get_item_codec(pkg_handle *handle, pkg_section *item, uint32_t *codec) {
    REQUIRE_ITEM("unpack_get_item_codec", handle, item, codec);
    *codec = item->item->codec;
    return 0;
}

/* Returns the recorded value only. It is not compared with the item's data here. */
static int unpack_get_item_hash(pkg_handle *handle, pkg_section *item, uint32_t *hash) {
    REQUIRE_ITEM("unpack_get_item_hash", handle, item, hash);
    *hash = item->item->hash;
    return 0;
}

/* Splits the 64-bit length into two halves: 0x123456789 gives low 0x23456789 and high 1. This
   length is informational here, as reads are bounded by item_len instead. */
static int unpack_get_item_filelen(pkg_handle *handle, pkg_section *item, uint32_t *low, uint32_t *high) {
    REQUIRE_ITEM("unpack_get_item_filelen", handle, item, low);
    if (high == NULL) {
        LogPrint("Err:%s %d", "unpack_get_item_filelen", __LINE__);
        return __LINE__;
    }
    *low = (uint32_t)item->item->file_len;
    *high = (uint32_t)(item->item->file_len >> 32);
    return 0;
}

/* Split in the same way as the file length. This is the limit unpack_get_section_data enforces, so
   callers should loop up to this value. */
static int unpack_get_item_len(pkg_handle *handle, pkg_section *item, uint32_t *low, uint32_t *high) {
    REQUIRE_ITEM("unpack_get_item_len", handle, item, low);
    if (high == NULL) {
        LogPrint("Err:%s %d", "unpack_get_item_len", __LINE__);
        return __LINE__;
    }
    *low = (uint32_t)item->item->item_len;
    *high = (uint32_t)(item->item->item_len >> 32);
    return 0;
}

/* Takes the name from the string table, while unpack_get_item_byname searches the inline field;
   the two texts are not compared anywhere here. */
static int unpack_get_item_name(pkg_handle *handle, pkg_section *item, char *out) {
    REQUIRE_ITEM("unpack_get_item_name", handle, item, out);
    return copy_table_text(handle, item->item->name_offset, out, "unpack_get_item_name");
}

/* Reads one piece of an item, with the offset counted from the item's start. Every call seeks
   anew, so pieces may be read in any order, but all calls share one file position and must not
   overlap on the same handle. */
static int unpack_get_section_data(pkg_handle *handle, pkg_section *item, void *buffer, uint32_t length,
                                   uint32_t offset_low, uint32_t offset_high) {
    uint64_t offset = ((uint64_t)offset_high << 32) | offset_low;
    uint64_t item_len;
    uint64_t start;

    REQUIRE_ITEM("unpack_get_section_data", handle, item, buffer);
    item_len = item->item->item_len;
    /* Only the offset has to be a multiple of 16; length is free, so a last piece may be shorter. */
    if (offset % PKG_ALIGN != 0) {
        LogPrint("Err:%s %d offset(%d) not align", "unpack_get_section_data", __LINE__, (int)offset_low);
        return __LINE__;
    }
    /* offset is tested first so that the subtraction cannot go below zero. With item_len 48,
       offset 32 allows up to 16 bytes, while offset 48 is refused even for a length of 0. */
    if (offset >= item_len || length > item_len - offset) {
        LogPrint("Err: offset=%llx, item_len=%llx, buflen=%x\n", (unsigned long long)offset,
                 (unsigned long long)item_len, length);
        LogPrint("Err:%s %d offset(%d) not valid", "unpack_get_section_data", __LINE__, (int)offset_low);
        return __LINE__;
    }
    /* The item's place in the file comes from the package: the piece must lie inside the file.
       Each sum is formed only after the check that keeps it below the file size. */
    if (!range_in_file(handle->BlockInfo.data_base, item->item->data_offset, handle->file_size) ||
        !range_in_file(handle->BlockInfo.data_base + item->item->data_offset, offset, handle->file_size) ||
        !range_in_file(handle->BlockInfo.data_base + item->item->data_offset + offset, length, handle->file_size)) {
        LogPrint("Err:%s %d data outside file, file_size=%llx", "unpack_get_section_data", __LINE__,
                 (unsigned long long)handle->file_size);
        return __LINE__;
    }
    /* For example, data_base 4096, data_offset 256 and offset 32 give position 4384. */
    start = handle->BlockInfo.data_base + item->item->data_offset + offset;
    if (seek_to(handle->file, start) != 0) {
        LogPrint("Err:%s %d seek %llx failed", "unpack_get_section_data", __LINE__, (unsigned long long)start);
        return __LINE__;
    }
    /* On a short read the buffer may already be partly filled, so its contents count only when 0
       is returned. */
    if (fread(buffer, 1, length, handle->file) != length) {
        LogPrint("Err:%s %d short read at %llx", "unpack_get_section_data", __LINE__, (unsigned long long)start);
        return __LINE__;
    }
    return 0;
}

/* Widens the 16-bit header field to 32 bits, with the upper half zero. */
static int unpack_get_attr0(pkg_handle *handle, uint32_t *out) {
    REQUIRE_HANDLE("unpack_get_attr0", handle, out);
    *out = handle->BlockInfo.attr_a;
    return 0;
}

/* Reads attr_b, the same field that unpack_get_attr2 and unpack_get_attr3 return, so the three
   give equal values. */
static int unpack_get_attr1(pkg_handle *handle, uint32_t *out) {
    REQUIRE_HANDLE("unpack_get_attr1", handle, out);
    *out = handle->BlockInfo.attr_b;
    return 0;
}

static int unpack_get_attr2(pkg_handle *handle, uint32_t *out) {
    REQUIRE_HANDLE("unpack_get_attr2", handle, out);
    *out = handle->BlockInfo.attr_b;
    return 0;
}

static int unpack_get_attr3(pkg_handle *handle, uint32_t *out) {
    REQUIRE_HANDLE("unpack_get_attr3", handle, out);
    *out = handle->BlockInfo.attr_b;
    return 0;
}

/* Not static, because pkgread_export.c publishes it. Slots are set by name, so their order in
   memory comes from pkgread_if, not from this list. */
const pkgread_if unpack_interface = {
    .unpack_init = unpack_init,
    .unpack_uninit = unpack_uninit,
    .unpack_isvalid = unpack_isvalid,
    .unpack_get_ver = unpack_get_ver,
    .unpack_get_reserved = unpack_get_reserved,
    .unpack_dummy = unpack_dummy,
    .unpack_get_align = unpack_get_align,
    .unpack_get_hdr_string = unpack_get_hdr_string,
    .unpack_get_pkg_name = unpack_get_pkg_name,
    .unpack_get_item_cnt = unpack_get_item_cnt,
    .unpack_get_item_byindex = unpack_get_item_byindex,
    .unpack_get_item_byname = unpack_get_item_byname,
    .unpack_get_item_codec = unpack_get_item_codec,
    .unpack_get_item_hash = unpack_get_item_hash,
    .unpack_get_item_filelen = unpack_get_item_filelen,
    .unpack_get_item_len = unpack_get_item_len,
    .unpack_get_item_name = unpack_get_item_name,
    .unpack_get_section_data = unpack_get_section_data,
    .unpack_get_attr0 = unpack_get_attr0,
    .unpack_get_attr1 = unpack_get_attr1,
    .unpack_get_attr2 = unpack_get_attr2,
    .unpack_get_attr3 = unpack_get_attr3,
};

/* Copies all slots into the caller's struct, which must not be NULL; later changes to that copy do
   not affect unpack_interface. */
void unpack_fill_if(pkgread_if *table) {
    *table = unpack_interface;
}
