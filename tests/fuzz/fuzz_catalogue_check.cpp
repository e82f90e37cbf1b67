// Fuzz target: the message-catalogue check in front of the toolkit's loader.
// Whatever it accepts is walked here the way a catalogue loader walks it:
// every string of both tables and the hash table must lie inside the buffer
// (the sanitiser stops the run otherwise).
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/catalogue_check.h"
#include "fuzz_support.h"

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at, bool swap) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return swap ? __builtin_bswap32(v) : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint8_t> b(data, data + size);
    if (!px::app::IsValidCatalogue(b.data(), b.size()))
        return 0;
    fuzz::Check(b.size() >= 28);
    bool swap = Word(b, 0, false) != 0x950412deu;
    uint32_t count = Word(b, 8, swap);
    uint32_t originals = Word(b, 12, swap);
    uint32_t translations = Word(b, 16, swap);
    uint32_t hashSize = Word(b, 20, swap);
    uint32_t hashAt = Word(b, 24, swap);
    size_t total = 0;
    for (uint32_t table : {originals, translations}) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t len = Word(b, table + 8u * i, swap);
            uint32_t at = Word(b, table + 8u * i + 4u, swap);
            const uint8_t* s = b.data() + at;
            fuzz::Check(s[len] == 0);
            total += std::strlen(reinterpret_cast<const char*>(s));
        }
    }
    for (uint32_t i = 0; i < hashSize; ++i)
        total += Word(b, hashAt + 4u * i, swap) & 1u;
    (void)total;
    return 0;
}
