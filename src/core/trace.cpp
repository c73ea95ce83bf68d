// SPDX-License-Identifier: MIT
#include <cstdarg>
#include <cstdio>

#include "basesvc.h"

namespace
{
// Formatted trace text is cut here: 511 characters and the terminator.
constexpr size_t kTraceBufferSize = 512;
} // namespace

void _bssvc_trace(const char *format, ...)
{
    char text[kTraceBufferSize];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0)
        return;
    // One stream call per message keeps concurrent messages whole, and the
    // text is not taken as a format a second time.
    fputs(text, stdout);
}

int BS_PutTraceFunc(void (*sink)(char *))
{
    (void)sink;
    return 0;
}

void bs_trace(const char *format, ...)
{
    (void)format;
}

void bs_trace_to_file(const char *format, ...)
{
    (void)format;
}

void bs_trace_flush(void) {}
