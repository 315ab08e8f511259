/* Environment and command line. */
#pragma once
#include <minwindef.h>
