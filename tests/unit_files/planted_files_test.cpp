// Planted, damaged and oversized local files against the program's file
// layer: nothing may hang, overwrite a file it does not own, or lose data.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "protocol/ini_file.h"
#include "protocol/settings.h"
#include "test_support.h"
#include "wol/wol_store.h"

namespace px {
namespace {

using test::ReadFile;
using test::TempDir;

const char kVictim[] = "victim text\n";

std::string Device(int i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00-1B-2C-%02X-%02X-01", (i >> 8) & 255, i & 255);
    return "[WOL-" + std::to_string(i) + "]\nSvrName=n" + std::to_string(i) +
           "\nSvrIPAddr=10.41.0.1\nSvrVersion=4.2\nSvrType=NX-238\nSvrModel=NX-238\nSvrMac=1\n"
           "[WOL-" +
           std::to_string(i) + "-SvrMac]\n0=" + mac + "\n";
}

std::string Store(const std::string& count, int devices) {
    std::string s = "[WOLInfo]\n" + (count.empty() ? std::string() : "Count=" + count + "\n");
    for (int i = 0; i < devices; ++i) s += Device(i);
    return s;
}

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs `fn` in a child process; as the superuser the child first drops to
// an unprivileged user so that permissions apply. Yields the child's status.
int RunUnprivileged(const std::function<bool()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        _exit(fn() ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A link planted at the name the writer used for its temporary file.
TEST(PlantedFiles, LinkAtTheOldTemporaryNameIsNotFollowed) {
    for (const char* name : {"WOL.ini", "Pelnix.ini"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string victim = dir.Write("victim", kVictim);
        std::string path = dir.Write(name, std::string("[Info]\nLanguageId=1\n"));
        ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
        if (std::string(name) == "WOL.ini") {
            CWOLDeviceInfoArray store(path);
            store.AddOrUpdate("nas", "10.0.0.1", "4.2", "NX-238", "NX-238", {"00-1B-2C-00-00-01"},
                              true, true);
        } else {
            IniFile ini;
            ASSERT_TRUE(ini.Load(path));
            ini.SetInt("Info", "LanguageId", 87);
            EXPECT_TRUE(ini.Save(path));
        }
        EXPECT_EQ(ReadFile(victim), kVictim);
        EXPECT_FALSE(IsLink(path));
        EXPECT_NE(ReadFile(path).find(std::string(name) == "WOL.ini" ? "SvrName=nas" : "=87"),
                  std::string::npos);
    }
}

// A settings or store file that is a link: the link stays, its target is
// written with its own mode; a dangling link is left unwritten.
TEST(PlantedFiles, LinkedFileIsWrittenThroughAndStaysALink) {
    TempDir dir;
    std::string target = dir.Write("real.ini", "; kept comment\n[Info]\nLanguageId=1\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::string link = dir.File("Pelnix.ini");
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
    IniFile ini;
    ASSERT_TRUE(ini.Load(link));
    ini.SetInt("Info", "LanguageId", 87);
    ASSERT_TRUE(ini.Save(link));
    EXPECT_TRUE(IsLink(link));
    EXPECT_EQ(ReadFile(target), "; kept comment\n[Info]\nLanguageId=87\n");
    EXPECT_EQ(ModeOf(target), 0640u);

    std::string dangling = dir.File("WOL.ini");
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dangling.c_str()), 0);
    {
        CWOLDeviceInfoArray store(dangling);
        store.AddOrUpdate("nas", "10.0.0.1", "4.2", "NX-238", "NX-238", {"00-1B-2C-00-00-01"}, true,
                          false);
        EXPECT_FALSE(store.Save());
    }
    EXPECT_TRUE(IsLink(dangling));
    EXPECT_NE(access(dir.File("nowhere").c_str(), F_OK), 0);
}

// A FIFO in a file's place: start-up reads nothing and does not block,
// exit leaves it alone.
TEST(PlantedFiles, FifoIsNeitherWaitedOnNorReplaced) {
    TempDir dir;
    for (const char* name : {"WOL.ini", "Pelnix.ini"}) {
        std::string path = dir.File(name);
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    }
    IniFile ini;
    EXPECT_FALSE(ini.Load(dir.File("Pelnix.ini")));
    EXPECT_EQ(GetProgramVersion(dir.File("Pelnix.ini")), DefaultProgramVersion());
    EXPECT_FALSE(ini.Save(dir.File("Pelnix.ini")));
    {
        CWOLDeviceInfoArray store(dir.File("WOL.ini"));
        EXPECT_EQ(store.GetCount(), 0);
        store.AddOrUpdate("nas", "10.0.0.1", "4.2", "NX-238", "NX-238", {"00-1B-2C-00-00-01"}, true,
                          false);
    }
    struct stat st;
    ASSERT_EQ(lstat(dir.File("WOL.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadLastMac(dir.File("WOL.ini")), "");
}

// Damaged Count values: the groups that exist are loaded and survive the
// save at exit; a store larger than the program reads is never rewritten.
TEST(PlantedFiles, DamagedCountOrHugeStoreLosesNoDevice) {
    struct Case {
        const char* what;
        std::string file;
        int loaded;
        int groupsAfter;
    } const cases[] = {
        {"Count -1", Store("-1", 3), 3, 3},
        {"Count too large to read", Store("99999999999999999999", 3), 3, 3},
        {"Count not a number", Store("three", 3), 3, 3},
        {"Count missing", Store("", 2), 2, 2},
        // A usable Count decides: groups beyond it are leftovers, reused in turn.
        {"Count smaller than the groups", Store("1", 3), 1, 2},
        {"20000 devices", Store("20000", 20000), kMaxStoreDevices, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.Write("WOL.ini", c.file);
        {
            CWOLDeviceInfoArray store(path);
            EXPECT_EQ(store.GetCount(), c.loaded);
            // A search of this run finds one more server.
            store.AddOrUpdate("added", "10.0.0.9", "4.2", "NX-238", "NX-238", {"00-1B-2C-FF-FF-FF"},
                              true, true);
        }
        std::string after = ReadFile(path);
        size_t groups = 0;
        for (size_t p = after.find("SvrName=n"); p != std::string::npos;
             p = after.find("SvrName=n", p + 1))
            ++groups;
        EXPECT_EQ(groups, static_cast<size_t>(c.groupsAfter));
        CWOLDeviceInfoArray again(path);
        EXPECT_EQ(again.GetCount(), std::min(kMaxStoreDevices, c.loaded + 1))
            << after.substr(0, 300);
    }
}

// Comment and blank lines of either file survive a rewrite.
TEST(PlantedFiles, CommentsAndBlankLinesAreKept) {
    TempDir dir;
    const std::string text =
        "; wake-on-LAN devices of the lab\n[WOLInfo]\nCount=1\n\n"
        "# the rack server\n" +
        Device(0) + "\n; end\n";
    std::string path = dir.Write("WOL.ini", text);
    {
        CWOLDeviceInfoArray store(path);
        ASSERT_EQ(store.GetCount(), 1);
    }
    std::string after = ReadFile(path);
    EXPECT_EQ(after, text);
    EXPECT_TRUE(WriteLastMac(path, "00-11-22-33-44-55"));
    after = ReadFile(path);
    EXPECT_NE(after.find("; wake-on-LAN devices of the lab\n[WOLInfo]\nCount=1\n"
                         "LastMac=00-11-22-33-44-55\n\n# the rack server\n[WOL-0]"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("\n; end\n"), std::string::npos);
}

// Read-only folder, writable file: rewritten in place. A file without any
// write permission bit: not written, not even by the superuser.
TEST(PlantedFiles, PermissionsDecideHowOrWhetherTheFileIsWritten) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    std::string path = dir.File("Pelnix.ini");
    {
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        dir.Write("Pelnix.ini", "[Info]\nLanguageId=1\n");
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
    }
    int status = RunUnprivileged([&] {
        IniFile ini;
        if (!ini.Load(path))
            return false;
        ini.SetInt("Info", "LanguageId", 87);
        return ini.Save(path);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(path), "[Info]\nLanguageId=87\n");
    // Neither folder nor file writable: the failure is reported.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(RunUnprivileged([&] {
                  IniFile ini;
                  return ini.Load(path) && ini.Save(path);
              }),
              1);
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);

    IniFile ini;
    ASSERT_TRUE(ini.Load(path));
    ini.SetInt("Info", "LanguageId", 5);
    EXPECT_FALSE(ini.Save(path));  // no write bit: kept even for the superuser
    EXPECT_EQ(ReadFile(path), "[Info]\nLanguageId=87\n");
}

// Oversized files are not read, so not rewritten either; a missing Version
// gives the default version.
TEST(PlantedFiles, OversizedFileIsNotReadAndVersionFallsBack) {
    TempDir dir;
    std::string big(kIniMaxBytes + 1, ';');
    std::string path = dir.Write("Pelnix.ini", "[Info]\nVersion=9.9.9.001\n" + big);
    EXPECT_EQ(GetProgramVersion(path), DefaultProgramVersion());
    {
        CWOLDeviceInfoArray store(dir.Write("WOL.ini", Store("1", 1) + big));
        EXPECT_EQ(store.GetCount(), 0);
        store.AddOrUpdate("nas", "10.0.0.1", "4.2", "NX-238", "NX-238", {"00-1B-2C-00-00-09"}, true,
                          true);
    }
    EXPECT_EQ(ReadFile(dir.File("WOL.ini")).size(), Store("1", 1).size() + big.size());
    EXPECT_EQ(GetProgramVersion(dir.Write("v.ini", "[Info]\nLanguageId=1\n")),
              DefaultProgramVersion());
}

}  // namespace
}  // namespace px
