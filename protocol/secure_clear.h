// Overwriting secrets (passwords) in memory before their buffers are freed
// or reused, so that a password a user typed does not linger in the heap.
#pragma once

#include <cstddef>
#include <string>

namespace px {

// Overwrites `size` bytes at `data` with zeros; the compiler may not drop it.
void SecureClear(void* data, size_t size);

// Overwrites every byte the text holds (up to its capacity), then empties it.
void SecureClear(std::string& text);

}  // namespace px
