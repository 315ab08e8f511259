// DirectShow declarations that the platform's SDK spreads over dvdmedia.h, vidcap.h and the
// subtype list of uuids.h; compat keeps the ones it adds in one header of its own.
#pragma once

#include <dshow.h>
#include <dvdmedia.h>
#include <vidcap.h>
#ifndef _WIN32
#include <dshow.h>
#endif
