// Fuzz target: the status line, header and body readers of the HTTP client
// take whatever a server sends.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "net/http_tran.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers take NUL-terminated text, as the client hands them.
    const std::string response(reinterpret_cast<const char*>(data), size);
    const char* text = response.c_str();

    int code10 = px::ParseStatusCode(text, true);
    int code11 = px::ParseStatusCode(text, false);
    fuzz::Check(code11 == 0 || code10 == code11);

    int status = -1;
    std::string body;
    if (px::GetBody(text, &status, &body)) {
        fuzz::Check(status == 200);
        fuzz::Check(body.size() < size);
    }
    int64_t length = px::GetContentLength(text);
    fuzz::Check(length >= -1);
    return 0;
}
