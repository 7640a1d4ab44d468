// The source of the filter's input bytes: each system makes its own, in its own header.
#pragma once

#ifdef _WIN32
#include "input_source_windows.h"
#else
#include "input_source_posix.h"
#endif
