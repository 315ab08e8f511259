/* The rotation codec: every little-endian 16-bit word rotated by the low byte of the parameter.
   The buffer operations work word by word, so pieces of any even length decode alike. */
#include "rotcodec_if.h"

#include <file_pieces.h>
#include <module_common.h>

/* Counts 0 and 16 leave a word as it is; counts above 16 turn every word into 0, as the codec
   always did; written so that no shift reaches the width of the type. */
static uint16_t rotate_left(uint16_t word, unsigned count)
{
    if (count == 0 || count == 16)
        return word;
    if (count > 16)
        return 0;
    return (uint16_t)(((unsigned)word << count) | ((unsigned)word >> (16 - count)));
}

static uint16_t rotate_right(uint16_t word, unsigned count)
{
    if (count == 0 || count == 16)
        return word;
    if (count > 16)
        return 0;
    return (uint16_t)(((unsigned)word >> count) | ((unsigned)word << (16 - count)));
}

static void rotate_buffer(void *buffer, uint32_t length, uint32_t parameter, int left)
{
    uint8_t *bytes = (uint8_t *)buffer;
    unsigned count = parameter & 0xFFu;
    uint32_t i;

    for (i = 0; i + 1 < length; i += 2) {
        uint16_t word = (uint16_t)(bytes[i] | (bytes[i + 1] << 8));
        if (word == 0)
            continue;
        word = left ? rotate_left(word, count) : rotate_right(word, count);
        bytes[i] = (uint8_t)(word & 0xFFu);
        bytes[i + 1] = (uint8_t)(word >> 8);
    }
}

static int encode_buffer(void *buffer, uint32_t length, uint32_t parameter)
{
    if (buffer == NULL) {
        if (length != 0)
            LogPrint("Err %s %d\n", "encode_buffer", __LINE__);
        return length != 0 ? __LINE__ : 0;
    }
    rotate_buffer(buffer, length, parameter, 1);
    return 0;
}

static int decode_buffer(void *buffer, uint32_t length, uint32_t parameter)
{
    if (buffer == NULL) {
        if (length != 0)
            LogPrint("Err %s %d\n", "decode_buffer", __LINE__);
        return length != 0 ? __LINE__ : 0;
    }
    rotate_buffer(buffer, length, parameter, 0);
    return 0;
}

/* The file operations: the common piece loop, with this module's log lines. */
static int convert_file(const char *name, const char *source_path, const char *target_path,
                        uint32_t parameter, int encode)
{
    file_pieces_report report;
    int ret;

    if (source_path == NULL || target_path == NULL) {
        LogPrint("Err %s %d\n", name, __LINE__);
        ret = __LINE__;
    } else {
        ret = ConvertFileInPieces(source_path, target_path, rotate_buffer, parameter, encode, &report);
        if (report.source_close_failed || report.target_close_failed)
            LogPrint("Err %s %d\n", name, __LINE__);
    }
    if (ret != 0)
        LogPrint("Err %s %d ret %d\n", name, __LINE__, ret);
    return ret;
}

static int encode_file(const char *plain_path, const char *encoded_path, uint32_t parameter)
{
    return convert_file("encode_file", plain_path, encoded_path, parameter, 1);
}

static int decode_file(const char *encoded_path, const char *decoded_path, uint32_t parameter)
{
    return convert_file("decode_file", encoded_path, decoded_path, parameter, 0);
}

MODULE_INTERFACE_TABLE(ROTCODEC_GUID, rotcodec_if, {encode_buffer, decode_buffer, encode_file, decode_file})
