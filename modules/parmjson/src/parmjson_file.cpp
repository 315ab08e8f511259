/* Writing the parameter records of a JSON file to a ".bin" file, and looking records up. */
#include "module_common.h"
#include "param_records.h"
#include "parmjson_internal.h"

// Resolves both paths first, then hands param_file_write the parser ParamParserToBuffer as a
// callback. Returns 0, or the source line of the step that failed.
int ParamParserToFile(const char *input, const char *output) {
    param_file_paths paths;
    param_file_report report;
    int ret = 0;

    if (param_file_resolve(input, output, &paths) != 0) {
        ret = __LINE__;
        // The jump skips the report check below, because report is filled only by
        // param_file_write.
        goto end;
    }
    LogPrint("json_file=%s\n", input);
    LogPrint("json_path=%s\n", paths.input);
    if (param_file_write(&paths, ParamParserToBuffer, &report) != 0) ret = __LINE__;
    // A failed close is logged only; ret keeps the result of the write.
    if (report.close_failed) LogPrint("Err %s %d\n", "ParamParserToFile", __LINE__);
end:
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "ParamParserToFile", __LINE__, ret);
    return ret;
}

int GetParamByName(const char *name, const void *records, int records_len, void *out, int out_capacity,
                   int *record_len) {
    int ret = param_get_by_name(name, records, records_len, out, out_capacity, record_len, 0);
    if (ret != 0) LogPrint("Err %s %d ret %d\n", "GetParamByName", __LINE__, ret);
    return ret;
}
