// Test keys and package signatures with Mbed TLS: RSA-2048, PKCS #1 v2.1 (PSS) over the SHA-256
// of the package, the 256-byte signature appended, the DER public key inside "prevoke_item".
#include "pkgtool_lib.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>

#include <cstring>

namespace pkgtool {

namespace {

// Both embedding and verifying compare this with an item's inline name, not with its string-table
// name.
const char prevoke_name[] = "prevoke_item";

// SEQUENCE(290) { SEQUENCE { rsaEncryption, NULL }, BIT STRING(271) { 0, SEQUENCE(266) { INTEGER(257) ...
const uint8_t der_prefix[32] = {0x30, 0x82, 0x01, 0x22, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48,
                                0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82, 0x01,
                                0x0F, 0x00, 0x30, 0x82, 0x01, 0x0A, 0x02, 0x82, 0x01, 0x01};

// Callers return its result directly, so a failure is one statement; error may be null when the
// caller wants no reason.
bool fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

// Mbed TLS reports errors as negative numbers, so the code is negated before printing: a ret of
// -0x3D00 becomes "what (-0x3D00)".
std::string mbed_error(const char *what, int ret) {
    char text[32];
    std::snprintf(text, sizeof text, " (-0x%04X)", static_cast<unsigned>(-ret));
    return std::string(what) + text;
}

// A seeded generator for one operation. A constructor cannot return a failure, so the seeding
// result stays in ret, and callers must check it before they use drbg. The generator keeps a
// pointer to the entropy member, so an object must stay where it was built and not be copied.
struct random_source {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    int ret;
    random_source() {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        static const char personal[] = "pkgtool";
        // The length leaves out the terminating NUL, so seven bytes personalise the seed.
        ret = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                    reinterpret_cast<const unsigned char *>(personal), sizeof personal - 1);
    }
    ~random_source() {
        // Freed in reverse order of setup, because the generator refers to the entropy context.
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

// Owns a key context. Initialising it at once makes the free in the destructor valid on every
// early return, also when parsing or key setup has failed.
struct pk_key {
    mbedtls_pk_context pk;
    pk_key() {
        mbedtls_pk_init(&pk);
    }
    ~pk_key() {
        mbedtls_pk_free(&pk);
    }
};

bool write_public_der(mbedtls_pk_context &pk, bytes &public_der, std::string *error) {
    uint8_t buffer[1024];
    int length = mbedtls_pk_write_pubkey_der(&pk, buffer, sizeof buffer);
    if (length <= 0) return fail(error, mbed_error("cannot write the public key", length));
    // Mbed TLS writes DER backwards from the end of the buffer, so the key is its last length
    // bytes: a 294-byte key starts at buffer + 730.
    public_der.assign(buffer + sizeof buffer - length, buffer + sizeof buffer);
    return true;
}

bool parse_private(pk_key &key, const std::string &private_pem, std::string *error) {
    // The PEM parser wants the terminating NUL counted in the length, hence the + 1. No password
    // is passed, so an encrypted key fails here.
    int ret = mbedtls_pk_parse_key(&key.pk, reinterpret_cast<const unsigned char *>(private_pem.c_str()),
                                   private_pem.size() + 1, nullptr, 0);
    if (ret != 0) return fail(error, mbed_error("cannot read the private key", ret));
    // The fixed sizes elsewhere depend on this: a 2048-bit modulus gives the 256-byte signature
    // and the 294-byte public key.
    if (mbedtls_pk_get_type(&key.pk) != MBEDTLS_PK_RSA || mbedtls_pk_get_bitlen(&key.pk) != 2048)
        return fail(error, "the key is not an RSA-2048 key");
    return true;
}

// Little-endian, like the package's other numbers. Neither this nor get_u16 checks the range; the
// caller must ensure that at + 1 is inside data.
void put_u16(bytes &data, size_t at, uint16_t value) {
    data[at] = static_cast<uint8_t>(value);
    data[at + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t get_u16(const bytes &data, size_t at) {
    return static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
}

bool sha256(const uint8_t *data, size_t length, uint8_t digest[32], std::string *error) {
    // The final 0 selects SHA-256; a 1 would give SHA-224.
    int ret = mbedtls_sha256_ret(data, length, digest, 0);
    if (ret != 0) return fail(error, mbed_error("SHA-256 failed", ret));
    return true;
}

}  // namespace

bool generate_key_pair(std::string &private_pem, bytes &public_der, std::string *error) {
    random_source random;
    if (random.ret != 0) return fail(error, mbed_error("no random source", random.ret));
    pk_key key;
    // The context needs its RSA type first, since mbedtls_pk_rsa below gives access to the RSA
    // part of an already set up key.
    int ret = mbedtls_pk_setup(&key.pk, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
    // The exponent 65537 takes five DER bytes, which with the 261 of the modulus make the 266-byte
    // inner sequence that der_prefix expects.
    if (ret == 0) ret = mbedtls_rsa_gen_key(mbedtls_pk_rsa(key.pk), mbedtls_ctr_drbg_random, &random.drbg, 2048, 65537);
    if (ret != 0) return fail(error, mbed_error("key generation failed", ret));
    unsigned char pem[4096];
    ret = mbedtls_pk_write_key_pem(&key.pk, pem, sizeof pem);
    if (ret != 0) return fail(error, mbed_error("cannot write the private key", ret));
    // The PEM writer ends its text with a NUL, so it can be assigned as a C string. private_pem is
    // already set if writing the public key then fails.
    private_pem.assign(reinterpret_cast<const char *>(pem));
    return write_public_der(key.pk, public_der, error);
}

bool public_key_of(const std::string &private_pem, bytes &public_der, std::string *error) {
    pk_key key;
    return parse_private(key, private_pem, error) && write_public_der(key.pk, public_der, error);
}

// The size is compared before the prefix, so memcmp never reads past a short key. Running this on
// data that already carries a key adds another one in a later sector and points the fields to it.
bool embed_public_key(package_spec &spec, const bytes &public_der, std::string *error) {
    if (public_der.size() != public_key_der_size || std::memcmp(public_der.data(), der_prefix, sizeof der_prefix) != 0)
        return fail(error, "the public key is not a 294-byte DER RSA-2048 key");
    item_spec *prevoke = nullptr;
    for (item_spec &item : spec.items)
        if (item.name == prevoke_name) prevoke = &item;
    if (!prevoke) {
        spec.items.push_back(item_spec{});
        // The pointer is taken after push_back, which may move the vector's elements.
        prevoke = &spec.items.back();
        prevoke->name = prevoke_name;
    }
    if (prevoke->gzip) return fail(error, "\"prevoke_item\" must not be gzip-compressed");
    bytes &data = prevoke->data;
    if (data.size() < prevoke_key_length_field + 2) data.resize(prevoke_key_length_field + 2, 0);
    // Rounds up to whole sectors: 100 bytes of data give sector 1 and a final size of 512 + 294 =
    // 806, while 600 bytes give sector 2 and 1318.
    size_t sector = std::max<size_t>(1, (data.size() + 511) / 512);
    // The sector index is stored as a u16.
    if (sector > 0xFFFF) return fail(error, "\"prevoke_item\" too large to carry the key");
    // The zero padding puts the key exactly at sector * 512, the offset verify_package computes
    // from the stored index.
    data.resize(sector * 512, 0);
    data.insert(data.end(), public_der.begin(), public_der.end());
    // These writes replace whatever the item held at the four fields. verify_package reads only
    // the pair at 76 and 80.
    for (size_t field : {prevoke_key_sector_field, prevoke_alt_sector_field})
        put_u16(data, field, static_cast<uint16_t>(sector));
    for (size_t field : {prevoke_key_length_field, prevoke_alt_length_field})
        put_u16(data, field, static_cast<uint16_t>(public_key_der_size));
    return true;
}

// The digest is taken before the signature is appended, which is why verify_package leaves out the
// last 256 bytes. The package changes only after signing succeeded, so a failure leaves it as it
// was.
bool sign_package(bytes &package, const std::string &private_pem, std::string *error) {
    pk_key key;
    if (!parse_private(key, private_pem, error)) return false;
    random_source random;
    if (random.ret != 0) return fail(error, mbed_error("no random source", random.ret));
    uint8_t digest[32];
    if (!sha256(package.data(), package.size(), digest, error)) return false;
    mbedtls_rsa_context *rsa = mbedtls_pk_rsa(key.pk);
    // A parsed key starts with PKCS #1 v1.5 padding, and the PSS signing call refuses a key that
    // is not set to v2.1.
    mbedtls_rsa_set_padding(rsa, MBEDTLS_RSA_PKCS_V21, MBEDTLS_MD_SHA256);
    uint8_t signature[signature_size];
    // The generator supplies the random PSS salt, so signing the same package twice gives
    // different signatures.
    int ret = mbedtls_rsa_rsassa_pss_sign(rsa, mbedtls_ctr_drbg_random, &random.drbg, MBEDTLS_RSA_PRIVATE,
                                          MBEDTLS_MD_SHA256, sizeof digest, digest, signature);
    if (ret != 0) return fail(error, mbed_error("signing failed", ret));
    package.insert(package.end(), signature, signature + sizeof signature);
    return true;
}

// Works from the outside in: the item table, the decoded key item, the key's place in it, then the
// digest and signature. The key comes from the package itself, so success means that the signature
// fits the embedded key.
bool verify_package(const bytes &package, std::string *error) {
    package_info info;
    if (!read_package(package, info, error)) return false;
    // The item count serves as the "not found" value, since no valid index equals it.
    size_t index = info.items.size();
    for (size_t i = 0; i < info.items.size(); ++i)
        if (info.items[i].name == prevoke_name) {
            index = i;
            break;
        }
    if (index == info.items.size()) return fail(error, "no \"prevoke_item\"");
    if ((info.version & version_rotcodec) == 0) return fail(error, "only rotcodec packages carry a checked signature");
    bytes prevoke;
    if (!extract_item(package, info, index, prevoke, error)) return false;
    if (prevoke.size() < prevoke_key_length_field + 2) return fail(error, "\"prevoke_item\" too short");
    size_t key_at = static_cast<size_t>(get_u16(prevoke, prevoke_key_sector_field)) * 512;
    size_t key_length = get_u16(prevoke, prevoke_key_length_field);
    if (key_length != public_key_der_size) return fail(error, "key length is not 294");
    // The first comparison keeps the subtraction from wrapping. With 806 bytes, sector 1 leaves
    // exactly 294 and passes, while sector 2 starts at 1024 and is refused.
    if (key_at > prevoke.size() || key_length > prevoke.size() - key_at)
        return fail(error, "key outside \"prevoke_item\"");
    if (std::memcmp(prevoke.data() + key_at, der_prefix, sizeof der_prefix) != 0)
        return fail(error, "key is not DER RSA-2048");
    // Without this the length passed to the digest below would wrap around.
    if (package.size() < signature_size) return fail(error, "shorter than a signature");
    uint8_t digest[32];
    if (!sha256(package.data(), package.size() - signature_size, digest, error)) return false;
    pk_key key;
    int ret = mbedtls_pk_parse_public_key(&key.pk, prevoke.data() + key_at, key_length);
    if (ret != 0) return fail(error, mbed_error("cannot read the public key", ret));
    if (mbedtls_pk_get_type(&key.pk) != MBEDTLS_PK_RSA) return fail(error, "not an RSA key");
    mbedtls_rsa_context *rsa = mbedtls_pk_rsa(key.pk);
    // The general verify call picks its scheme from the key's padding, so this line makes it check
    // PSS.
    mbedtls_rsa_set_padding(rsa, MBEDTLS_RSA_PKCS_V21, MBEDTLS_MD_SHA256);
    ret = mbedtls_rsa_pkcs1_verify(rsa, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_SHA256, sizeof digest, digest,
                                   package.data() + package.size() - signature_size);
    if (ret != 0) return fail(error, mbed_error("signature does not verify", ret));
    return true;
}

// The key has to be embedded before building, because it is part of an item, and the signature
// follows the build, because it covers the finished bytes. spec is a copy, so the caller's
// description stays without the key. The file is written only after every earlier step succeeded.
bool make_package_file(package_spec spec, const std::string &path, const std::string &private_pem, std::string *error) {
    if (!private_pem.empty()) {
        bytes public_der;
        if (!public_key_of(private_pem, public_der, error) || !embed_public_key(spec, public_der, error)) return false;
    }
    bytes package;
    if (!build_package(spec, package, error)) return false;
    if (!private_pem.empty() && !sign_package(package, private_pem, error)) return false;
    if (!write_file(path, package)) return fail(error, "cannot write " + path);
    return true;
}

}  // namespace pkgtool
