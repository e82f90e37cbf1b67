// Share listing and mounting without a shell: the parsing of smbclient's
// lines, the mount-point and emptiness checks, and the mount command with its
// credentials file, run through stand-ins for smbclient and mount.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shares/core/share_core.h"
#include "stand_in.h"
#include "test_support.h"

namespace px {
namespace {

using Lines = std::vector<std::string>;

// ParseShareList keeps the second field of lines whose first field is exactly "Disk". Names with
// blanks, quotes, shell characters or dots pass through verbatim. An empty name, "Diskless" and
// other types are dropped, and "IPC$x" survives because only the exact IPC$ name is excluded.
TEST(ShareListTest, ParsesDiskLines) {
    const Lines out = {
        "Anonymous login successful",
        "Disk|public|Public files",
        "Disk|my share with blanks|",
        "Disk||empty name",
        "IPC|IPC$|IPC Service (Samba)",
        "Disk|IPC$x|a disk whose name begins like the IPC share",
        "Printer|laser|",
        "Disk|q\"uo'te;$(touch /tmp/pxowned)|hostile",
        "Disk|../../etc|dots",
        "Diskless",
        "Workgroup|WORKGROUP|NAS",
    };
    EXPECT_EQ(ParseShareList(out),
              (Lines{"public", "my share with blanks", "q\"uo'te;$(touch /tmp/pxowned)",
                     "../../etc"}));
    // A Disk line named IPC$ is dropped just like the IPC line itself.
    EXPECT_TRUE(ParseShareList({"IPC|IPC$|IPC Service", "Disk|IPC$|"}).empty());
}

TEST(ShareListTest, AddressesAndShareNames) {
    // IsPlainIpv4 accepts only four dotted decimal octets of at most 255, with nothing else around
    // them. A trailing option, a leading dash, a host name or a shell separator therefore all
    // fail.
    for (const char* ok : {"10.41.1.1", "192.168.0.255"}) EXPECT_TRUE(IsPlainIpv4(ok)) << ok;
    for (const char* bad : {"", "10.41.1", "10.41.1.1 -U x", "-L", "host.example", "10.41.1.256",
                            "10.41.1.1;id"})
        EXPECT_FALSE(IsPlainIpv4(bad)) << bad;
    // Share names may hold blanks, quotes, $() and a bare "..". An empty name, a slash, a
    // backslash, a newline or a tab is refused.
    for (const char* ok : {"public", "my share", "q\"uo'te;$(x)", "..", "IPC$"})
        EXPECT_TRUE(IsAcceptableShareName(ok)) << ok;
    for (const char* bad : {"", "../etc", "a\nb", "a\\b", "tab\there"})
        EXPECT_FALSE(IsAcceptableShareName(bad)) << bad;
}

// The mount table writes a blank, a tab, a newline or a backslash as a backslash and three octal
// digits. A trailing backslash, or a sequence with a non-octal digit such as \09, is kept as
// written.
TEST(MountInfoTest, OctalEscapes) {
    EXPECT_EQ(UnescapeMountInfo("/mnt/my\\040share"), "/mnt/my share");
    EXPECT_EQ(UnescapeMountInfo("/a\\011b\\012c\\134d"), "/a\tb\nc\\d");
    EXPECT_EQ(UnescapeMountInfo("/plain\\"), "/plain\\");
    EXPECT_EQ(UnescapeMountInfo("/x\\09"), "/x\\09");
}

class MountTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_target = m_dir.File("my drive");
        ASSERT_EQ(mkdir(m_target.c_str(), 0755), 0);
        // The table lists "busy drive" as a cifs mount point, with its blank written as \040. "my
        // drive" is not listed.
        m_info = m_dir.Write("mountinfo",
                             "22 1 0:21 / /proc rw - proc proc rw\n"
                             "30 22 0:25 / " +
                                 EscapeBlanks(m_dir.File("busy drive")) +
                                 " rw - cifs //10.41.1.1/public rw\n");
    }
    // Each blank is replaced by \040. Searching again from the start ends because the replacement
    // contains no blank.
    static std::string EscapeBlanks(std::string s) {
        for (size_t p; (p = s.find(' ')) != std::string::npos;) s.replace(p, 1, "\\040");
        return s;
    }
    test::TempDir m_dir{"pxshares"};
    std::string m_target;
    std::string m_info;
};

TEST_F(MountTargetTest, RefusesMountPointsAndDirectoriesWithEntries) {
    // A path listed in the table is a MountPoint, with or without a trailing slash. Otherwise any
    // entry, even a dot file, makes the folder NotEmpty, and a path that does not exist is
    // Unreadable.
    EXPECT_EQ(CheckMountTarget(m_target, m_info), MountTarget::Usable);

    const std::string busy = m_dir.File("busy drive");
    ASSERT_EQ(mkdir(busy.c_str(), 0755), 0);
    EXPECT_EQ(CheckMountTarget(busy, m_info), MountTarget::MountPoint);
    EXPECT_EQ(CheckMountTarget(busy + "/", m_info), MountTarget::MountPoint);
    // The real table of this process: "/" is always mounted.
    EXPECT_EQ(CheckMountTarget("/"), MountTarget::MountPoint);

    m_dir.Write("my drive/.hidden", "");
    EXPECT_EQ(CheckMountTarget(m_target, m_info), MountTarget::NotEmpty);
    EXPECT_EQ(CheckMountTarget(m_dir.File("missing"), m_info), MountTarget::Unreadable);
}

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_target = m_dir.File("target");
        ASSERT_EQ(mkdir(m_target.c_str(), 0755), 0);
    }
    Lines Argv() { return m_fake.Argv(); }
    void ClearLog() { m_fake.Clear(); }

    // m_fake provides the mount and smbclient commands that MountShare and ListShares run. Argv
    // returns the arguments of the last run, Recorded reads files that run saved, and Clear resets
    // the log between cases.
    test::StandInCommands m_fake{{"mount", "smbclient"}};
    test::TempDir m_dir{"pxmount"};
    std::string m_target;
};

TEST_F(StandInTest, MountGetsTheCredentialsInAPrivateFileOnly) {
    // The password holds a blank, a comma, an equals sign and quotes, characters that carry
    // meaning in a mount -o option list, so the checks can show it never reaches argv.
    const std::string password = "s3cret pass,word=\"x\"";
    struct Case {
        std::string share, user;
    };
    const std::vector<Case> cases = {
        {"public", "admin"},
        {"my share with blanks", ""},  // empty user name: a single blank
        {"q\"uo'te;$(touch pxowned);`touch pxowned2`|x", "admin"},
        {"..", "admin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        ClearLog();
        MountOutcome r = MountShare("10.41.1.1", c.share, m_target, c.user, password);
        EXPECT_TRUE(r.ok) << r.output;
        const std::string cred = m_fake.Recorded(".credpath");
        // The share name goes unquoted into one argument after //address/, and the only option is
        // credentials= naming the recorded file.
        EXPECT_EQ(Argv(), (Lines{"-t", "cifs", "//10.41.1.1/" + c.share, m_target, "-o",
                                 "credentials=" + cred}));
        for (const auto& a : Argv()) EXPECT_EQ(a.find("s3cret"), std::string::npos) << a;
        // The mode the credentials file had while mount ran is 600: read and write for the owner
        // only.
        EXPECT_EQ(m_fake.Recorded(".mode"), "600\n");
        // An empty user is written as a single blank. The password is written raw, with one key
        // per line.
        EXPECT_EQ(m_fake.Recorded(".cred"),
                  "username=" + (c.user.empty() ? std::string(" ") : c.user) +
                      "\npassword=" + password + "\n");
        // The file and its private folder are gone afterwards.
        ASSERT_FALSE(cred.empty());
        // Both the credentials file and the directory holding it must be gone once MountShare
        // returns.
        EXPECT_NE(access(cred.c_str(), F_OK), 0);
        EXPECT_NE(access(cred.substr(0, cred.rfind('/')).c_str(), F_OK), 0);
    }
    // Nothing ran the share names: no file appeared where a shell would have run.
    EXPECT_NE(access("pxowned", F_OK), 0);
    // These relative paths are where $() or backtick substitution in the share names would have
    // created files, had a shell run them.
    EXPECT_NE(access("pxowned2", F_OK), 0);
}

// A nonzero exit or any output counts as failure, and the output is returned in r.output. For
// example, "warning only" with exit 0 still gives ok false.
TEST_F(StandInTest, OutputOrFailureStatusMeansFailureAndTheFileStillGoes) {
    struct Case {
        const char* say;
        const char* exit;
    };
    for (const Case& c : {Case{"mount error(13): Permission denied\n", "32"},
                          Case{"warning only\n", "0"}, Case{"", "1"}}) {
        SCOPED_TRACE(std::string(c.say) + c.exit);
        ClearLog();
        // The fake reads these variables for what to print and which status to exit with.
        // ScopedEnv undoes them when the iteration ends.
        test::ScopedEnv say("PX_FAKE_SAY", c.say);
        test::ScopedEnv code("PX_FAKE_EXIT", c.exit);
        MountOutcome r = MountShare("10.41.1.1", "public", m_target, "admin", "pw");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.output, c.say);
        const std::string cred = m_fake.Recorded(".credpath");
        ASSERT_FALSE(cred.empty());
        EXPECT_NE(access(cred.c_str(), F_OK), 0);
    }
}

// Each case holds one refused input: an address with extra text, a share with a slash or newline,
// a relative path, or a newline in the user or password that would add a line to the credentials
// file. Refusal happens before anything starts, so started stays false.
TEST_F(StandInTest, RefusedInputRunsNothing) {
    struct Case {
        std::string address, share, path, user, password;
    };
    const std::vector<Case> cases = {
        {"10.41.1.1 -o x", "public", m_target, "u", "p"},
        {"10.41.1.1", "../../etc", m_target, "u", "p"},
        {"10.41.1.1", "a\nb", m_target, "u", "p"},
        {"10.41.1.1", "public", "relative", "u", "p"},
        {"10.41.1.1", "public", m_target, "u\ndomain=x", "p"},
        {"10.41.1.1", "public", m_target, "u", "p\npassword=q"},
    };
    for (const auto& c : cases) {
        ClearLog();
        MountOutcome r = MountShare(c.address, c.share, c.path, c.user, c.password);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(m_fake.Ran()) << c.share;
    }
}

TEST_F(StandInTest, ListingRunsSmbclientWithTheAddressAsOneArgument) {
    test::ScopedEnv say("PX_FAKE_SAY", "Disk|one two|x\nIPC|IPC$|\nDisk|three|\n");
    EXPECT_EQ(ListShares("10.41.1.1", "Vumo Pelnix", nullptr, 5), (Lines{"one two", "three"}));
    // The address arrives as one argument, followed only by the fixed flags -N and -g.
    EXPECT_EQ(Argv(), (Lines{"-L", "10.41.1.1", "-N", "-g"}));
    ClearLog();
    // An address that fails IsPlainIpv4 yields an empty list without starting smbclient.
    EXPECT_TRUE(ListShares("10.41.1.1;touch x", "Vumo Pelnix", nullptr, 5).empty());
    EXPECT_FALSE(m_fake.Ran());
}

}  // namespace
}  // namespace px
