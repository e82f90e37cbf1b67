// Firmware updates in the tests: images (a body and the 74-byte trailer that
// names the model, version and build), the SHA-256 the simulated servers
// report for what they received, and a server ready to be updated.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace px::test {

// `bodySize` bytes of `fill`, then the trailer ("zemnas", model at 10,
// version at 26, build at 42).
std::string FirmwareImage(size_t bodySize, char fill, const std::string& model = "NX-256",
                          const std::string& version = "4.2.4",
                          const std::string& build = "20170101");

// Lower-case hexadecimal SHA-256 of `data`.
std::string Sha256Hex(const std::string& data);

// A simulated server (tools/README.md) that is set up, runs NX-256 4.2.3
// build 20160101, accepts admin/admin and restarts in half a second; its
// upload port behaves as `upload` says.
nlohmann::json UpdatableServer(const std::string& mac, const std::string& ip,
                               const std::string& name, const nlohmann::json& upload);

}  // namespace px::test
