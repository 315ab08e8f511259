/* The platform's umbrella header: base types and the kernel, user and registry calls the suite uses. */
#pragma once
#include <minwindef.h>
#include <winnt.h>
#include <winerror.h>
#include <guiddef.h>
#include <winbase.h>
#include <winuser.h>
#include <winreg.h>
#include <shellapi.h>
#include <compat/crt.h>
