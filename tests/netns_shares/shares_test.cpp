// Share listing against a real Samba server in the LAN namespace, hostile
// share names from that server handed to (a stand-in for) mount, and, where
// the kernel has cifs, a real mount.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/host_utils.h"
#include "shares/core/share_core.h"
#include "stand_in.h"
#include "test_support.h"

namespace px {
namespace {

using Lines = std::vector<std::string>;

// The name mixes both quote kinds, a semicolon, $() and backticks. If it ever reached a shell,
// pxowned or pxowned2 would appear in the working folder, which the test checks at the end.
const char kHostile[] = "q\"uo'te;$(touch pxowned)`touch pxowned2`";

// One smbd with its own configuration and state in a private folder, in the
// namespace `ns`, serving `shares` (name -> folder below the private one).
class Smbd {
public:
    Smbd(const std::string& ns, const std::string& address, const Lines& shares) {
        // Every smbd path points below this private folder, so nothing depends on a system Samba
        // setup.
        const std::string d = m_dir.Path();
        for (const char* sub : {"private", "lock", "state", "cache", "pid"})
            mkdir((d + "/" + sub).c_str(), 0755);
        // bind interfaces only limits smbd to the given address, and map to guest lets listing and
        // mounting work without accounts.
        std::string conf = "[global]\n"
                           "  workgroup = PXTEST\n"
                           "  server role = standalone server\n"
                           "  interfaces = " + address + "/16\n"
                           "  bind interfaces only = yes\n"
                           "  smb ports = 445\n"
                           "  disable netbios = yes\n"
                           "  load printers = no\n"
                           "  printcap name = /dev/null\n"
                           "  disable spoolss = yes\n"
                           "  map to guest = Bad User\n"
                           "  private dir = " + d + "/private\n"
                           "  lock directory = " + d + "/lock\n"
                           "  state directory = " + d + "/state\n"
                           "  cache directory = " + d + "/cache\n"
                           "  pid directory = " + d + "/pid\n"
                           "  ncalrpc dir = " + d + "/ncalrpc\n"
                           "  passdb backend = tdbsam:" + d + "/private/passdb.tdb\n"
                           "  log file = " + d + "/log.%m\n";
        // Shares get folders by index (share0, share1, …), so names like kHostile or ".." appear
        // only as section headers, never as paths. hello.txt records the name for the mount check.
        for (size_t i = 0; i < shares.size(); ++i) {
            const std::string folder = d + "/share" + std::to_string(i);
            mkdir(folder.c_str(), 0755);
            std::ofstream(folder + "/hello.txt") << "hello from " << shares[i] << "\n";
            conf += "[" + shares[i] + "]\n  path = " + folder + "\n  guest ok = yes\n";
        }
        const std::string confPath = m_dir.Write("smb.conf", conf);
        m_pid = fork();
        // The child enters the namespace through ip netns exec. execlp returns only on failure,
        // and then _exit(127) ends the child without running the parent's cleanup.
        if (m_pid == 0) {
            // smbd signals its whole process group when it ends: give it its own.
            setpgid(0, 0);
            execlp("ip", "ip", "netns", "exec", ns.c_str(), "smbd", "--foreground",
                   "--no-process-group", "--debug-stdout", "-s", confPath.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // SIGTERM and then waitpid reaps the child. A failed fork leaves m_pid at -1, so nothing is
    // signalled.
    ~Smbd() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    // This reports only that fork succeeded, not that smbd is listening; callers wait for that
    // separately.
    bool Started() const { return m_pid > 0; }

private:
    test::TempDir m_dir{"pxsmbd"};
    pid_t m_pid = -1;
};

// Lists until the server answers (it needs a moment to start).
Lines ListWhenUp(const std::string& address, bool expectShares) {
    Lines shares;
    // Retries every 300 ms for up to 15000 ms. With expectShares false, the first answer ends the
    // wait even if it is empty. On timeout, the last list is returned.
    test::WaitFor(
        [&] {
            shares = ListShares(address, "Vumo Pelnix", nullptr, 5);
            return !expectShares || !shares.empty();
        },
        15000, 300);
    return shares;
}

class SharesNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        if (access("/usr/sbin/smbd", X_OK) != 0)
            GTEST_SKIP() << "smbd is not installed (Debian package samba)";
        m_lanIp = test::EnvOr("PX_LAN1_IP", "10.41.0.2");
    }
    std::string m_lanIp;
};

TEST_F(SharesNetTest, ListsDiskSharesWholeAndPassesHostileNamesToNoShell) {
    Smbd smbd(test::EnvOr("PX_NS_LAN1"), m_lanIp,
              {"public", "my share with blanks", kHostile, ".."});
    ASSERT_TRUE(smbd.Started());
    const Lines shares = ListWhenUp(m_lanIp, true);
    // The listing must keep the configured order and each name intact, blanks and quotes included.
    EXPECT_EQ(shares, (Lines{"public", "my share with blanks", kHostile, ".."}));

    test::StandInCommands fake({"mount"});
    test::TempDir where("pxdrive");
    for (const auto& share : shares) {
        SCOPED_TRACE(share);
        // Clearing before each share makes Argv show only this mount call.
        fake.Clear();
        ASSERT_EQ(CheckMountTarget(where.Path()), MountTarget::Usable);
        MountOutcome r = MountShare(m_lanIp, share, where.Path(), "", "pw");
        EXPECT_TRUE(r.ok) << r.output;
        const Lines argv = fake.Argv();
        // Six arguments, with the share in argv[2], means the name arrived as one unsplit
        // argument.
        ASSERT_EQ(argv.size(), 6u);
        EXPECT_EQ(argv[2], "//" + m_lanIp + "/" + share);
        EXPECT_EQ(argv[3], where.Path());  // the only local path handed over
    }
    // Neither marker file exists, so no share name was run through a shell.
    EXPECT_NE(access("pxowned", F_OK), 0);
    EXPECT_NE(access("pxowned2", F_OK), 0);
}

TEST_F(SharesNetTest, ServerWithOnlyIpcGivesAnEmptyList) {
    const std::string ns = test::EnvOr("PX_NS_LAN2");
    if (ns.empty())
        GTEST_SKIP() << "needs the second LAN (tools/testnet.sh run --lans 2)";
    const std::string ip = test::EnvOr("PX_LAN2_IP", "10.42.0.2");
    // With no shares configured, the server offers only IPC$.
    Smbd smbd(ns, ip, {});
    ASSERT_TRUE(smbd.Started());
    // smbclient answers with the IPC$ line once the server is up.
    Lines shares;
    bool answered = test::WaitFor(
        [&] {
            Lines lines;
            // Raw output is read because ListShares alone cannot tell an empty list from a server
            // that has not started. The IPC| line proves it answered, and ParseShareList must then
            // drop it.
            ReadProgramOutput(ShareListArgv(ip), "", "", &lines, 5, nullptr);
            for (const auto& l : lines)
                if (l.compare(0, 4, "IPC|") == 0) {
                    shares = ParseShareList(lines);
                    return true;
                }
            return false;
        },
        15000, 300);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(shares.empty());
}

bool KernelHasCifs() {
    std::ifstream in("/proc/filesystems");
    std::string line;
    // /proc/filesystems lines are either a bare name or a name after a tab (as in "nodev\tcifs"),
    // so both forms are checked.
    while (std::getline(in, line))
        if (line.find("\tcifs") != std::string::npos || line == "cifs")
            return true;
    return false;
}

TEST_F(SharesNetTest, RealMountWhereTheKernelHasCifs) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    if (!KernelHasCifs())
        GTEST_SKIP() << "the kernel has no cifs file system (/proc/filesystems)";
    if (access("/sbin/mount.cifs", X_OK) != 0 && access("/usr/sbin/mount.cifs", X_OK) != 0)
        GTEST_SKIP() << "mount.cifs is missing (Debian package cifs-utils)";
    Smbd smbd(test::EnvOr("PX_NS_LAN1"), m_lanIp, {"my share with blanks"});
    // Listing first waits until smbd answers; without it the mount would race the server's
    // start-up.
    ASSERT_FALSE(ListWhenUp(m_lanIp, true).empty());
    test::TempDir where("pxdrive");
    // An empty user and password mount as guest, which map to guest allows.
    MountOutcome r = MountShare(m_lanIp, "my share with blanks", where.Path(), "", "");
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(test::ReadFile(where.File("hello.txt")), "hello from my share with blanks\n");
    // Once mounted, the folder is reported as a mount point rather than a usable empty target.
    EXPECT_EQ(CheckMountTarget(where.Path()), MountTarget::MountPoint);
    // MNT_DETACH unmounts at once even if the mount is still busy, before the TempDir is removed.
    umount2(where.Path().c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace px
