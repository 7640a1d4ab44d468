// The source of the filter's input bytes: each system makes its own, in its own header.
#pragma once

#ifdef _WIN32
#include "windows/input_source.h"
#else
#include "posix/input_source.h"
#endif
