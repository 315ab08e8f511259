/* The substitution codec: every byte replaced through the tables that the parameter bits 1, 2,
   4 and 8 select. Bytes are independent, so pieces of any length at any offset decode alike. */
#include "subcodec_if.h"

#include <file_pieces.h>
#include <item_codec.h>
#include <module_common.h>

static void substitute_buffer(void *buffer, uint32_t length, uint32_t flags, int encode) {
    item_substitute_bytes(buffer, length, flags, encode, subcodec_encode_tables, subcodec_decode_tables);
}

static int encode_buffer(void *buffer, uint32_t length, uint32_t flags) {
    if (buffer == NULL) {
        if (length != 0) LogPrint("Err: %s %d", "encode_buffer", __LINE__);
        return length != 0 ? __LINE__ : 0;
    }
    substitute_buffer(buffer, length, flags, 1);
    return 0;
}

static int decode_buffer(void *buffer, uint32_t length, uint32_t flags) {
    if (buffer == NULL) {
        if (length != 0) LogPrint("Err: %s %d", "decode_buffer", __LINE__);
        return length != 0 ? __LINE__ : 0;
    }
    substitute_buffer(buffer, length, flags, 0);
    return 0;
}

/* The file operations: the common piece loop; this module logs only the result. */
static int convert_file(const char *name, const char *source_path, const char *target_path, uint32_t flags,
                        int encode) {
    int ret = ConvertFileInPieces(source_path, target_path, substitute_buffer, flags, encode, NULL);
    if (ret != 0) LogPrint("Err: %s %d", name, ret);
    return ret;
}

static int encode_file(const char *plain_path, const char *encoded_path, uint32_t flags) {
    return convert_file("encode_file", plain_path, encoded_path, flags, 1);
}

static int decode_file(const char *encoded_path, const char *decoded_path, uint32_t flags) {
    return convert_file("decode_file", encoded_path, decoded_path, flags, 0);
}

MODULE_INTERFACE_TABLE(SUBCODEC_GUID, subcodec_if, {encode_buffer, decode_buffer, encode_file, decode_file})

MODULE_GEN_A_EXPORTS("subcodec", SUBCODEC_GUID)
