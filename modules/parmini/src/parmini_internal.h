/* Operations of the INI parameter module, shared between its source files. */
#pragma once

#include "param_if.h"

int ParamParserToFile(const char *input, const char *output);
int ParamParserToBuffer(const char *input, void *buffer, int buffer_len, int *data_len);
int GetParamByName(const char *name, const void *records, int records_len, void *out, int out_capacity,
                   int *record_len);
