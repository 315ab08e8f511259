// The signature check of secure packages with Mbed TLS: SHA-256 of the package without its last
// 256 bytes, RSA-2048 PSS verification with the key from "prevoke_item".
#include "pkg_signature.h"

#include "burn_modules.h"
#include "pkg_access.h"

#include <module_common.h>

#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>

#include <stdio.h>

namespace {

// SEQUENCE(290) { SEQUENCE { rsaEncryption, NULL }, BIT STRING(271) { 0, SEQUENCE(266) { INTEGER(257) ...
const uint8_t rsa2048_der_prefix[32] = {0x30, 0x82, 0x01, 0x22, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48,
                                        0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82, 0x01,
                                        0x0F, 0x00, 0x30, 0x82, 0x01, 0x0A, 0x02, 0x82, 0x01, 0x01};

// Builds the value from bytes with the low byte first, so it depends neither on the host's byte
// order nor on the alignment of the item buffer: bytes 0x02 0x01 give 0x0102, which is 258.
uint16_t get_u16(const uint8_t *data) {
    return (uint16_t)(data[0] | data[1] << 8);
}

// The key inside the decoded item of item_len bytes; 0, or a line number.
int pick_key(const uint8_t *item, uint64_t item_len, int selector, void *key, int *key_len) {
    size_t sector_field = selector == 0 ? 76 : 64;
    size_t length_field = selector == 0 ? 80 : 68;
    // The length field ends two bytes after its offset, so selector 0 needs an item of at least 82
    // bytes and the others at least 70. The sector field lies lower, so this one test covers both
    // reads below.
    if (item_len < length_field + 2) return __LINE__;
    // The key's place is stored as an index of 512-byte sectors from the start of the item: index
    // 2 means byte 1024, and the item must then hold at least 1024 + 294 = 1318 bytes.
    uint64_t key_at = (uint64_t)get_u16(item + sector_field) * 512;
    uint64_t length = get_u16(item + length_field);
    if (length != PKG_PUBKEY_LEN) {
        LogPrint("err: %s %d key len %u\n", __func__, __LINE__, (unsigned)length);
        return __LINE__;
    }
    // Testing key_at first keeps the subtraction from wrapping below zero. The 32-byte compare and
    // the 294-byte copy below both stay inside the item because of this test.
    if (key_at > item_len || length > item_len - key_at) {
        LogPrint("err: %s %d key at %llu past item len %llu\n", __func__, __LINE__, (unsigned long long)key_at,
                 (unsigned long long)item_len);
        return __LINE__;
    }
    // With this prefix and the fixed length of 294, the modulus is known to be 2048 bits long, the
    // size that verify_signature counts on when it passes a signature without a length.
    if (memcmp(item + key_at, rsa2048_der_prefix, sizeof rsa2048_der_prefix) != 0) return __LINE__;
    memcpy(key, item + key_at, PKG_PUBKEY_LEN);
    if (key_len != NULL) *key_len = PKG_PUBKEY_LEN;
    return 0;
}

// SHA-256 of the file's first length bytes, read in pieces.
int digest_file(FILE *file, uint64_t length, uint8_t digest[32]) {
    // Reads on from the file's current position, so the file must be freshly opened. A length of
    // 300000 is read as 131072, 131072 and 37856 bytes; a length of 0 reads nothing and gives the
    // hash of an empty message.
    uint8_t *piece = (uint8_t *)__MemAlloc(PKG_DIGEST_PIECE);
    if (piece == NULL) return __LINE__;
    mbedtls_sha256_context sha;
    mbedtls_sha256_init(&sha);
    // The second argument 0 selects SHA-256; 1 would select SHA-224.
    int ret = mbedtls_sha256_starts_ret(&sha, 0) == 0 ? 0 : __LINE__;
    while (ret == 0 && length > 0) {
        size_t want = length < PKG_DIGEST_PIECE ? (size_t)length : PKG_DIGEST_PIECE;
        // A short read is an error even at the end of the file, because the caller has taken the
        // length from the file itself.
        if (fread(piece, 1, want, file) != want) {
            ret = __LINE__;
            break;
        }
        if (mbedtls_sha256_update_ret(&sha, piece, want) != 0) ret = __LINE__;
        length -= want;
    }
    // digest is written here and nowhere else, so it holds nothing usable when an earlier piece
    // has failed. The context and the buffer are freed on both outcomes.
    if (ret == 0 && mbedtls_sha256_finish_ret(&sha, digest) != 0) ret = __LINE__;
    mbedtls_sha256_free(&sha);
    __MemFree(piece);
    return ret;
}

// Gives 0 or an Mbed TLS error code, not a line number; the caller logs the code in hex and turns
// it into a line of its own. signature must have as many bytes as the key's modulus, since the RSA
// call takes no length for it.
int verify_signature(const uint8_t *key, const uint8_t digest[32], const uint8_t *signature) {
    mbedtls_pk_context pk;
    mbedtls_pk_init(&pk);
    int ret = mbedtls_pk_parse_public_key(&pk, key, PKG_PUBKEY_LEN);
    // mbedtls_pk_rsa takes the RSA context out of pk without looking at the type, so the type has
    // to be settled first.
    if (ret == 0 && mbedtls_pk_get_type(&pk) != MBEDTLS_PK_RSA) ret = MBEDTLS_ERR_PK_TYPE_MISMATCH;
    if (ret == 0) {
        mbedtls_rsa_context *rsa = mbedtls_pk_rsa(pk);
        // mbedtls_rsa_pkcs1_verify picks its scheme from the padding set in the context. V21 makes
        // it check PSS; without this line it would check the older PKCS #1 v1.5 form. A public-key
        // operation needs no random source, hence the two NULLs.
        mbedtls_rsa_set_padding(rsa, MBEDTLS_RSA_PKCS_V21, MBEDTLS_MD_SHA256);
        ret = mbedtls_rsa_pkcs1_verify(rsa, NULL, NULL, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_SHA256, 32, digest, signature);
    }
    mbedtls_pk_free(&pk);
    return ret;
}

}  // namespace

int get_pubkey_str(const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle, int selector, void *key,
                   int *key_len) {
    if (pkgread == NULL || rotcodec == NULL || handle == NULL || key == NULL) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    // The handle is checked before any item is asked for.
    if (pkgread->unpack_isvalid(handle) != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    pkg_section *item = pkgread->unpack_get_item_byname(handle, PKG_ITEM_SELECTOR, PKG_PUBKEY_ITEM);
    uint32_t codec = 0, file_lo = 0, file_hi = 0, stored_lo = 0, stored_hi = 0;
    if (item == NULL || pkgread->unpack_get_item_codec(handle, item, &codec) != 0 ||
        pkgread->unpack_get_item_filelen(handle, item, &file_lo, &file_hi) != 0 ||
        pkgread->unpack_get_item_len(handle, item, &stored_lo, &stored_hi) != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    // The whole stored item is read and decoded (its words are coded over the padded bytes), and
    // the key is looked for inside its real length.
    if (file_hi != 0 || stored_hi != 0 || stored_lo == 0 || file_lo > stored_lo) {
        // A set high word means a length of 4 GiB or more, which the 32-bit buffer size cannot
        // express. The real length must not exceed the stored one, because pick_key gets it as the
        // bound of a buffer of stored_lo bytes.
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, __LINE__);
        return __LINE__;
    }
    uint8_t *data = (uint8_t *)__MemAlloc(stored_lo);
    if (data == NULL) return __LINE__;
    int ret = 0;
    // The decoding works in place and runs only after the whole item has been read.
    if (pkgread->unpack_get_section_data(handle, item, data, stored_lo, 0, 0) != 0 ||
        rotcodec->decode_buffer(data, stored_lo, codec) != 0)
        ret = __LINE__;
    if (ret == 0) ret = pick_key(data, file_lo, selector, key, key_len);
    if (ret != 0) LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
    __MemFree(data);
    return ret;
}

// The key comes through handle while the hash and the signature are read from path, so both must
// stand for the same file. pkgread, rotcodec and handle are checked inside get_pubkey_str.
int rsa_verify_pkg(const char *path, const pkgread_if *pkgread, const rotcodec_if *rotcodec, pkg_handle *handle) {
    if (path == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    uint8_t *key = (uint8_t *)__MemAlloc(PKG_PUBKEY_LEN);
    uint8_t *signature = (uint8_t *)__MemAlloc(PKG_SIGNATURE_LEN);
    uint8_t *digest = (uint8_t *)__MemAlloc(32);
    // The variables are declared before the first goto, because C++ forbids a jump past an
    // initialization into their scope.
    FILE *file = NULL;
    int ret = 0;
    uint64_t length = 0;
    if (key == NULL || signature == NULL || digest == NULL) {
        ret = __LINE__;
        goto end;
    }
    if (get_pubkey_str(pkgread, rotcodec, handle, 0, key, NULL) != 0) {
        LogPrint("err: %s %d get pubkey fail\n", __func__, __LINE__);
        ret = __LINE__;
        goto end;
    }
    length = get_file_length(path);
    if (length == 0) {
        LogPrint("err: %s %d get pkg file len fail\n", __func__, __LINE__);
        ret = __LINE__;
        goto end;
    }
    // Keeps length - PKG_SIGNATURE_LEN from wrapping to a huge value. A file of 1000 bytes is
    // hashed over its first 744, and the signature is read from offset 744.
    if (length < PKG_SIGNATURE_LEN) {
        LogPrint("err: %s %d pkg len %llu shorter than a signature\n", __func__, __LINE__, (unsigned long long)length);
        ret = __LINE__;
        goto end;
    }
    file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("err: %s %d open pkg err!\n", __func__, __LINE__);
        ret = __LINE__;
        goto end;
    }
    ret = digest_file(file, length - PKG_SIGNATURE_LEN, digest);
    if (ret != 0) {
        LogPrint("err: %s %d calc pkg sha256sum fail, ret %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
        goto end;
    }
    if (_fseeki64(file, (long long)(length - PKG_SIGNATURE_LEN), SEEK_SET) != 0 ||
        fread(signature, 1, PKG_SIGNATURE_LEN, file) != PKG_SIGNATURE_LEN) {
        LogPrint("err: %s %d read pkg sig fail!\n", __func__, __LINE__);
        ret = __LINE__;
        goto end;
    }
    ret = verify_signature(key, digest, signature);
    if (ret != 0) {
        LogPrint("err: %s %d verify pkg signature fail, ret 0x%x\n", __func__, __LINE__, (unsigned)ret);
        ret = __LINE__;
    }
end:
    if (file != NULL) fclose(file);
    __MemFree(key);
    __MemFree(signature);
    __MemFree(digest);
    return ret;
}

int check_pkg_signature(dorvat_thread_para *para, interface_center *center) {
    if (para == NULL || center == NULL) {
        LogPrint("err: %s %d\n", __func__, __LINE__);
        return __LINE__;
    }
    const strpool_if *strpool = (const strpool_if *)find_interface(center, STRPOOL_GUID);
    const pkgread_if *pkgread = (const pkgread_if *)find_interface(center, PKGREAD_GUID);
    const rotcodec_if *rotcodec = (const rotcodec_if *)find_interface(center, ROTCODEC_GUID);
    pkg_handle *handle = NULL;
    // The interfaces are tested first, so the package is opened only when each of the three was
    // found.
    if (strpool == NULL || pkgread == NULL || rotcodec == NULL ||
        pkg_file_open(pkgread, strpool, para->PKGPath, &handle) != 0 || handle == NULL) {
        LogPrint("err: %s %d open %s\n", __func__, __LINE__, para->PKGPath);
        return __LINE__;
    }
    int ret = rsa_verify_pkg(para->PKGPath, pkgread, rotcodec, handle);
    if (ret != 0) {
        LogPrint("err: %s %d ret %d\n", __func__, __LINE__, ret);
        ret = __LINE__;
    }
    // The package is closed after a failed check as well. A failed close counts only when the
    // check passed, so the first error is the one returned.
    if (pkg_file_close(pkgread, handle) != 0 && ret == 0) ret = __LINE__;
    return ret;
}
