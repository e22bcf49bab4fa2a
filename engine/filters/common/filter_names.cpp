// Text helpers of the filter traces (see filter_names.h).
#include "engine/filters/common/filter_names.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

int rtk2UtilsPrintf(char** cursor, int* room, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(*cursor, static_cast<std::size_t>(std::max(*room, 0)), format, args);
    va_end(args);
    if (n < 0) return -1;
    const int step = std::min(n, std::max(*room, 0));  // the whole room when the text does not fit
    *cursor += step;
    *room -= step;
    return n;
}
