/* DirectShow for applications and filters. */
#pragma once
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <ocidl.h>
#include <strmif.h>
#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <compat/dshow_capture.h>
