// Diagnostic trace of the core. Off unless the program installs a sink; the
// program forwards it to its own trace output (masks "discovery", "requests").
#pragma once

namespace px {

using TraceSink = void (*)(const char* mask, const char* text);

// Installs the sink (null switches tracing off). Call before threads start.
void SetTraceSink(TraceSink sink);
bool TraceEnabled();
// printf-style; the text is cut at 512 bytes.
void Trace(const char* mask, const char* format, ...) __attribute__((format(printf, 2, 3)));

constexpr char kTraceDiscovery[] = "discovery";
constexpr char kTraceRequests[] = "requests";

}  // namespace px
