// The pure parts of pelnix-cli: destinations, MAC texts, options, the
// /proc/net/udp reader, the firewall filter and the credentials file rules.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/cli_common.h"
#include "cli/credentials.h"
#include "cli/doctor_checks.h"
#include "test_support.h"

namespace px::cli {
namespace {

TEST(CliParts, DestinationsAndMacs) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t addr;
    } cases[] = {
        {"10.41.1.10", true, 0x0A29010A},     {"10.41.0.0/16", true, 0x0A29FFFF},
        {"192.168.7.9/24", true, 0xC0A807FF}, {"10.1.2.3/32", true, 0x0A010203},
        {"10.1.2.3/33", false, 0},            {"10.1.2/8", false, 0},
        {"host.example", false, 0},           {"10.1.2.3/", false, 0},
        {"0.0.0.0", false, 0},                {"10.1.2.3/1x", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t a = 0;
        // The output address is compared only when parsing succeeds; for refused texts its value
        // is not looked at.
        EXPECT_EQ(ParseDestination(c.text, &a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a, c.addr) << c.text;
        }
    }
    // Colon-separated and bare twelve-digit forms both come out in upper case with dashes. Five
    // groups, or any text that is not hex digits, gives an empty string that callers can test for.
    EXPECT_EQ(NormaliseMac("00:1b:2c:44:00:02"), "00-1B-2C-44-00-02");
    EXPECT_EQ(NormaliseMac("001B2C440002"), "00-1B-2C-44-00-02");
    EXPECT_EQ(NormaliseMac("00-1B-2C-44-00"), "");
    EXPECT_EQ(NormaliseMac("NAS-Office"), "");
}

TEST(CliParts, OptionsKeepPasswordsOut) {
    Args a;
    std::string error;
    // "--timeout" is declared as taking a value and "--json" as a flag. After "--" nothing is read
    // as an option, so "--literal" is kept as an operand after "Target".
    ASSERT_TRUE(a.Parse({"Target", "--timeout=2", "--json", "--", "--literal"}, {"--timeout"},
                        {"--json"}, &error));
    EXPECT_EQ(a.Value("--timeout"), "2");
    EXPECT_TRUE(a.Has("--json"));
    EXPECT_EQ(a.Operands(), (std::vector<std::string>{"Target", "--literal"}));
    Args b;
    // An option in neither list makes Parse fail, so a password cannot be passed as an option.
    EXPECT_FALSE(b.Parse({"--password", "x"}, {"--timeout"}, {}, &error));
    Args c;
    // A value option with nothing after it fails, and the error text says that a value is needed.
    EXPECT_FALSE(c.Parse({"--timeout"}, {"--timeout"}, {}, &error));
    EXPECT_NE(error.find("needs a value"), std::string::npos);
}

TEST(CliParts, UdpTableAndFirewallFilter) {
    // The table uses the /proc/net/udp layout: the local address and port are in hex and the inode
    // is in the tenth column. Port 8097 is 0x1FA1, so rows 123 and 125 match whatever their
    // address, and row 124 on 0x1FA2 does not.
    const char table[] =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode ref pointer drops\n"
        "  123: 00000000:1FA1 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        "
        "0 4242 2 0000000000000000 0\n"
        "  124: 0100007F:1FA2 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        "
        "0 4343 2 0000000000000000 0\n"
        "  125: 0129290A:1FA1 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        "
        "0 4444 2 0000000000000000 0\n";
    // Inodes come back in table order, and a port that no row uses gives an empty list.
    EXPECT_EQ(UdpPortInodes(table, 8097), (std::vector<unsigned long>{4242, 4444}));
    EXPECT_TRUE(UdpPortInodes(table, 40000).empty());

    std::vector<std::string> listing = {
        "table inet filter {",
        "  chain input {",
        "    type filter hook input priority 0; policy drop;",
        "    udp dport 8097 accept",
        "    tcp dport 80970 accept",
        "    udp dport 53 drop",
        "    tcp dport 22 accept",
        "-P INPUT DROP",
        "-A INPUT -p udp -m udp --dport 8097 -j REJECT",
        "-A OUTPUT -p tcp --dport 443 -j ACCEPT",
    };
    // The expected list shows which lines are kept: the policy line, the udp rules and the INPUT
    // lines, each without its leading spaces. The table and chain headers, the tcp rules, the
    // OUTPUT rule, and port 80970 (which contains 8097) are all left out.
    std::vector<std::string> kept = FirewallLinesOfInterest(listing, 8097);
    EXPECT_EQ(kept, (std::vector<std::string>{
                        "type filter hook input priority 0; policy drop;",
                        "udp dport 8097 accept",
                        "udp dport 53 drop",
                        "-P INPUT DROP",
                        "-A INPUT -p udp -m udp --dport 8097 -j REJECT",
                    }));
}

TEST(CliParts, CredentialsFileRules) {
    test::TempDir dir;
    // The password is taken from the environment and the user variable is cleared. In the last
    // step the user therefore falls back to the name passed to ReadCredentials.
    test::ScopedEnv noPw("PELNIX_PASSWORD", "from-env");
    test::ScopedEnv noUser("PELNIX_USER", nullptr);
    // Files with mode 0600 or 0400 are accepted, while any group or other permission bit (0640,
    // 0604) makes the read fail, as does a file with no password line. The value after "password="
    // keeps its surrounding spaces, and a file without a user line takes "admin", the name passed
    // in.
    struct Case {
        const char* content;
        mode_t mode;
        bool ok;
        const char* user;
        const char* password;
    } cases[] = {
        {"user=root\npassword= two words \n", 0600, true, "root", " two words "},
        {"# only a password\npassword=x", 0400, true, "admin", "x"},
        {"user=root\npassword=x\n", 0640, false, "", ""},
        {"user=root\npassword=x\n", 0604, false, "", ""},
        {"user=root\n", 0600, false, "", ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string path = dir.Write("c" + std::to_string(i++), c.content);
        // chmod is not affected by the umask, so each file has exactly the mode listed in its
        // case.
        chmod(path.c_str(), c.mode);
        Credentials cred;
        CredentialSource source;
        std::string error;
        EXPECT_EQ(ReadCredentials(path, "admin", &cred, &source, &error), c.ok) << c.content;
        // After a failed read the outputs are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(source, CredentialSource::File);
        EXPECT_EQ(cred.user, c.user);
        EXPECT_EQ(cred.password, c.password);
    }
    // A symbolic link is not followed, even to a private file.
    std::string target = dir.Write("private", "password=x\n");
    chmod(target.c_str(), 0600);
    std::string link = dir.File("link");
    // The link's target would pass every permission rule, so only the fact that the path is a link
    // can make this read fail.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Credentials cred;
    CredentialSource source;
    std::string error;
    EXPECT_FALSE(ReadCredentials(link, "admin", &cred, &source, &error));
    // Without a file: the environment, with the server's user name.
    ASSERT_TRUE(ReadCredentials("", "admin", &cred, &source, &error));
    EXPECT_EQ(source, CredentialSource::Environment);
    EXPECT_EQ(cred.user, "admin");
    EXPECT_EQ(cred.password, "from-env");
}

}  // namespace
}  // namespace px::cli
