#include "protocol/secure_clear.h"

#include <string.h>

namespace px {

void SecureClear(void* data, size_t size) {
    if (data && size > 0)
        explicit_bzero(data, size);
}

void SecureClear(std::string& text) {
    // The whole buffer: a text that was longer once may keep old bytes
    // beyond its current end.
    text.resize(text.capacity());
    SecureClear(&text[0], text.size());
    text.clear();
}

}  // namespace px
