// The engine's only export: GetIF and its eight-slot table.
#include "burncore_if.h"

#include <module_common.h>

MODULE_INTERFACE_TABLE(BURNCORE_GUID, burncore_if,
                       {DorvatGetDevInfo, DorvatDataXfer, DorvatPolEntry, DorvatPomEntry, DorvatGetUartDevInfo,
                        DorvatUartDataXfer, DorvatUartModifyBaudrate, DorvatGetImbrInfo})
