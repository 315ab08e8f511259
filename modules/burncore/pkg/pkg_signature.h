/* The signature check of secure packages: a 256-byte RSA-2048 PSS (SHA-256) signature at the end
   of the package over the SHA-256 of everything before it, checked with the DER public key
   carried in the package's "prevoke_item". */
#pragma once

#include "dorvat_para.h"

#include <if_center.h>
#include <pkgread_if.h>
#include <rotcodec_if.h>

#define PKG_SIGNATURE_LEN 256
#define PKG_PUBKEY_LEN 294
#define PKG_PUBKEY_ITEM "prevoke_item"
/* The package is hashed in pieces of this many bytes. */
#define PKG_DIGEST_PIECE 131072

/* Copies the public key out of the decoded "prevoke_item" into key (PKG_PUBKEY_LEN bytes):
   selector 0 takes its sector index and length from the u16 at bytes 76 and 80, any other value
   from bytes 64 and 68. The key must be 294 bytes, lie inside the item and start with the DER
   prefix of an RSA-2048 key. key_len may be NULL. 0, or a line number. */
int get_pubkey_str(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, int selector, void *key,
                   int *key_len);

/* Verifies the package file at path (opened as handle) against its key. 0, or a line number
   (no key, a file shorter than a signature, a read failure, a signature that does not verify). */
int rsa_verify_pkg(const char *path, const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle);

/* The signature check of the block's package (PKGPath) with the center's strpool, pkgread and
   rotcodec: opens the package, verifies it and closes it. A flow that must refuse an unsigned
   package calls this before it sends a security record or writes anything. 0, or a line number. */
int check_pkg_signature(dorvat_thread_para *para, interface_center *center);
