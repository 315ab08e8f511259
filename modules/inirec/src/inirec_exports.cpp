/* The exports of inirec.dll: GetIF with the table, and the plug-in class exports. */
#include "inirec_internal.h"

MODULE_GEN_A_EXPORTS("inirec", INIREC_GUID)

MODULE_INTERFACE_TABLE(INIREC_GUID, inirec_if,
                       {.Init = Init,
                        .FormatTrans = FormatTrans,
                        .GetSectionCnt = GetSectionCnt,
                        .GetSectionByIndex = GetSectionByIndex,
                        .GetKeyCnt = GetKeyCnt,
                        .GetKeyByIndex = GetKeyByIndex,
                        .GetKeyStr = GetKeyStr,
                        .Exit = Exit,
                        .GetLength = GetLength,
                        .GetData = GetData})
