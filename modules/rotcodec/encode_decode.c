/* The rotation codec: every little-endian 16-bit word rotated by the low byte of the parameter.
   The buffer operations work word by word, so pieces of any even length decode alike. */
#include "rotcodec_if.h"

#include <file_pieces.h>
#include <item_codec.h>
#include <module_common.h>

static int encode_buffer(void *buffer, uint32_t length, uint32_t parameter) {
    if (buffer == NULL) {
        if (length != 0) LogPrint("Err %s %d\n", "encode_buffer", __LINE__);
        return length != 0 ? __LINE__ : 0;
    }
    item_rotate_words(buffer, length, parameter, 1);
    return 0;
}

static int decode_buffer(void *buffer, uint32_t length, uint32_t parameter) {
    if (buffer == NULL) {
        if (length != 0) LogPrint("Err %s %d\n", "decode_buffer", __LINE__);
        return length != 0 ? __LINE__ : 0;
    }
    item_rotate_words(buffer, length, parameter, 0);
    return 0;
}

/* The file operations: the common piece loop, with this module's log lines. */
static int convert_file(const char *name, const char *source_path, const char *target_path, uint32_t parameter,
                        int encode) {
    file_pieces_report report;
    int ret;

    if (source_path == NULL || target_path == NULL) {
        LogPrint("Err %s %d\n", name, __LINE__);
        ret = __LINE__;
    } else {
        ret = ConvertFileInPieces(source_path, target_path, item_rotate_words, parameter, encode, &report);
        if (report.source_close_failed || report.target_close_failed) LogPrint("Err %s %d\n", name, __LINE__);
    }
    if (ret != 0) LogPrint("Err %s %d ret %d\n", name, __LINE__, ret);
    return ret;
}

static int encode_file(const char *plain_path, const char *encoded_path, uint32_t parameter) {
    return convert_file("encode_file", plain_path, encoded_path, parameter, 1);
}

static int decode_file(const char *encoded_path, const char *decoded_path, uint32_t parameter) {
    return convert_file("decode_file", encoded_path, decoded_path, parameter, 0);
}

MODULE_INTERFACE_TABLE(ROTCODEC_GUID, rotcodec_if, {encode_buffer, decode_buffer, encode_file, decode_file})
