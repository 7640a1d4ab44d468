// The source of the filter's input bytes, which each system makes of its own classes. This is the
// one include that asks which system this is; CMake picks the rest by folder.
#pragma once

#include "filter_options.h"
#include "output_target.h"
#include "stream_status.h"

// Makes the source that reads `in` and hands it to `filter`, whose status it returns. `target` is
// where the output goes, which a source may tune its reads to.
template <class filter_with>
stream_status with_input_source(int in, const output_target &target, const filter_options &options,
                                filter_with &&filter);

#ifdef _WIN32
#include "windows/input_source.h"
#else
#include "posix/input_source.h"
#endif
