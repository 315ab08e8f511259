/* ELF program reader over a file read whole into memory. */
#include "Elfile.h"

#include <module_common.h>

#include <stdio.h>
#include <string.h>

namespace {

/* Sizes the reader relies on; the header's own size fields are not trusted. */
const uint32_t kEhdrSize32 = 52;
// load_file requires this many bytes before layout_of reads the header, whose last field used
// there ends at byte 62.
const uint32_t kEhdrSize64 = 64;
const uint32_t kShdrSize32 = 40;
const uint32_t kShdrSize64 = 64;
const uint32_t kShtNobits = ELFILE_SHT_NOBITS;

// Puts the bytes together low byte first, so neither the host's byte order nor the alignment of p
// matters: 34 12 gives 0x1234. The section table may start at any offset, so a cast to a wider
// pointer could be misaligned.
uint16_t rd16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t rd32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t rd64(const uint8_t *p) {
    return rd32(p) | (static_cast<uint64_t>(rd32(p + 4)) << 32);
}

// Must hold before layout_of is used, because that function reads every class other than 1 with
// the 64-bit offsets.
bool known_class(const elf_handle *handle) {
    return handle->cls == ELFILE_CLASS_32 || handle->cls == ELFILE_CLASS_64;
}

/* Facts of the ELF header that depend on the class. */
struct elf_layout {
    // Step from one section header to the next, fixed by the class and not taken from the file.
    uint32_t shdr_size;
    uint64_t shoff;
    uint16_t shnum;
    uint64_t entry;
};

// Reads fixed offsets without any bounds check, so the caller must have made sure that the whole
// header is present. The 32-bit values are widened, which lets the callers do one kind of
// arithmetic for both classes.
elf_layout layout_of(uint8_t cls, const uint8_t *ehdr) {
    elf_layout l;
    if (cls == ELFILE_CLASS_32) {
        l.shdr_size = kShdrSize32;
        l.entry = rd32(ehdr + 24);
        l.shoff = rd32(ehdr + 32);
        l.shnum = rd16(ehdr + 48);
    } else {
        l.shdr_size = kShdrSize64;
        l.entry = rd64(ehdr + 24);
        l.shoff = rd64(ehdr + 40);
        l.shnum = rd16(ehdr + 60);
    }
    return l;
}

/* True when [offset, offset + size) lies within a file of length bytes. */
bool in_file(uint64_t offset, uint64_t size, uint32_t length) {
    // The subtraction runs only once offset <= length holds, so it cannot wrap. Adding instead
    // could: offset 0xFFFFFFFFFFFFFFF0 plus size 0x20 comes to 0x10 and would seem to fit.
    return offset <= length && size <= length - offset;
}

// Takes a handle at any stage of ELFile_Open, with or without its record and data. ehdr and shdr
// point into data and are not freed on their own.
void release(elf_handle *handle) {
    if (handle == NULL) return;
    elf_file_record *file = handle->file;
    if (file != NULL) {
        if (file->data != NULL) {
            // The buffer was allocated one byte longer than length, hence the + 1. load_file sets
            // length before its first return that leaves data in place, and that order must stay.
            memset(file->data, 0, static_cast<size_t>(file->length) + 1);
            __MemFree(file->data);
        }
        __MemFree(file);
    }
    __MemFree(handle);
}

/* Reads the file into the record and checks the headers against its length. */
int load_file(elf_handle *handle, const char *path, uint32_t length) {
    elf_file_record *file = handle->file;
    // This copy is cut to 259 characters if need be; the file itself is opened through the full
    // path.
    snprintf(file->path, sizeof(file->path), "%s", path);
    // ELFile_Open refuses lengths from 0xFFFFFFFF up, so length + 1 does not wrap even where
    // size_t has 32 bits.
    file->data = static_cast<uint8_t *>(__MemAlloc(static_cast<size_t>(length) + 1));
    if (file->data == NULL) {
        LogPrint("Err: malloc failed ! %d ", static_cast<int>(length));
        return __LINE__;
    }
    file->length = length;
    // This and the later failures return without freeing anything, because ELFile_Open releases
    // the handle together with its record and data.
    FILE *fp = fopen(path, "rb");
    if (fp == NULL) {
        LogPrint("Err: fopen %s failed !", path);
        return __LINE__;
    }
    size_t got = fread(file->data, 1, length, fp);
    fclose(fp);
    // The length was taken before the file was opened here, so a file that has become shorter
    // since then is caught by the short read.
    if (got != length) {
        LogPrint("Err: %s %d read %u of %u bytes", path, __LINE__, static_cast<unsigned>(got),
                 static_cast<unsigned>(length));
        return __LINE__;
    }
    uint32_t ehdr_size = handle->cls == ELFILE_CLASS_32 ? kEhdrSize32 : kEhdrSize64;
    if (length < ehdr_size) {
        LogPrint("Err: %s %d file length %u below the ELF header", path, __LINE__, static_cast<unsigned>(length));
        return __LINE__;
    }
    elf_layout l = layout_of(handle->cls, file->data);
    // The product is formed in 64 bits. Ten headers of class 1 need 10 * 40 = 400 bytes from shoff
    // on, and a table of no entries passes if shoff itself is within the file.
    if (!in_file(l.shoff, static_cast<uint64_t>(l.shnum) * l.shdr_size, length)) {
        LogPrint("Err: %s %d section headers 0x%llx x %u outside the file (%u)", path, __LINE__,
                 static_cast<unsigned long long>(l.shoff), static_cast<unsigned>(l.shnum),
                 static_cast<unsigned>(length));
        return __LINE__;
    }
    // Set only after the table has been checked; the readers of section headers rely on that and
    // compare only the index with shnum.
    file->ehdr = file->data;
    file->shdr = file->data + l.shoff;
    return 0;
}

}  // namespace

// Writes cls only on success and passes on whatever class byte it finds; ELFile_Open decides
// whether that class is supported. Failures return the source line, which shifts with every edit
// above it, so callers should test only for non-zero.
int ELFile_GetType(const char *path, uint8_t *cls) {
    int ret = 0;
    FILE *fp = NULL;
    uint8_t ident[ELFILE_IDENT_LEN];
    if (path == NULL || cls == NULL) {
        LogPrint("Err:%s %d ", __func__, __LINE__);
        return __LINE__;
    }
    ret = IsFileExist(path);
    if (ret != 0) {
        LogPrint("Err:%s %d ", __func__, __LINE__);
        LogPrint("Err: is_file_exist ret=%d szPEFFile=%s", ret, path);
        return __LINE__;
    }
    fp = fopen(path, "rb");
    if (fp == NULL) {
        LogPrint("Err:%s %d ", __func__, __LINE__);
        LogPrint("Err: fopen %s failed !", path);
        return __LINE__;
    }
    /* A file too short to hold the identification has no class. */
    if (fread(ident, 1, sizeof(ident), fp) != sizeof(ident)) {
        LogPrint("Err:%s %d ", __func__, __LINE__);
        fclose(fp);
        return __LINE__;
    }
    if (fclose(fp) != 0) {
        LogPrint("Err:%s %d ", __func__, __LINE__);
        return __LINE__;
    }
    *cls = ident[4];
    return 0;
}

elf_handle *ELFile_Open(const char *path) {
    // The locals stand before the first goto because C++ does not allow a jump past an initialised
    // declaration into its scope.
    int ret = 0;
    elf_handle *handle = NULL;
    module_file_length length = 0;
    uint8_t cls = 0;
    if (path == NULL) {
        ret = __LINE__;
        goto end;
    }
    ret = IsFileExist(path);
    if (ret != 0) {
        LogPrint("Err: is_file_exist ret=%d szPEFFile=%s", ret, path);
        ret = __LINE__;
        goto end;
    }
    handle = static_cast<elf_handle *>(__MemAlloc(sizeof(elf_handle)));
    if (handle == NULL) {
        LogPrint("Err:malloc filed ! %d ", static_cast<int>(sizeof(elf_handle)));
        ret = __LINE__;
        goto end;
    }
    /* The length comes first so that an empty file is named as such rather than as a file
     without a class. */
    length = GetFileLength(path);
    if (length == 0) {
        LogPrint("Err: get file length is 0");
        ret = __LINE__;
        goto end;
    }
    // Offsets and lengths in the record have 32 bits, and load_file needs room for one more byte
    // than the length.
    if (length >= 0xFFFFFFFFu) {
        LogPrint("Err: %s %d file too large", path, __LINE__);
        ret = __LINE__;
        goto end;
    }
    ret = ELFile_GetType(path, &cls);
    if (ret != 0) {
        LogPrint("Err: ELFile_GetType %d failed !", ret);
        ret = __LINE__;
        goto end;
    }
    // Has to be set before load_file, which chooses the header size and the field offsets by it.
    handle->cls = cls;
    if (!known_class(handle)) {
        LogPrint("Err:%s %d class %d", __func__, __LINE__, static_cast<int>(cls));
        ret = __LINE__;
        goto end;
    }
    handle->file = static_cast<elf_file_record *>(__MemAlloc(sizeof(elf_file_record)));
    if (handle->file == NULL) {
        LogPrint("Err:malloc filed ! %d ", static_cast<int>(sizeof(elf_file_record)));
        ret = __LINE__;
        goto end;
    }
    ret = load_file(handle, path, static_cast<uint32_t>(length));
end:
    // Success and failure both come through here. On failure the caller gets no handle, so all
    // that was allocated so far is released at this point.
    if (ret != 0) {
        LogPrint("err: %s %d ret %d", __func__, __LINE__, ret);
        release(handle);
        return NULL;
    }
    return handle;
}

// After a result of 0 the handle and all pointers into its data are gone. A handle of unknown
// class is refused and not freed.
int ELFile_Close(elf_handle *handle) {
    int ret = 0;
    if (handle == NULL) {
        LogPrint("Err: %s %d %s", __func__, __LINE__, "NULL != handle");
        ret = __LINE__;
    } else if (!known_class(handle)) {
        ret = __LINE__;
    } else {
        release(handle);
    }
    if (ret != 0) LogPrint("Err %s %d ret %d", __func__, __LINE__, ret);
    return ret;
}

// On failure neither output is written. A 64-bit entry point is reduced to its low half, so
// 0x100008000 is reported as 0x8000.
int ELFile_GetEInfo(elf_handle *handle, uint16_t *section_count, uint32_t *entry) {
    int ret = 0;
    if (handle == NULL || section_count == NULL || entry == NULL || !known_class(handle)) {
        ret = __LINE__;
    } else {
        elf_layout l = layout_of(handle->cls, handle->file->ehdr);
        *section_count = l.shnum;
        *entry = static_cast<uint32_t>(l.entry);
    }
    if (ret != 0) LogPrint("Err %s %d ret %d", __func__, __LINE__, ret);
    return ret;
}

// The four outputs are written together after the last check, so a failed call leaves them as they
// were. The offset counts from the start of the file and can go straight to ELFile_GetSectionData.
int ELFile_GetSInfo(elf_handle *handle, uint32_t *size, uint32_t *address, uint32_t *offset, int index) {
    int ret = 0;
    if (handle == NULL || size == NULL || address == NULL || offset == NULL || !known_class(handle)) {
        ret = __LINE__;
        goto end;
    }
    {
        // The inner block ends the scope of these initialised locals before the label, which the
        // earlier goto needs.
        const elf_file_record *file = handle->file;
        elf_layout l = layout_of(handle->cls, file->ehdr);
        /* Only entries of the table that Open checked against the file may be read. */
        if (index < 0 || index >= l.shnum) {
            ret = __LINE__;
            goto end;
        }
        const uint8_t *sh = file->shdr + static_cast<size_t>(index) * l.shdr_size;
        // The type is at byte 4 in both classes; the address, offset and size differ in place and
        // width.
        uint32_t type = rd32(sh + 4);
        uint64_t sec_addr, sec_offset, sec_size;
        if (handle->cls == ELFILE_CLASS_32) {
            sec_addr = rd32(sh + 12);
            sec_offset = rd32(sh + 16);
            sec_size = rd32(sh + 20);
        } else {
            sec_addr = rd64(sh + 16);
            sec_offset = rd64(sh + 24);
            sec_size = rd64(sh + 32);
        }
        /* A section without file bytes (.bss) only names memory; every other one must lie in the
       file, or its data would be taken from outside it. */
        if (type != kShtNobits && !in_file(sec_offset, sec_size, file->length)) {
            LogPrint("Err: %s %d section %d 0x%llx+0x%llx outside the file (%u)", __func__, __LINE__, index,
                     static_cast<unsigned long long>(sec_offset), static_cast<unsigned long long>(sec_size),
                     static_cast<unsigned>(file->length));
            ret = __LINE__;
            goto end;
        }
        *size = static_cast<uint32_t>(sec_size);
        *address = static_cast<uint32_t>(sec_addr);
        *offset = static_cast<uint32_t>(sec_offset);
    }
end:
    if (ret != 0) LogPrint("Err %s %d ret %d", __func__, __LINE__, ret);
    return ret;
}

// Looks only at the header entry and not at the section's byte range, so it also answers for a
// section that ELFile_GetSInfo refuses.
int ELFile_GetSType(elf_handle *handle, uint32_t *type, int index) {
    int ret = 0;
    if (handle == NULL || type == NULL || !known_class(handle)) {
        ret = __LINE__;
    } else {
        elf_layout l = layout_of(handle->cls, handle->file->ehdr);
        if (index < 0 || index >= l.shnum) {
            ret = __LINE__;
        } else {
            *type = rd32(handle->file->shdr + static_cast<size_t>(index) * l.shdr_size + 4);
        }
    }
    if (ret != 0) LogPrint("Err %s %d ret %d", __func__, __LINE__, ret);
    return ret;
}

// Knows nothing of sections: offset is a position in the file, and any range inside the file is
// copied. A length of 0 passes even at the very end of the file.
int ELFile_GetSectionData(elf_handle *handle, uint32_t offset, void *buffer, uint32_t length) {
    int ret = 0;
    if (handle == NULL) {
        LogPrint("Err: %s %d %s", __func__, __LINE__, "NULL != handle");
        ret = __LINE__;
    } else if (buffer == NULL) {
        LogPrint("Err: %s %d %s", __func__, __LINE__, "NULL != buffer");
        ret = __LINE__;
    } else if (!known_class(handle)) {
        ret = __LINE__;
    } else if (!in_file(offset, length, handle->file->length)) {
        LogPrint("Err: %s %d 0x%x+0x%x outside the file (%u)", __func__, __LINE__, offset, length,
                 static_cast<unsigned>(handle->file->length));
        ret = __LINE__;
    } else {
        memcpy(buffer, handle->file->data + offset, length);
    }
    if (ret != 0) LogPrint("Err %s %d ret %d", __func__, __LINE__, ret);
    return ret;
}

// Walks the table directly, without an index check, because load_file has already proved that all
// shnum entries lie in the file.
int ELFile_CheckLoad(elf_handle *handle, uint32_t base) {
    if (handle == NULL || !known_class(handle)) {
        LogPrint("Err %s %d ret %d", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    const elf_layout l = layout_of(handle->cls, handle->file->ehdr);
    const uint64_t space = 1ull << 32;
    for (int i = 0; i < l.shnum; ++i) {
        const uint8_t *sh = handle->file->shdr + static_cast<size_t>(i) * l.shdr_size;
        // For class 2 this reads the low half of the 64-bit address, the same value that
        // ELFile_GetSInfo reports.
        const uint32_t address = handle->cls == ELFILE_CLASS_32 ? rd32(sh + 12) : rd32(sh + 16);
        // Taken at full width from the header, since ELFile_GetSInfo cuts it to 32 bits: a .bss of
        // 0x100000010 bytes would look like one of 0x10.
        const uint64_t size = handle->cls == ELFILE_CLASS_32 ? rd32(sh + 20) : rd64(sh + 32);
        // An empty section sends nothing, so its address is not judged.
        if (size == 0) continue;
        const uint64_t start = static_cast<uint64_t>(address) + base;
        const bool too_large = size > 0xFFFFFFFFu;  // the loaders take 32-bit sizes
        if (too_large || size > space - start) {
            LogPrint("Err: %s %d section %d at 0x%llx of 0x%llx bytes %s\n", __func__, __LINE__, i,
                     static_cast<unsigned long long>(start), static_cast<unsigned long long>(size),
                     too_large ? "names a size beyond 32 bits" : "ends past the 32-bit address space");
            return __LINE__;
        }
    }
    return 0;
}

// The bytes given to put are valid only during the call, as the buffer is freed before the return.
// A failure may come after some pieces were already delivered.
int ELFile_PutSection(elf_handle *handle, int index, uint32_t piece, elf_put_fn put, void *ctx) {
    uint32_t size = 0, address = 0, offset = 0, type = 0;
    // The order matters: ELFile_GetSInfo checks the handle and the index, and for a section with
    // file bytes also the range, before anything is allocated.
    if (put == NULL || ELFile_GetSInfo(handle, &size, &address, &offset, index) != 0 ||
        ELFile_GetSType(handle, &type, index) != 0) {
        LogPrint("Err: %s %d section %d", __func__, __LINE__, index);
        return __LINE__;
    }
    if (size == 0) return 0;
    const bool zeros = type == kShtNobits;
    // With a piece of 0 the buffer length and n would be 0, and the loop below would never
    // advance.
    if (zeros && piece == 0) {
        LogPrint("Err: %s %d", __func__, __LINE__);
        return __LINE__;
    }
    // A section with file bytes goes out whole. For .bss the buffer is the smaller of size and
    // piece: size 0x2500 with piece 0x1000 gives puts of 0x1000, 0x1000 and 0x500 bytes at 0,
    // 0x1000 and 0x2000.
    const uint32_t len = zeros && size > piece ? piece : size;
    uint8_t *buffer = static_cast<uint8_t *>(__MemAlloc(len));
    if (buffer == NULL) {
        LogPrint("Err: %s %d", __func__, __LINE__);
        return __LINE__;
    }
    int ret = 0;
    if (!zeros) {
        if (ELFile_GetSectionData(handle, offset, buffer, size) != 0 || put(ctx, 0, buffer, size) != 0) ret = __LINE__;
    } else {
        /* at + n never passes size, so at cannot wrap. */
        for (uint32_t at = 0, n = 0; at < size && ret == 0; at += n) {
            n = size - at < len ? size - at : len;
            // The same buffer serves every piece, so a put that changed its bytes would change
            // what the later pieces carry.
            if (put(ctx, at, buffer, n) != 0) ret = __LINE__;
        }
    }
    __MemFree(buffer);
    if (ret != 0) LogPrint("Err %s %d section %d ret %d", __func__, __LINE__, index, ret);
    return ret;
}
