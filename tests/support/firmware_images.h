// Firmware images for the tests: a body and the 74-byte trailer that names
// the model, version and build, and the SHA-256 the simulated servers report
// for what they received.
#pragma once

#include <cstddef>
#include <string>

namespace px::test {

// `bodySize` bytes of `fill`, then the trailer ("zemnas", model at 10,
// version at 26, build at 42).
std::string FirmwareImage(size_t bodySize, char fill, const std::string& model = "NX-256",
                          const std::string& version = "4.2.4",
                          const std::string& build = "20170101");

// Lower-case hexadecimal SHA-256 of `data`.
std::string Sha256Hex(const std::string& data);

}  // namespace px::test
