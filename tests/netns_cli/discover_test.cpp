// pelnix-cli discover and details against the simulated fleet.
#include <map>
#include <set>

#include "cli_fixture.h"

namespace px::test {
namespace {

using nlohmann::json;

// A value of a fleet entry: details override discovery (incomplete servers
// give their model only in the details reply).
json FleetValue(const json& server, const std::string& key) {
    // Details win only when they hold a non-null value for the key. A null there falls back to the
    // discovery answer.
    if (server.contains("details") && server["details"].contains(key) &&
        !server["details"][key].is_null())
        return server["details"][key];
    if (server["discovery"].contains(key)) return server["discovery"][key];
    // A key found in neither part gives JSON null, which the comparisons below expect for absent
    // fields.
    return nullptr;
}

TEST_F(CliTest, DiscoverJsonListsExactlyTheFleet) {
    // The same fleet file is served by the peer, so it is the reference for what discover must
    // list.
    json fleet = json::parse(ReadFile(std::string(PELNIX_SOURCE_DIR) + "/tools/fleets/demo.json"));
    StartPeer(fleet);
    CliRun run = Cli({"discover", "--json", "--timeout", "1.5"});
    ASSERT_EQ(run.exit, 0) << run.err;
    json list = run.Json();
    ASSERT_TRUE(list.is_array()) << run.out;

    const json schema = Schema("server");
    std::map<std::string, json> byMac;
    for (const auto& s : list) {
        EXPECT_EQ(SchemaProblems(s, schema), "") << s.dump();
        // A server without "mac" is stored under "". Entries with equal MACs collapse into one.
        byMac[s.value("mac", "")] = s;
    }
    // Both sizes are needed. A server listed twice makes list.size() one more than the fleet while
    // byMac stays equal, and an absent one lowers both.
    ASSERT_EQ(byMac.size(), fleet["servers"].size());
    ASSERT_EQ(list.size(), fleet["servers"].size());
    for (const auto& f : fleet["servers"]) {
        std::string mac = f["mac"];
        ASSERT_TRUE(byMac.count(mac)) << mac;
        const json& s = byMac[mac];
        EXPECT_EQ(s["address"], f["ip"]) << mac;
        EXPECT_EQ(s["name"], FleetValue(f, "name")) << mac;
        // The fleet's integer flag maps to a boolean: any nonzero value means set up.
        EXPECT_EQ(s["set_up"], FleetValue(f, "initialized").get<int>() != 0) << mac;
        json cloud = FleetValue(f, "cloud_name");
        // An empty cloud name counts as no cloud name and must be output as null.
        if (cloud.is_null() || cloud == "")
            EXPECT_TRUE(s["cloud_name"].is_null()) << mac;
        else
            EXPECT_EQ(s["cloud_name"], cloud) << mac;
        // Recorders report their product line as the model.
        json model = FleetValue(f, "product_line") == "Kestrom" ? json("Kestrom")
                                                                : FleetValue(f, "model");
        EXPECT_EQ(s["model_name"], model) << mac;
        EXPECT_TRUE(s["complete"].get<bool>()) << mac;
        EXPECT_FALSE(s["firmware"].get<std::string>().empty()) << mac;
        // The first entry of "macs" must be the server's primary MAC.
        EXPECT_EQ(s["macs"][0], mac);
    }
}

TEST_F(CliTest, DiscoverExitCodesAndDestination) {
    // Nobody answers yet: an empty array and exit 1.
    CliRun none = Cli({"discover", "--json", "--timeout", "0.7"});
    // Exit 1 means the search ran but found nobody, and the JSON output is then an empty array
    // rather than nothing.
    EXPECT_EQ(none.exit, 1) << none.err;
    EXPECT_EQ(none.Json(), json::array());

    StartPeer({{"servers",
                {CliServer("00-1B-2C-44-00-01", "10.41.4.1", "Alpha"),
                 CliServer("00-1B-2C-44-00-02", "10.41.4.2", "Beta")}}});
    struct Case {
        std::vector<std::string> args;
        int exit;
        size_t found;
    } cases[] = {
        {{"discover", "--json", "--timeout", "1"}, 0, 2},
        {{"discover", "--json", "--quiet", "150"}, 0, 2},
        // The subnet's directed broadcast and one address reach the fleet...
        {{"discover", "--json", "--timeout", "1", "--to", "10.41.0.0/16"}, 0, 2},
        {{"discover", "--json", "--timeout", "1", "--to", "10.41.4.2"}, 0, 2},
        // ...an address where nobody listens does not: nothing goes to 255.255.255.255.
        {{"discover", "--json", "--timeout", "1", "--to", "10.41.250.250"}, 1, 0},
    };
    // Each case gives the expected exit code and the number of servers listed. The last case
    // checks that a unicast target where nobody listens yields no servers.
    for (const auto& c : cases) {
        CliRun run = Cli(c.args);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit, c.exit) << what << run.err;
        EXPECT_EQ(run.Json().size(), c.found) << what << run.out;
    }
    // The table names both servers.
    CliRun table = Cli({"discover", "--timeout", "1"});
    EXPECT_EQ(table.exit, 0);
    EXPECT_NE(table.out.find("Alpha"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("10.41.4.2"), std::string::npos) << table.out;

    // details by name, MAC (any form) and address; an unknown one fails with its code.
    for (std::string key : {"Beta", "00:1b:2c:44:00:02", "10.41.4.2"}) {
        CliRun d = Cli({"details", key, "--json"});
        EXPECT_EQ(d.exit, 0) << key << d.err;
        json j = d.Json();
        EXPECT_EQ(j.value("mac", ""), "00-1B-2C-44-00-02") << key;
        ASSERT_TRUE(j.contains("rows") && j["rows"].is_array() && !j["rows"].empty()) << d.out;
        bool named = false;
        // Some row of the details table must carry the server's name as its value.
        for (const auto& row : j["rows"]) named = named || row.value("value", "") == "Beta";
        EXPECT_TRUE(named) << d.out;
    }
    CliRun missing = Cli({"details", "Gamma"});
    EXPECT_EQ(missing.exit, 1);
    // The failed lookup reports the engine's code in its error line.
    EXPECT_NE(missing.err.find("(code -1)"), std::string::npos) << missing.err;
}

TEST_F(CliTest, UsageErrorsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* inOut;  // in stdout (help) or stderr (errors)
    } cases[] = {
        {{"--help"}, 0, "Usage: pelnix-cli"},
        {{"--version"}, 0, "pelnix-cli "},
        {{"discover", "--help"}, 0, "Usage: pelnix-cli discover"},
        {{"details", "--help"}, 0, "Usage: pelnix-cli details"},
        {{"wake", "--help"}, 0, "Usage: pelnix-cli wake"},
        {{"restart", "--help"}, 0, "Usage: pelnix-cli restart"},
        {{"shutdown", "--help"}, 0, "pelnix-cli shutdown"},
        {{"firmware-status", "--help"}, 0, "Usage: pelnix-cli firmware-status"},
        {{"doctor", "--help"}, 0, "Usage: pelnix-cli doctor"},
        {{"frobnicate"}, 2, "pelnix-cli: unknown command frobnicate"},
        {{"discover", "--timeout", "soon"}, 2, "pelnix-cli: discover: --timeout"},
        {{"discover", "--to", "10.1.2.3/40"}, 2, "pelnix-cli: discover: --to"},
        {{"restart", "Alpha", "--password", "x"}, 2, "unknown option --password"},
        {{"wake"}, 2, "pelnix-cli: wake:"},
    };
    for (const auto& c : cases) {
        // A 10 s timeout instead of the default 60 s, since none of these runs contacts the
        // network for long.
        CliRun run = Cli(c.args, {}, 10000);
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit, c.exit) << what;
        // Successful runs (help, version) are checked in stdout, and failures in stderr.
        const std::string& text = c.exit == 0 ? run.out : run.err;
        EXPECT_NE(text.find(c.inOut), std::string::npos) << what << ": " << text;
        if (c.exit != 0) {
            // One line.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": " << run.err;
        }
    }
}

}  // namespace
}  // namespace px::test
