/* The records that bind a package to a chip: the firmware version (anti-rollback), the secure
   flag and the root hash, written to the chip's security store (target 8), and the three reads of
   the chip's security state. */
#pragma once

#include "dorvat_para.h"
#include "param_cfg.h"
#include "plug_cfg.h"

#include <if_center.h>
#include <pkgread_if.h>
#include <rotcodec_if.h>

#include <stddef.h>
#include <stdint.h>

#define SEC_TARGET 8
#define SEC_MAGIC "SEC "
#define SEC_CMD_VERSION 0x506
#define SEC_CMD_ROOT_HASH 0x507
#define SEC_CMD_FLAG 0x508
#define SEC_RECORD_LEN 512
#define SEC_HEADER_LEN 16
#define SEC_PAYLOAD_MAX 496
#define SEC_HASH_MIN 20
/* Modes of the security reads (direction 0x80) and of the record writes. */
#define SEC_READ_VERSION 0
#define SEC_READ_FLAG 1
#define SEC_READ_HASH 2
#define SEC_MODE_VERSION 7
#define SEC_MODE_RECORD 0
/* The chip is secured when either bit is set in its security flag byte. */
#define SEC_FLAG_SECURED 0x03u
/* Bit 0 of the package's version word: a secure package. */
#define PKG_VER_SECURE 0x01u

#define FIRM_VER_ITEM "firm_ver_item"
#define FIRM_VER_SECTION "FIRM_VER"
#define ROOT_HASH_ITEM "root_hash_item"

#pragma pack(push, 1)
/* A security record as written to the store and as the hash read returns it. */
typedef struct sec_record {
    char magic[4]; /* "SEC " */
    uint16_t cmd;  /* SEC_CMD_* */
    uint16_t zero6;
    uint32_t zero8;
    uint16_t length; /* payload bytes */
    uint16_t zero14;
    uint8_t payload[SEC_PAYLOAD_MAX];
} sec_record;
#pragma pack(pop)
static_assert(sizeof(sec_record) == SEC_RECORD_LEN && offsetof(sec_record, cmd) == 4 &&
                  offsetof(sec_record, length) == 12 && offsetof(sec_record, payload) == SEC_HEADER_LEN,
              "security record of 512 bytes");

/* The package's firmware version as the flow keeps it. */
typedef struct firm_ver_record {
    uint8_t unused[24];
    uint32_t version;
} firm_ver_record;
static_assert(sizeof(firm_ver_record) == 28 && offsetof(firm_ver_record, version) == 24, "firmware version record");

/* 1 when the chip's security flag byte says it is secured. */
static inline int sec_chip_secured(uint8_t flag) {
    return (flag & SEC_FLAG_SECURED) != 0;
}

/* *version = the first value of section (always "FIRM_VER") of the file firm_ver_item in the
   work folder; 0 when the file has no such section. *length (may be NULL) = the record's length.
   0, or a line number. */
int read_firm_ver(dorvat_thread_para *para, interface_center *center, const char *section, uint32_t *version,
                  int *length);

/* The security reads: 512 bytes of target 8 with mode 0 (version: u32 at 16), 1 (flag: byte at
   16) or 2 (root hash: a record with magic "SEC " and a payload of 20..496 bytes, copied into
   hash, which holds SEC_PAYLOAD_MAX bytes). 0, or a line number. */
int get_sec_ver(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, uint32_t *version);
int get_sec_flag(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, uint8_t *flag);
int get_sec_hash(dorvat_thread_para *para, const plug_para_t *plug, burn_dev *dev, void *hash, int *length);

/* A normal package on an unsecured chip: without "firm_ver_item" nothing is checked or written;
   otherwise its version must not be below the chip's, and the version record is written.
   0, or a line number. */
int down_nomal_pkg_data(dorvat_thread_para *para, interface_center *center, const pkgread_if *pkgread,
                        const rotcodec_if *rotcodec, pkg_handle *handle, const plug_para_t *plug, cfg_para_t *cfg,
                        firm_ver_record *firm_ver, burn_dev *dev, uint8_t target);

/* A secure package: the version record (when the package has a version), on an unsecured chip
   the secure flag and then the root hash record. Refused before any record is written: a version
   below the chip's, a root hash missing, empty or longer than SEC_PAYLOAD_MAX, and on a secured
   chip a root hash other than the chip's (a chip that cannot report its hash passes).
   0, or a line number. */
int down_sec_pkg_data(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle,
                      dorvat_thread_para *para, interface_center *center, const plug_para_t *plug, cfg_para_t *cfg,
                      firm_ver_record *firm_ver, burn_dev *dev, uint8_t target, uint8_t sec_flag,
                      const uint32_t *pkg_ver);
