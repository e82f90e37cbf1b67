/*
 * Builds firmware image strings, hashes data with OpenSSL's SHA256, and returns the JSON for a
 * simulated server that is ready to be updated.
 */
#include "firmware_images.h"

#include <openssl/sha.h>

#include <cstdio>

namespace px::test {

std::string FirmwareImage(size_t bodySize, char fill, const std::string& model,
                          const std::string& version, const std::string& build) {
    // Fields sit at offsets 0, 10, 26 and 42, and every unused byte stays zero. For example,
    // "NX-256" fills 10 to 15, so 16 to 25 stay zero.
    std::string trailer(74, '\0');
    trailer.replace(0, 6, "zemnas");
    trailer.replace(10, model.size(), model);
    trailer.replace(26, version.size(), version);
    trailer.replace(42, build.size(), build);
    return std::string(bodySize, fill) + trailer;
}

std::string Sha256Hex(const std::string& data) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    std::string hex;
    char buf[3];
    for (unsigned char c : md) {
        // Each digest byte becomes two lower-case hex digits, so the result is always 64
        // characters.
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
    }
    return hex;
}

nlohmann::json UpdatableServer(const std::string& mac, const std::string& ip,
                               const std::string& name, const nlohmann::json& upload) {
    return {{"mac", mac},
            {"ip", ip},
            {"credentials", {{"user", "admin"}, {"password", "admin"}}},
            {"discovery",
             {{"name", name},
              {"version_hex", "42fe330000000000"},  // 4.2.3
              {"model", "NX-256"},
              {"internal_model", "NX-256"},
              {"admin_user", "admin"},
              {"initialized", 1},
              {"build", "20160101"},
              {"nic_count", 1},
              {"protocol_version", 0x3000000}}},
            {"upload", upload},
            {"behaviour", {{"restart_seconds", 0.5}}}};
}

}  // namespace px::test
