/* Shell execution. */
#pragma once
#include <minwindef.h>
