// pelnix-cli watch and the search of a network behind a router (LAN 3 of the
// test network, reached only through LAN 2's namespace).
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace px::test {
namespace {

using nlohmann::json;

// Discover output is checked by comparing each object's "mac" field with these exact strings,
// hyphens and upper case included.
const char kAlpha[] = "00-1B-2C-47-00-01";
const char kBeta[] = "00-1B-2C-47-00-02";
const char kGamma[] = "00-1B-2C-47-00-03";

// A server on the routed LAN: it answers the sender, a broadcast would stay on LAN 3.
json RoutedServer() {
    json s = CliServer(kGamma, "10.43.4.1", "Gamma");
    s["reply_to"] = "unicast";
    return s;
}

// Splits the output at newlines and parses each non-empty line as one JSON value. Parsing runs
// with exceptions off, so a malformed line is kept as a discarded value instead of aborting the
// test. For example, "a\n\nb" yields two values and skips the empty middle line.
std::vector<json> Lines(const std::string& out) {
    std::vector<json> lines;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        if (end > pos)
            lines.push_back(json::parse(out.substr(pos, end - pos), nullptr, false));
        // When the last line has no newline, end equals out.size(), so pos becomes size + 1 and
        // the loop ends.
        pos = end + 1;
    }
    return lines;
}

class WatchTest : public CliTest {
protected:
    void StartRouted() {
        m_routed = std::make_unique<PeerProcess>(3);
        ASSERT_TRUE(m_routed->Start({{"servers", {RoutedServer()}}})) << m_routed->Error();
    }
    std::unique_ptr<PeerProcess> m_routed;
};

// Only the plain discover is expected to list Alpha, and only the two --to forms (the exact
// address and a /16 that covers it) are expected to list Gamma. Each case must produce exactly
// that list in that order.
TEST_F(WatchTest, ServerBehindARouterIsFoundOnlyThroughItsAddressOrSubnet) {
    StartPeer({{"servers", {CliServer(kAlpha, "10.41.4.1", "Alpha")}}});
    StartRouted();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> macs;
    } cases[] = {
        {{"discover", "--json", "--timeout", "1"}, {kAlpha}},
        {{"discover", "--json", "--timeout", "1", "--to", "10.43.4.1"}, {kGamma}},
        {{"discover", "--json", "--timeout", "1", "--to", "10.43.0.0/16"}, {kGamma}},
    };
    for (const auto& c : cases) {
        CliRun run = Cli(c.args);
        std::vector<std::string> macs;
        // An object without "mac" adds an empty string, so it shows up as a mismatch in the
        // comparison rather than an exception.
        for (const auto& s : run.Json()) macs.push_back(s.value("mac", ""));
        EXPECT_EQ(macs, c.macs) << ::testing::PrintToString(c.args) << run.err;
    }
    // Its management requests reach it too.
    CliRun details = Cli({"details", "Gamma", "--json", "--to", "10.43.4.1"});
    EXPECT_EQ(details.exit, 0) << details.err;
    EXPECT_EQ(details.Json().value("address", ""), "10.43.4.1");
}

TEST_F(WatchTest, WatchJsonPrintsAppearOfflineAndBackLines) {
    StartPeer({{"servers",
                {CliServer(kAlpha, "10.41.4.1", "Alpha"), CliServer(kBeta, "10.41.4.2", "Beta")}}});
    // Rounds are counted by the discovery requests (three a round) that reach
    // the fleet: Beta goes silent during round 2 (after answering it) and is
    // switched on again once round 6 began.
    bool off = false, on = false;
    CliRun run =
        Cli({"watch", "--json", "--interval", "1", "--rounds", "7"}, {}, 60000, [&](pid_t) {
            // At three requests a round, 6 requests means round 2 has been reached, and 16 means
            // rounds 1 to 5 (15 requests) are done and round 6 has begun. The off and on flags
            // make each power change happen only once, however often this callback runs.
            size_t requests = m_peer->Received(1).size();
            if (!off && requests >= 6) {
                off = true;
                m_peer->Control({{"op", "power"}, {"mac", kBeta}, {"on", false}});
            }
            if (off && !on && requests >= 16) {
                on = true;
                m_peer->Control({{"op", "power"}, {"mac", kBeta}, {"on", true}});
            }
        });
    ASSERT_EQ(run.exit, 0) << run.err;
    ASSERT_TRUE(off && on);
    // The watch_event keys except "comment" are copied over the server schema, so every line is
    // checked against both sets, and a key present in both is taken from watch_event.
    json schema = Schema("server");
    const json extra = Schema("watch_event");
    for (auto it = extra.begin(); it != extra.end(); ++it)
        if (it.key() != "comment")
            schema[it.key()] = it.value();
    std::vector<std::string> seen;
    for (const json& line : Lines(run.out)) {
        EXPECT_EQ(SchemaProblems(line, schema), "") << line.dump();
        seen.push_back(line.value("event", "?") + " " + line.value("name", "?"));
        // Only the length of "time" is checked, not its contents.
        EXPECT_EQ(line.value("time", "").size(), 20u) << line.dump();
    }
    // Alpha must appear once and never go offline, while Beta must appear, go offline and come
    // back exactly once each.
    EXPECT_EQ(seen, (std::vector<std::string>{"appeared Alpha", "appeared Beta", "offline Beta",
                                              "back Beta"}))
        << run.out;
}

TEST_F(WatchTest, WatchEndsWithZeroOnSigtermAndTextLinesNameTheServer) {
    StartPeer({{"servers", {CliServer(kAlpha, "10.41.4.1", "Alpha")}}});
    bool sent = false;
    // SIGTERM is sent once, after the fleet has seen the first three discovery requests, and the
    // watch must still exit with status 0.
    CliRun run = Cli({"watch", "--interval", "30"}, {}, 20000, [&](pid_t pid) {
        if (!sent && m_peer->Received(1).size() >= 3) {
            sent = true;
            ::kill(pid, SIGTERM);
        }
    });
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("appeared"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"Alpha\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(kAlpha), std::string::npos) << run.out;

    // A fractional interval of 0.1 must be refused with exit status 2 and an error that names the
    // option.
    CliRun bad = Cli({"watch", "--interval", "0.1"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_NE(bad.err.find("--interval"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace px::test
