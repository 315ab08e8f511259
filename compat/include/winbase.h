/* kernel32 of the platform, one header per area as the platform splits it. */
#pragma once
#include <minwindef.h>
#include <winerror.h>
#include <errhandlingapi.h>
#include <debugapi.h>
#include <libloaderapi.h>
#include <handleapi.h>
#include <fileapi.h>
#include <synchapi.h>
#include <processthreadsapi.h>
#include <memoryapi.h>
#include <sysinfoapi.h>
#include <processenv.h>
#include <stringapiset.h>
#include <winnls.h>
#include <compat/private_profile.h>
#include <compat/system_folders.h>
