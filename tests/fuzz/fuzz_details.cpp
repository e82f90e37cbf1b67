// Fuzz target: the rows of the detail dialog are built from a details reply
// as received; no reply makes the builder read past it.
#include <cstdint>
#include <string>
#include <vector>

#include "detail_rows/detail_rows.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // The reply in a buffer of its exact size, so any over-read is caught.
    std::vector<uint8_t> reply(input, input + size);
    const uint8_t* data = reply.empty() ? nullptr : reply.data();
    uint8_t empty = 0;
    px::DetailRows rows = px::BuildDetailRows(data ? data : &empty, size, "--");
    for (const auto& row : rows.rows) {
        fuzz::Check(row.label.size() < 4096);
        fuzz::Check(row.value.size() < 8192);
    }
    return 0;
}
