/* Writing the parameter records of an INI file to a ".bin" file, and looking records up. */
#include "module_common.h"
#include "param_records.h"
#include "parmini_internal.h"

int ParamParserToFile(const char *input, const char *output) {
    param_file_paths paths;
    param_file_report report;
    int ret = 0;

    if (param_file_resolve(input, output, &paths) != 0) {
        ret = __LINE__;
    } else if (param_file_write(&paths, ParamParserToBuffer, &report) != 0) {
        /* A failed build reports the builder's own result. */
        ret = report.build_result != 0 ? report.build_result : __LINE__;
    }
    if (ret != 0) LogPrint("Err: ret = %d\n", ret);
    return ret;
}

int GetParamByName(const char *name, const void *records, int records_len, void *out, int out_capacity,
                   int *record_len) {
    return param_get_by_name(name, records, records_len, out, out_capacity, record_len, 1);
}
