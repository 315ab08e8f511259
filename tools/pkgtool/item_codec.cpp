// The two item codecs, the item hash, CRC-32 and gzip, as the package format defines them.
#include "pkgtool_lib.h"

#include <subcodec_if.h>
#include <zlib.h>

#include <cstdio>

namespace pkgtool {

namespace {

uint16_t rotate(uint16_t word, unsigned count, bool left) {
    if (count == 0 || count == 16) return word;
    if (count > 16) return 0;
    unsigned w = word;
    return static_cast<uint16_t>(left ? (w << count) | (w >> (16 - count)) : (w >> count) | (w << (16 - count)));
}

void rot_walk(uint8_t *data, size_t length, uint32_t param, bool left) {
    unsigned count = param & 0xFF;
    for (size_t i = 0; i + 1 < length; i += 2) {
        uint16_t word = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
        if (word == 0) continue;
        word = rotate(word, count, left);
        data[i] = static_cast<uint8_t>(word);
        data[i + 1] = static_cast<uint8_t>(word >> 8);
    }
}

}  // namespace

void rot_encode(uint8_t *data, size_t length, uint32_t param) { rot_walk(data, length, param, true); }
void rot_decode(uint8_t *data, size_t length, uint32_t param) { rot_walk(data, length, param, false); }

void sub_encode(uint8_t *data, size_t length, uint32_t param) {
    for (int bit = 0; bit < 4; ++bit)
        if (param & (1u << bit))
            for (size_t i = 0; i < length; ++i) data[i] = subcodec_encode_tables[bit][data[i]];
}

void sub_decode(uint8_t *data, size_t length, uint32_t param) {
    for (int bit = 3; bit >= 0; --bit)
        if (param & (1u << bit))
            for (size_t i = 0; i < length; ++i) data[i] = subcodec_decode_tables[bit][data[i]];
}

uint32_t word_sum(const uint8_t *data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= length; i += 4)
        sum += static_cast<uint32_t>(data[i]) | (static_cast<uint32_t>(data[i + 1]) << 8) |
               (static_cast<uint32_t>(data[i + 2]) << 16) | (static_cast<uint32_t>(data[i + 3]) << 24);
    return sum;
}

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
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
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
        if (ret != Z_OK && ret != Z_STREAM_END) {
            inflateEnd(&stream);
            if (error) *error = "gzip data damaged";
            return false;
        }
        out.insert(out.end(), piece, piece + (sizeof piece - stream.avail_out));
        if (ret == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            if (error) *error = "gzip data cut short";
            return false;
        }
    } while (ret != Z_STREAM_END);
    inflateEnd(&stream);
    return true;
}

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
    return std::fclose(file) == 0 && ok;
}

}  // namespace pkgtool
