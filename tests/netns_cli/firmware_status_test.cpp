// pelnix-cli firmware-status: the catalogue from an update server in the test
// network and the list's status rule for each server found.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "cli_fixture.h"

extern char** environ;

namespace px::test {
namespace {

using nlohmann::json;

// A single NX-238 entry, 4.2.5 build 20170101, whose download address points at the test HTTP
// server.
const char kCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<docRoot><storage><model><productName>Storage</productName><modelName>NX-238</modelName>
<internalModelName>NX-238</internalModelName><firmware><version>4.2.5</version>
<buildNumber>20170101</buildNumber><severity>1</severity><pubDate>2017-01-01</pubDate>
<downloadURL>http://10.41.0.2:8080/Storage/fw.zip</downloadURL></firmware></model></storage>
</docRoot>)";

// The regional document: what servers without a region and with "u"
// firmware take.
const char kRegionalCatalogue[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<docRoot><storage><model><productName>Storage</productName><modelName>NX-238</modelName>
<internalModelName>NX-238</internalModelName><firmware><version>4.3.0</version>
<buildNumber>20180101</buildNumber><severity>1</severity><pubDate>2018-01-01</pubDate>
<downloadURL>http://10.41.0.2:8080/Storage/fw-u.zip</downloadURL></firmware></model></storage>
</docRoot>)";

// A static file server on LAN 1 (no name look-ups: the namespace has no DNS).
const char kServer[] =
    "import http.server,socketserver,sys,os\n"
    "os.chdir(sys.argv[2])\n"
    "class S(socketserver.TCPServer): allow_reuse_address=True\n"
    "class H(http.server.SimpleHTTPRequestHandler):\n"
    "    def log_message(self, *a): pass\n"
    "s=S((sys.argv[1],8080),H)\n"
    "open(sys.argv[3],'w').close()\n"
    "s.serve_forever()\n";

// The model goes into both model and internal_model, so the catalogue entry matches whichever
// field the status rule uses.
json Server(const std::string& mac, const std::string& ip, const std::string& name,
            const std::string& versionHex, const std::string& build, const std::string& model) {
    json s = CliServer(mac, ip, name);
    s["discovery"]["version_hex"] = versionHex;
    s["discovery"]["build"] = build;
    s["discovery"]["model"] = model;
    s["discovery"]["internal_model"] = model;
    return s;
}

TEST_F(CliTest, FirmwareStatusFollowsTheCatalogue) {
    TempDir www;
    // The main document is served at the root, and the regional one under Storage/RU. Both come
    // from the same directory.
    www.Write("FirmwareRelease.xml", kCatalogue);
    std::filesystem::create_directories(www.Path() + "/Storage/RU");
    www.Write("Storage/RU/FirmwareRelease.xml", kRegionalCatalogue);
    m_res->Write("Pelnix.ini",
                 "[Setting]\n[Info]\nUpdate Server=http://10.41.0.2:8080\n"
                 "Regional Update Server=http://10.41.0.2:8080\n");
    StartPeer({{"servers",
                {Server("00-1B-2C-77-00-01", "10.41.7.1", "Old", "42fe330000000000", "20160101",
                        "NX-238"),
                 Server("00-1B-2C-77-00-02", "10.41.7.2", "Current", "42fe350000000000",
                        "20170101", "NX-238"),
                 Server("00-1B-2C-77-00-03", "10.41.7.3", "Unlisted", "42fe350000000000",
                        "20170101", "NX-999"),
                 // "4.2.3u", no region: the regional document's firmware.
                 Server("00-1B-2C-77-00-04", "10.41.7.4", "Variant", "42fe337500000000",
                        "20160101", "NX-238")}}});

    // Nothing listens yet: exit 2, every server "failed to check".
    CliRun down = Cli({"firmware-status", "--json", "--timeout", "1"});
    EXPECT_EQ(down.exit, 2) << down.err;
    // In a range-for, the temporary returned by Json() would be destroyed before the loop body
    // runs (before C++23), leaving the reference to its "servers" member dangling.
    const json downOut = down.Json();  // the loop below must not outlive it
    for (const auto& s : downOut["servers"]) EXPECT_EQ(s["status"], "failed_to_check");

    std::string ready = www.File(".ready");
    std::vector<std::string> argv = {"ip", "netns", "exec", EnvOr("PX_NS_LAN1"), "python3", "-c",
                                     kServer, "10.41.0.2", www.Path(), ready};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    pid_t http = -1;
    ASSERT_EQ(posix_spawnp(&http, a[0], nullptr, nullptr, a.data(), environ), 0);
    // Waiting for the ready file ensures the socket is bound before the CLI fetches the catalogue.
    ASSERT_TRUE(WaitFor([&] { return access(ready.c_str(), F_OK) == 0; }, 10000));

    CliRun run = Cli({"firmware-status", "--json", "--timeout", "1"});
    // The server is stopped and reaped before any ASSERT, so a failure cannot leave it running.
    kill(http, SIGTERM);
    waitpid(http, nullptr, 0);
    EXPECT_EQ(run.exit, 0) << run.err;
    json out = run.Json();
    EXPECT_EQ(out["catalogue"]["fetched"], true) << run.out;
    std::map<std::string, json> byName;
    for (const auto& s : out["servers"]) byName[s["name"]] = s;
    // Four distinct names means every server was listed once with a status.
    ASSERT_EQ(byName.size(), 4u) << run.out;
    EXPECT_EQ(byName["Old"]["status"], "update_available");
    // "latest" combines the catalogue's version and build number as "version (build)".
    EXPECT_EQ(byName["Old"]["latest"], "4.2.5 (20170101)");
    EXPECT_EQ(byName["Current"]["status"], "up_to_date");
    EXPECT_EQ(byName["Unlisted"]["status"], "not_supported");
    // A model absent from the catalogue has no latest version, so the field must be null.
    EXPECT_TRUE(byName["Unlisted"]["latest"].is_null());
    // Status and latest version from the same document.
    EXPECT_EQ(byName["Variant"]["firmware_version"], "4.2.3u") << run.out;
    EXPECT_EQ(byName["Variant"]["status"], "update_available");
    // The status alone cannot show which document was used, because 4.2.3u is older than both
    // 4.2.5 and 4.3.0. The latest value pins it to the regional document.
    EXPECT_EQ(byName["Variant"]["latest"], "4.3.0 (20180101)");
}

}  // namespace
}  // namespace px::test
