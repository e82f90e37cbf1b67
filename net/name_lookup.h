// Name lookup bounded by a time-out and abortable by a cancel flag. The C
// library's getaddrinfo cannot be interrupted, so it runs on a helper thread
// that is left to finish on its own when the caller stops waiting.
#pragma once

#include <atomic>
#include <functional>
#include <string>

struct addrinfo;

namespace px {

// Resolves host:service for a TCP connection. `timeoutMs` is in and out (the
// time spent is taken off). True with `*list` (free with freeaddrinfo); false
// with `*error` set to an errno value: ETIMEDOUT when the time ran out,
// ECANCELED when `cancel` was set, EHOSTUNREACH when the name has no address.
bool LookUpHost(const std::string& host, const std::string& service, int* timeoutMs,
                const std::atomic<int>* cancel, struct addrinfo** list, int* error);

// Replaces getaddrinfo for tests (null restores it). The replacement runs on
// the helper thread like the real lookup.
using LookupFunction = std::function<int(const char* host, const char* service,
                                         const struct addrinfo* hints, struct addrinfo** list)>;
void SetLookupFunctionForTesting(LookupFunction fn);

}  // namespace px
