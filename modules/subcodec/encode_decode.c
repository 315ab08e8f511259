/* The substitution codec: every byte replaced through the tables that the parameter bits 1, 2,
   4 and 8 select. Bytes are independent, so pieces of any length at any offset decode alike. */
#include "subcodec_if.h"

#include <module_common.h>

#include <stdio.h>

#define CODEC_FILE_PIECE 4096

static void substitute(uint8_t *bytes, uint32_t length, const uint8_t *table)
{
    uint32_t i;
    for (i = 0; i < length; i++)
        bytes[i] = table[bytes[i]];
}

static void substitute_buffer(void *buffer, uint32_t length, uint32_t flags, int encode)
{
    int pass;

    for (pass = 0; pass < 4; pass++) {
        int bit = encode ? pass : 3 - pass;
        if (flags & (1u << bit))
            substitute((uint8_t *)buffer, length,
                       encode ? subcodec_encode_tables[bit] : subcodec_decode_tables[bit]);
    }
}

static int encode_buffer(void *buffer, uint32_t length, uint32_t flags)
{
    if (buffer == NULL) {
        if (length != 0)
            LogPrint("Err: %s %d", "encode_buffer", __LINE__);
        return length != 0 ? __LINE__ : 0;
    }
    substitute_buffer(buffer, length, flags, 1);
    return 0;
}

static int decode_buffer(void *buffer, uint32_t length, uint32_t flags)
{
    if (buffer == NULL) {
        if (length != 0)
            LogPrint("Err: %s %d", "decode_buffer", __LINE__);
        return length != 0 ? __LINE__ : 0;
    }
    substitute_buffer(buffer, length, flags, 0);
    return 0;
}

static int convert_file(const char *name, const char *source_path, const char *target_path,
                        uint32_t flags, int encode)
{
    int ret = 0;
    uint8_t *buffer = NULL;
    FILE *source = NULL;
    FILE *target = NULL;
    module_file_length remaining;

    if (source_path == NULL || target_path == NULL) {
        ret = __LINE__;
        goto end;
    }
    buffer = (uint8_t *)__MemAlloc(CODEC_FILE_PIECE, name, __LINE__);
    if (buffer == NULL) {
        ret = __LINE__;
        goto end;
    }
    remaining = GetFileLength(source_path);
    if (remaining == 0) {
        ret = __LINE__;
        goto end;
    }
    source = fopen(source_path, "rb");
    if (source == NULL) {
        ret = __LINE__;
        goto end;
    }
    target = fopen(target_path, "wb");
    if (target == NULL) {
        ret = __LINE__;
        goto end;
    }
    while (remaining > 0) {
        uint32_t piece = remaining < CODEC_FILE_PIECE ? (uint32_t)remaining : CODEC_FILE_PIECE;
        if (fread(buffer, 1, piece, source) != piece) {
            ret = __LINE__;
            goto end;
        }
        substitute_buffer(buffer, piece, flags, encode);
        if (fwrite(buffer, 1, piece, target) != piece) {
            ret = __LINE__;
            goto end;
        }
        remaining -= piece;
    }

end:
    if (source != NULL)
        fclose(source);
    if (target != NULL && fclose(target) != 0 && ret == 0)
        ret = __LINE__;
    if (buffer != NULL)
        __MemFree(buffer, name, __LINE__);
    if (ret != 0)
        LogPrint("Err: %s %d", name, ret);
    return ret;
}

static int encode_file(const char *plain_path, const char *encoded_path, uint32_t flags)
{
    return convert_file("encode_file", plain_path, encoded_path, flags, 1);
}

static int decode_file(const char *encoded_path, const char *decoded_path, uint32_t flags)
{
    return convert_file("decode_file", encoded_path, decoded_path, flags, 0);
}

static subcodec_if g_subcodec_if;

COMPAT_EXTERN_C __declspec(dllexport) void *GetIF(const char *guid)
{
    if (guid == NULL || strcmp(guid, SUBCODEC_GUID) != 0)
        return NULL;
    g_subcodec_if.encode_buffer = encode_buffer;
    g_subcodec_if.decode_buffer = decode_buffer;
    g_subcodec_if.encode_file = encode_file;
    g_subcodec_if.decode_file = decode_file;
    return &g_subcodec_if;
}

MODULE_GEN_A_EXPORTS("subcodec", SUBCODEC_GUID)
