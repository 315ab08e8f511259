/* Registry. */
#pragma once
#include <minwindef.h>
