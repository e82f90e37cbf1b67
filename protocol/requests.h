// Pure pieces of the management requests and main-window operations: result
// rules, upload command choice, capability mask and the addresses handed to
// the desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server_node.h"
#include "settings.h"

namespace px {

// How a matched reply becomes a result code.
enum class ResultRule {
    // item 255: -2 refused, 0 success, else failure; without it: status 0 success
    ZeroStatusSucceeds,
    // as above; without item 255: status nonzero success, 0 failure
    NonzeroStatusSucceeds,
    // as above; without item 255: failure
    ResultItemRequired,
    // item 255: -2 refused, any other value success; without it: success
    AnythingButRefusalSucceeds,
};

// Applies `rule` to a reply whose header passed the check; `status` is the
// header status. *item255 receives item 255 when present (may be null).
int ApplyResultRule(ResultRule rule, const uint8_t* reply, size_t len, int status,
                    int32_t* item255 = nullptr);

// Command that opens the upload port: 45 when the version text compares
// byte-wise greater than "4.2.0", or equals it with a build text greater than
// "20150824"; 27 otherwise.
uint16_t UploadPortCommand(const char* firmwareVersion, const char* firmwareBuild);

// Addresses (host order) to try for the upload connection, in order, from a
// details reply: the interface records when item 400 is 1, else item 5 and,
// for every further interface, item 23. Absent items and the addresses
// 0.0.0.0 and 255.255.255.255 are left out.
std::vector<uint32_t> UploadCandidates(const uint8_t* reply, size_t len);

// Action mask of a server (bits of the main window's commands).
int CapabilityMask(const SERVER_NODE& node, const EngineSettings& settings);

// Web administration address, or "" when the server has no web port.
std::string WebAdminUrl(const SERVER_NODE& node, const char* path);

// "ftp://user@a.b.c.d:port/" with the user name percent-encoded.
std::string FtpUrl(const SERVER_NODE& node);

// Percent-encodes every byte except letters, digits and "-._~".
std::string PercentEncode(const std::string& text);

// Models the setup wizard serves (by internal model name).
bool IsWizardModel(const char* internalModel);

// Protocol version from which restart, shut down and firmware update are offered.
constexpr int32_t kRestartProtocolVersion = 0x3000000;

}  // namespace px
