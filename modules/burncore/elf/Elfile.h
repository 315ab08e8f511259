/* ELF program reader: the device programs of a package (DRAM set-up, main-stage service and
   option programs) are ELF files whose sections the engine copies one by one to the device
   memory address each section header names. The reader loads the whole file once and answers
   the file's class, entry point, section count, section facts and section bytes from memory.

   Only the low 32 bits of 64-bit addresses are reported: the devices address 32 bits.
   Every header, section table entry and byte range is checked against the file length before
   it is used, so a malformed program fails instead of being read outside its bytes.
   Results: 0, or the source line of the failed check. */
#pragma once

#include <windows.h>
#include <assert.h>
#include <stddef.h>
#include <stdint.h>

COMPAT_BEGIN_C

#define ELFILE_CLASS_32 1
#define ELFILE_CLASS_64 2
#define ELFILE_PATH_LEN 260
#define ELFILE_IDENT_LEN 16

/* One open file: its path, its bytes (length plus one zero byte), the length and where the ELF
   header and the section header table start within the bytes. */
typedef struct elf_file_record {
    char path[ELFILE_PATH_LEN];
    uint8_t *data;
    uint32_t length;
    uint8_t *ehdr;
    uint8_t *shdr;
} elf_file_record;

/* The handle: the file's class byte, then the record. */
#pragma pack(push, 1)
typedef struct elf_handle {
    uint8_t cls;
    elf_file_record *file;
} elf_handle;
#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(elf_handle) == 5, "ELF handle is 5 bytes");
static_assert(offsetof(elf_handle, file) == 1, "ELF handle layout");
static_assert(sizeof(elf_file_record) == 276, "ELF file record is 276 bytes");
static_assert(offsetof(elf_file_record, data) == 260 && offsetof(elf_file_record, length) == 264 &&
                  offsetof(elf_file_record, ehdr) == 268 && offsetof(elf_file_record, shdr) == 272,
              "ELF file record layout");
#endif

/* Class byte (identification byte 4) of the file: 1 for 32-bit, 2 for 64-bit ELF. */
int ELFile_GetType(const char *path, uint8_t *cls);
/* Reads the file whole; NULL on failure or for a class other than 1 or 2. */
elf_handle *ELFile_Open(const char *path);
int ELFile_Close(elf_handle *handle);
int ELFile_GetEInfo(elf_handle *handle, uint16_t *section_count, uint32_t *entry);
/* Facts of section header number index (0-based, below the section count). */
int ELFile_GetSInfo(elf_handle *handle, uint32_t *size, uint32_t *address, uint32_t *offset, int index);
/* Type (sh_type) of section header number index. A section of type ELFILE_SHT_NOBITS (.bss)
   has no bytes in the file: its data cannot be copied out, the memory it names is to be
   cleared instead. */
#define ELFILE_SHT_NOBITS 8
int ELFile_GetSType(elf_handle *handle, uint32_t *type, int index);
/* Copies length bytes of the file from offset; the range must lie within the file. */
int ELFile_GetSectionData(elf_handle *handle, uint32_t offset, void *buffer, uint32_t length);

/* Checks every section of non-zero size before a loader sends any: its size must fit 32 bits (a
   64-bit file's size is taken whole), and moved by base, as the loaders place it (the address's
   low 32 bits plus base), it must end within the devices' 32-bit address space (end <= 2^32,
   computed without wrapping). 0, or the line of the first section refused (logged with its
   index, address and size). */
int ELFile_CheckLoad(elf_handle *handle, uint32_t base);

/* Receives bytes of a section: n bytes at offset at of the section. 0, or a failure that ends
   the walk. */
typedef int (*elf_put_fn)(void *ctx, uint32_t at, void *bytes, uint32_t n);
/* Hands the bytes of section number index to put: a section with bytes in the file in one
   piece (the file bounds it), a section without (.bss), whose size nothing in the file bounds,
   as zeros in pieces of at most piece bytes from one buffer of that size. A section of size 0
   puts nothing. 0, or the source line of the failure (a failure of put included). */
int ELFile_PutSection(elf_handle *handle, int index, uint32_t piece, elf_put_fn put, void *ctx);

COMPAT_END_C
