/*
 * Holds one process-wide sink pointer atomically; Trace formats into a 512-byte buffer, cutting
 * longer text, and hands it to the sink, doing nothing when none is installed.
 */
#include "trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace px {

namespace {
std::atomic<TraceSink> g_sink{nullptr};
}

void SetTraceSink(TraceSink sink) { g_sink.store(sink); }

bool TraceEnabled() { return g_sink.load() != nullptr; }

void Trace(const char* mask, const char* format, ...) {
    TraceSink sink = g_sink.load();
    if (!sink) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sink(mask, text);
}

}  // namespace px
