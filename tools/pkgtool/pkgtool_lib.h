// The firmware-package tool's library: builds " PK " packages (string table, item records, both
// item codecs, gzip-compressed items), reads and extracts them, and signs and verifies them the
// way the burn engine checks a secure package. The command line (pkgtool.exe) and the tests'
// fixture makers both use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pkgtool {

using bytes = std::vector<uint8_t>;

enum class codec_kind { rotation, substitution };

// Codec word bits of an item beside the codec parameter (bits 0 to 3).
constexpr uint32_t codec_gzip = 0x10;                // stored bytes are a gzip file
constexpr uint32_t codec_gzip_decode_after = 0x200;  // with gzip: the inflated bytes are encoded
constexpr uint32_t version_rotcodec = 0x10;          // version flag: items coded with rotcodec

// Where the burn engine finds the public key inside the decoded "prevoke_item".
constexpr size_t prevoke_key_sector_field = 76;
constexpr size_t prevoke_key_length_field = 80;
constexpr size_t prevoke_alt_sector_field = 64;
constexpr size_t prevoke_alt_length_field = 68;
constexpr size_t public_key_der_size = 294;
constexpr size_t signature_size = 256;

struct item_spec {
    std::string name;                       // inline name, at most 23 characters
    bytes data;                             // the plain file
    uint32_t param = 5;                     // codec parameter, 0 to 15 (rotation count or table bits)
    bool gzip = false;                      // store the file gzip-compressed (codec bit 0x10)
    bool gzip_decode_after = false;         // with gzip: compress the encoded file (codec bit 0x200)
    std::optional<std::string> table_name;  // the string table's name; defaults to name
};

struct package_spec {
    codec_kind codec = codec_kind::rotation;
    uint32_t version = 0;  // other version bits; 0x10 follows codec
    uint16_t attr_a = 0;
    uint16_t attr_b = 0;
    std::string header_text;  // at most 35 characters
    std::string package_name = "package";
    std::vector<item_spec> items;
};

// One item as read back from a package.
struct item_info {
    std::string name;        // inline name
    std::string table_name;  // string-table name
    uint32_t codec = 0;
    uint32_t hash = 0;
    uint64_t file_len = 0;
    uint64_t item_len = 0;
    uint64_t data_offset = 0;  // from the data base
};

struct package_info {
    uint32_t version = 0;
    uint16_t attr_a = 0;
    uint16_t attr_b = 0;
    std::string header_text;
    std::string package_name;
    uint64_t data_base = 0;
    std::vector<item_info> items;
};

// Codecs over whole buffers, the same as rotcodec and subcodec.
void rot_encode(uint8_t *data, size_t length, uint32_t param);
void rot_decode(uint8_t *data, size_t length, uint32_t param);
void sub_encode(uint8_t *data, size_t length, uint32_t param);
void sub_decode(uint8_t *data, size_t length, uint32_t param);
// The 32-bit wrapping sum of the whole little-endian words (an item's hash).
uint32_t word_sum(const uint8_t *data, size_t length);
uint32_t crc32(const uint8_t *data, size_t length);
bytes gzip_compress(const bytes &data);
bool gzip_decompress(const bytes &gz, bytes &out, std::string *error);

// Builds the package; false and a reason when the description cannot be packed.
bool build_package(const package_spec &spec, bytes &out, std::string *error);
// Reads the header and item table, checking every offset against the file.
bool read_package(const bytes &package, package_info &info, std::string *error);
// The plain file of item index (decoded, inflated for gzip items, cut at its file length).
bool extract_item(const bytes &package, const package_info &info, size_t index, bytes &out, std::string *error);
// Codes the stored bytes of item `name` of a rotation-coded package again under the whole codec
// word `codec`, as a packer that writes other codec bits beside the rotation count would: decoded
// with the old word's count, encoded with the new one's (rotcodec takes a word's low byte), and
// the new word and the word sum of the new stored bytes recorded. For items stored without gzip.
bool recode_item(bytes &package, const std::string &name, uint32_t codec, std::string *error);

// RSA-2048 test keys: the private key as PEM text, the public key as DER SubjectPublicKeyInfo.
bool generate_key_pair(std::string &private_pem, bytes &public_der, std::string *error);
bool public_key_of(const std::string &private_pem, bytes &public_der, std::string *error);
// Puts the public key into the description's "prevoke_item" (added when missing): the key at the
// first whole 512-byte sector after the item's data (at least sector 1), its sector index as
// u16 at bytes 76 and 64 and its length (294) as u16 at bytes 80 and 68.
bool embed_public_key(package_spec &spec, const bytes &public_der, std::string *error);
// Appends the RSA-PSS (SHA-256) signature over the SHA-256 of the whole package.
bool sign_package(bytes &package, const std::string &private_pem, std::string *error);
// The engine's check: key from "prevoke_item", digest of all but the last 256 bytes, PSS verify.
bool verify_package(const bytes &package, std::string *error);

// The whole fixture in one call: builds the package and writes it to path; with a private key
// (PEM text) the public key goes into "prevoke_item" and the package is signed, as
// "pkgtool build --sign-key" does.
bool make_package_file(package_spec spec, const std::string &path, const std::string &private_pem, std::string *error);

// Files.
bool read_file(const std::string &path, bytes &out);
bool write_file(const std::string &path, const bytes &data);

}  // namespace pkgtool
