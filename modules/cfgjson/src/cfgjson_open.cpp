/* Opening a JSON configuration file: format check, read, minify, parse. */
#include "cfgjson_internal.h"

#include <stdio.h>

/* Refuses files shorter than 16 bytes and UTF-16 text. Its messages go to standard output. */
static int CheckFileFormt(const char *path) {
    unsigned char head[CFGJSON_MIN_FILE];
    FILE *file;
    int ret = 0;
    // Declared without a value at the top because C++ forbids a goto that jumps over an
    // initialised variable.
    unsigned int mark;

    file = fopen(path, "rb");
    if (file == NULL) {
        printf("Err: %s %d\n", "CheckFileFormt", __LINE__);
        ret = __LINE__;
        goto end;
    }
    // The read doubles as the length test: a file with fewer than 16 bytes cannot fill the array.
    if (fread(head, 1, sizeof(head), file) != sizeof(head)) {
        printf("Err: %s %d\n", "CheckFileFormt", __LINE__);
        ret = __LINE__;
        goto end;
    }
    // Puts the first byte low: FF FE gives 0xFEFF and FE FF gives 0xFFFE, the two UTF-16 byte
    // order marks.
    mark = (unsigned int)head[0] | ((unsigned int)head[1] << 8);
    if (mark == 0xFEFF || mark == 0xFFFE) {
        printf("Err: %s %d\n", "CheckFileFormt", __LINE__);
        ret = __LINE__;
        goto end;
    }
end:
    if (file != NULL) fclose(file);
    if (ret != 0) printf("Err %s %d ret %d\n", "CheckFileFormt", __LINE__, ret);
    fflush(stdout);
    return ret;
}

/* Reads the whole file into config->text and parses it into config->root. */
static int GetJsonData(cfgjson_config *config, const char *path) {
    FILE *file = NULL;
    module_file_length length;
    int ret = 0;

    file = fopen(path, "rb");
    if (file == NULL) {
        LogPrint("Err: %s %d\n", "GetJsonData", __LINE__);
        ret = __LINE__;
        goto end;
    }
    length = GetFileLength(path);
    /* The handle keeps a 32-bit length, and the text needs one byte more. */
    if (length == 0 || length >= 0xFFFFFFFFu) {
        LogPrint("Err: %s %d\n", "GetJsonData", __LINE__);
        ret = __LINE__;
        goto end;
    }
    // The length is stored before the allocation because CloseConfig uses it to wipe the text,
    // also after a failure further down.
    config->length = (UINT32)length;
    config->text = (char *)__MemAlloc((size_t)config->length + 1);
    if (config->text == NULL) {
        LogPrint("Err: %s %d\n", "GetJsonData", __LINE__);
        ret = __LINE__;
        goto end;
    }
    // Nothing here writes the extra last byte, so the NUL that the parser needs relies on
    // __MemAlloc returning zeroed memory.
    if (fread(config->text, 1, config->length, file) != config->length) {
        LogPrint("Err: %s %d\n", "GetJsonData", __LINE__);
        ret = __LINE__;
        goto end;
    }
    // Works in place and also drops comments, so a file may contain them. config->length keeps the
    // original size, not the shortened one.
    cJSON_Minify(config->text);
    config->root = cJSON_Parse(config->text);
    if (config->root == NULL) {
        // The pointer leads into config->text, so it has to be logged before OpenConfig's error
        // path frees that text.
        const char *where = cJSON_GetErrorPtr();
        LogPrint("Error before:  %s\n", where != NULL ? where : "");
        ret = __LINE__;
        goto end;
    }
    /* The sections are the members of one top-level object. */
    if (!cJSON_IsObject(config->root)) {
        LogPrint("Err: %s %d\n", "GetJsonData", __LINE__);
        ret = __LINE__;
        goto end;
    }
// Only the file is closed here; a half-filled config is left for OpenConfig to release.
end:
    if (file != NULL) fclose(file);
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "GetJsonData", __LINE__, ret);
    return ret;
}

// Also serves as the cleanup for a failed OpenConfig, hence the separate tests of root and text.
// Pointers obtained from GetSectionName are dead afterwards.
int CloseConfig(cfgjson_config *config) {
    if (config == NULL) {
        LogPrint("Err: %s %d\n", "CloseConfig", __LINE__);
        return __LINE__;
    }
    if (config->root != NULL) cJSON_Delete(config->root);
    if (config->text != NULL) {
        // Clears the whole block before it is freed, the part behind the minified text included.
        memset(config->text, 0, (size_t)config->length + 1);
        __MemFree(config->text);
    }
    __MemFree(config);
    return 0;
}

cfgjson_config *OpenConfig(const char *path) {
    cfgjson_config *config = NULL;
    int ret = 0;

    if (path == NULL || IsFileExist(path) != 0) {
        LogPrint("Err: %s %d\n", "OpenConfig", __LINE__);
        ret = __LINE__;
        goto end;
    }
    // root and text must start as NULL, since CloseConfig may see this handle before GetJsonData
    // has set them; this relies on zeroed memory from __MemAlloc.
    config = (cfgjson_config *)__MemAlloc(sizeof(*config));
    if (config == NULL) {
        LogPrint("Err: %s %d\n", "OpenConfig", __LINE__);
        ret = __LINE__;
        goto end;
    }
    ret = CheckFileFormt(path);
    if (ret != 0) {
        printf("Err: %s %d ret %d\n", "OpenConfig", __LINE__, ret);
        fflush(stdout);
        goto end;
    }
    ret = GetJsonData(config, path);
    if (ret != 0) goto end;
end:
    // Every failure ends here, so the caller gets either a fully parsed configuration or NULL.
    if (ret != 0) {
        LogPrint("Err: %s %d ret %d\n", "OpenConfig", __LINE__, ret);
        if (config != NULL) CloseConfig(config);
        config = NULL;
    }
    return config;
}
