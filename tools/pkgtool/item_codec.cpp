// The two item codecs, the item hash, CRC-32 and gzip, as the package format defines them.
#include "pkgtool_lib.h"

#include <item_codec.h>
#include <subcodec_if.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace pkgtool {

namespace {

// The transforms take 32-bit lengths: larger items go through in even pieces, which keeps the
// words of the rotation codec whole.
template <class Transform>
void in_pieces(uint8_t *data, size_t length, Transform transform) {
    // 2^30 fits in 32 bits and is a multiple of 4. A buffer of 2^30 + 6 bytes goes through as one
    // call of 2^30 bytes and one of 6; an empty buffer makes no call.
    const size_t piece = size_t{1} << 30;
    for (size_t at = 0; at < length; at += piece)
        transform(data + at, static_cast<uint32_t>(std::min(piece, length - at)));
}

}  // namespace

// The codecs are the readers' own transforms, so that the packing side writes exactly what the
// modules read; their known answers are pinned by the codec tests.
void rot_encode(uint8_t *data, size_t length, uint32_t param) {
    // The last argument picks the direction, 1 to encode and 0 to decode; param must be the same
    // both ways.
    in_pieces(data, length, [&](uint8_t *p, uint32_t n) { item_rotate_words(p, n, param, 1); });
}

void rot_decode(uint8_t *data, size_t length, uint32_t param) {
    in_pieces(data, length, [&](uint8_t *p, uint32_t n) { item_rotate_words(p, n, param, 0); });
}

void sub_encode(uint8_t *data, size_t length, uint32_t param) {
    in_pieces(data, length, [&](uint8_t *p, uint32_t n) {
        item_substitute_bytes(p, n, param, 1, subcodec_encode_tables, subcodec_decode_tables);
    });
}

void sub_decode(uint8_t *data, size_t length, uint32_t param) {
    in_pieces(data, length, [&](uint8_t *p, uint32_t n) {
        item_substitute_bytes(p, n, param, 0, subcodec_encode_tables, subcodec_decode_tables);
    });
}

// Adds the data as little-endian 32-bit words modulo 2^32, put together byte by byte so that
// neither alignment nor host byte order matters. One to three bytes left at the end are not
// counted, which is why store pads to 16 bytes before it sums.
uint32_t word_sum(const uint8_t *data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= length; i += 4)
        sum += static_cast<uint32_t>(data[i]) | (static_cast<uint32_t>(data[i + 1]) << 8) |
               (static_cast<uint32_t>(data[i + 2]) << 16) | (static_cast<uint32_t>(data[i + 3]) << 24);
    return sum;
}

// Works bit by bit from the low end, without a table. Empty input gives 0, and the text 123456789
// gives 0xCBF43926.
uint32_t crc32(const uint8_t *data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

bytes gzip_compress(const bytes &data) {
    z_stream stream{};
    // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked after the init, for these very settings, so that one deflate call with
    // Z_FINISH has room for the whole stream and no loop is needed.
    bytes out(deflateBound(&stream, data.size()) + 32);
    stream.next_in = const_cast<Bytef *>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Stops at the end of the first gzip stream, so the zero padding that store puts behind it is
// ignored. On damaged or short data, out keeps what was inflated up to then.
bool gzip_decompress(const bytes &gz, bytes &out, std::string *error) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        if (error) *error = "inflate init failed";
        return false;
    }
    out.clear();
    stream.next_in = const_cast<Bytef *>(gz.data());
    stream.avail_in = static_cast<uInt>(gz.size());
    uint8_t piece[16384];
    int ret;
    do {
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        ret = inflate(&stream, Z_NO_FLUSH);
        // Empty input ends here too, since inflate can make no progress and returns Z_BUF_ERROR.
        if (ret != Z_OK && ret != Z_STREAM_END) {
            inflateEnd(&stream);
            if (error) *error = "gzip data damaged";
            return false;
        }
        out.insert(out.end(), piece, piece + (sizeof piece - stream.avail_out));
        // With input used up and room left in the piece, inflate has nothing more to give, yet no
        // end mark came. A full piece may still have output waiting, so that case goes round
        // again.
        if (ret == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            if (error) *error = "gzip data cut short";
            return false;
        }
    } while (ret != Z_STREAM_END);
    inflateEnd(&stream);
    return true;
}

// When the file cannot be opened, out is left as it was; after a read error it holds the part that
// was read.
bool read_file(const std::string &path, bytes &out) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    out.clear();
    uint8_t piece[65536];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) out.insert(out.end(), piece, piece + n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool write_file(const std::string &path, const bytes &data) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // The close comes first in the test so that it also happens after a short write, and buffered
    // data that fails to reach the file only then still counts as a failure.
    return std::fclose(file) == 0 && ok;
}

}  // namespace pkgtool
