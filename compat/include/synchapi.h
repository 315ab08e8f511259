/* Events, mutexes, waits and sleeping. */
#pragma once
#include <minwindef.h>
