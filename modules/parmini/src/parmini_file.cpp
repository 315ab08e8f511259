/* Writing the parameter records of an INI file to a ".bin" file, and looking records up. */
#include "module_common.h"
#include "param_records.h"
#include "parmini_internal.h"

#include <stdio.h>

/* name when it has a drive letter, else the program folder, a backslash and name. */
static int ProgramPath(const char *dir, const char *name, char path[MAX_PATH])
{
    int length;

    if (name[0] != '\0' && name[1] == ':')
        length = snprintf(path, MAX_PATH, "%s", name);
    else
        length = snprintf(path, MAX_PATH, "%s\\%s", dir, name);
    return length < 0 || length >= MAX_PATH ? __LINE__ : 0;
}

int ParamParserToFile(const char *input, const char *output)
{
    char dir[MAX_PATH];
    char input_path[MAX_PATH];
    char output_path[MAX_PATH];
    char drive[_MAX_DRIVE], folder[_MAX_DIR], base[_MAX_FNAME], ext[_MAX_EXT];
    unsigned char *buffer = NULL;
    FILE *file = NULL;
    int data_len = 0;
    int ret = 0;

    if (input == NULL || output == NULL) {
        ret = __LINE__;
        goto end;
    }
    if (GetModuleDir(dir) != 0 || ProgramPath(dir, input, input_path) != 0) {
        ret = __LINE__;
        goto end;
    }
    _splitpath(input_path, drive, folder, base, ext);
    if (output[0] == '\0') {
        /* Beside the input, with its name and the extension ".bin". */
        int length = snprintf(output_path, sizeof(output_path), "%s%s%s.bin", drive, folder, base);
        if (length < 0 || length >= (int)sizeof(output_path)) {
            ret = __LINE__;
            goto end;
        }
    } else if (ProgramPath(dir, output, output_path) != 0) {
        ret = __LINE__;
        goto end;
    }
    buffer = (unsigned char *)__MemAlloc(PARAM_FILE_BUFFER, "ParamParserToFile", __LINE__);
    if (buffer == NULL) {
        ret = __LINE__;
        goto end;
    }
    ret = ParamParserToBuffer(input_path, buffer, PARAM_FILE_BUFFER, &data_len);
    if (ret != 0)
        goto end;
    file = fopen(output_path, "wb");
    if (file == NULL) {
        ret = __LINE__;
        goto end;
    }
    if (fwrite(buffer, 1, (size_t)data_len, file) != (size_t)data_len) {
        ret = __LINE__;
        goto end;
    }
end:
    if (file != NULL && fclose(file) != 0 && ret == 0)
        ret = __LINE__;
    if (buffer != NULL)
        __MemFree(buffer, "ParamParserToFile", __LINE__);
    if (ret != 0)
        LogPrint("Err: ret = %d\n", ret);
    return ret;
}

int GetParamByName(const char *name, const void *records, int records_len, void *out, int out_capacity,
                   int *record_len)
{
    return param_get_by_name(name, records, records_len, out, out_capacity, record_len, 1);
}
