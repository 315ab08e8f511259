// shell32.dll of this machine: its functions live in compat, which this module loads; looking
// them up through this module's handle finds them there.
#include <windows.h>
#include <shobjidl.h>
