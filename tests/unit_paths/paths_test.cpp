// Where the program keeps its files: portable copies write res/, installed
// copies write the user's folder; the lock follows XDG_RUNTIME_DIR.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "protocol/paths.h"
#include "protocol/settings.h"
#include "test_support.h"
#include "wol/wol_store.h"

namespace {

using px::test::ReadFile;
using px::test::ScopedEnv;
using px::test::TempDir;

const char kDefaults[] = "[Setting]\nSkip Password Check=0\n[Info]\nVersion=1.2.3.4\n";

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// An installation folder with res/Pelnix.ini, and a user folder to point
// XDG_CONFIG_HOME at.
struct Installation {
    TempDir dir{"pxpaths"};
    std::string install = dir.File("inst");
    std::string res = install + "/res";
    std::string config = dir.File("config");
    std::string userDir = config + "/pelnix";

    explicit Installation(bool shared) {
        mkdir(install.c_str(), 0755);
        mkdir(res.c_str(), 0755);
        dir.Write("inst/res/Pelnix.ini", kDefaults);
        if (shared)
            dir.Write(std::string("inst/res/") + px::kSystemInstallMarker, "");
    }
};

// Runs the program's own lookups from `folder` as working directory.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : m_old(px::InstallationFolder()) {
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~InFolder() { (void)chdir(m_old.c_str()); }

private:
    std::string m_old;
};

}  // namespace

TEST(Paths, PortableCopyKeepsEverythingInRes) {
    Installation inst(false);
    ScopedEnv xdg("XDG_CONFIG_HOME", inst.config.c_str());
    ASSERT_TRUE(px::IsPortableInstallation(inst.install));
    for (const char* name : {"Pelnix.ini", "WOL.ini"}) {
        EXPECT_EQ(px::DataFileForReading(inst.install, name), inst.res + "/" + name);
        EXPECT_EQ(px::DataFileForWriting(inst.install, name), inst.res + "/" + name);
    }
    EXPECT_FALSE(Exists(inst.config)) << "a portable copy created a user folder";
}

TEST(Paths, PortableOnlyWhenResIsAWritableUnmarkedFolder) {
    {
        Installation inst(true);
        EXPECT_FALSE(px::IsPortableInstallation(inst.install)) << "marker ignored";
    }
    {
        TempDir empty("pxpaths");
        EXPECT_FALSE(px::IsPortableInstallation(empty.Path())) << "no res/ at all";
        empty.Write("res", "a file, not a folder");
        EXPECT_FALSE(px::IsPortableInstallation(empty.Path()));
    }
    if (geteuid() != 0) {  // the superuser may write anything
        Installation inst(false);
        chmod(inst.res.c_str(), 0555);
        EXPECT_FALSE(px::IsPortableInstallation(inst.install)) << "read-only res/";
        chmod(inst.res.c_str(), 0755);
    }
}

TEST(Paths, InstalledCopyWritesAUserCopyMadeFromTheDefaults) {
    Installation inst(true);
    ScopedEnv xdg("XDG_CONFIG_HOME", inst.config.c_str());
    const std::string installed = inst.res + "/Pelnix.ini";
    const std::string own = inst.userDir + "/Pelnix.ini";

    // Nothing written yet: the defaults are read, nothing is created.
    EXPECT_EQ(px::DataFileForReading(inst.install, "Pelnix.ini"), installed);
    EXPECT_FALSE(Exists(inst.config));

    // The first write gets a copy of the defaults in a private folder.
    EXPECT_EQ(px::DataFileForWriting(inst.install, "Pelnix.ini"), own);
    EXPECT_EQ(ReadFile(own), kDefaults);
    struct stat st;
    ASSERT_EQ(stat(inst.userDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(px::DataFileForReading(inst.install, "Pelnix.ini"), own);

    // The user's copy is never replaced by the defaults again.
    inst.dir.Write("config/pelnix/Pelnix.ini", "[Info]\nLanguageId=87\n");
    EXPECT_EQ(px::DataFileForWriting(inst.install, "Pelnix.ini"), own);
    EXPECT_EQ(ReadFile(own), "[Info]\nLanguageId=87\n");
    EXPECT_EQ(ReadFile(installed), kDefaults);

    // No default to copy: the path is given, the file is left to its writer.
    EXPECT_EQ(px::DataFileForWriting(inst.install, "WOL.ini"), inst.userDir + "/WOL.ini");
    EXPECT_FALSE(Exists(inst.userDir + "/WOL.ini"));
    EXPECT_EQ(px::DataFileForReading(inst.install, "WOL.ini"), inst.res + "/WOL.ini");
}

TEST(Paths, OddDefaultsAreNotCopied) {
    Installation inst(true);
    ScopedEnv xdg("XDG_CONFIG_HOME", inst.config.c_str());
    // A FIFO must not hang the program, a folder is not a file.
    ASSERT_EQ(mkfifo((inst.res + "/WOL.ini").c_str(), 0644), 0);
    mkdir((inst.res + "/Other.ini").c_str(), 0755);
    for (const char* name : {"WOL.ini", "Other.ini"}) {
        EXPECT_EQ(px::DataFileForWriting(inst.install, name), inst.userDir + "/" + name);
        EXPECT_FALSE(Exists(inst.userDir + "/" + name)) << name;
    }
}

TEST(Paths, UserFolderFollowsXdgThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/pelnix"},
        {"/cfg/", "/home/u", "/cfg/pelnix"},
        {"relative/cfg", "/home/u", "/home/u/.config/pelnix"},  // XDG: ignore relative paths
        {"", "/home/u", "/home/u/.config/pelnix"},
        {nullptr, "/home/u", "/home/u/.config/pelnix"},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
        EXPECT_EQ(px::UserConfigFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr), home("HOME", nullptr);
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(px::UserConfigFolder(), std::string(pw->pw_dir) + "/.config/pelnix");
}

TEST(Paths, LockFolderIsTheRuntimeFolderWhenItExists) {
    TempDir dir("pxpaths");
    const std::string file = dir.Write("file", "x");
    struct Case {
        const char* runtime;
        std::string expected;
    };
    const Case cases[] = {
        {dir.Path().c_str(), dir.Path()},
        {nullptr, "/fallback"},
        {"", "/fallback"},
        {"run/user", "/fallback"},                  // relative
        {"/nonexistent/pelnix-test", "/fallback"},  // missing
        {file.c_str(), "/fallback"},                // not a folder
    };
    for (const Case& c : cases) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(px::LockFolder("/fallback"), c.expected) << (c.runtime ? c.runtime : "(unset)");
    }
}

// The program's own lookups, run from an installed folder: settings and the
// wake-on-LAN store go to the user's folder, the version stays the
// installation's, and the installation is not touched.
TEST(Paths, InstalledProgramLeavesItsFolderAlone) {
    Installation inst(true);
    ScopedEnv xdg("XDG_CONFIG_HOME", inst.config.c_str());
    InFolder here(inst.install);
    EXPECT_EQ(px::SettingsFilePath(), inst.res + "/Pelnix.ini");
    {
        px::CWOLDeviceInfoArray store;
        EXPECT_EQ(store.GetPath(), inst.userDir + "/WOL.ini");
        store.AddOrUpdate("NAS", "10.0.0.2", "1.0", "NX-238", "NX-238", {"00-11-22-33-44-55"}, true,
                          false);
    }  // saved here
    EXPECT_NE(ReadFile(inst.userDir + "/WOL.ini").find("00-11-22-33-44-55"), std::string::npos);
    EXPECT_TRUE(px::WriteLastMac(px::CWOLDeviceInfoArray::DefaultPath(), "AA-BB-CC-DD-EE-FF"));
    {
        px::CWOLDeviceInfoArray again;
        EXPECT_EQ(again.GetCount(), 1) << "the device was not remembered";
    }
    EXPECT_EQ(px::ReadLastMac(px::CWOLDeviceInfoArray::DefaultPath()), "AA-BB-CC-DD-EE-FF");

    inst.dir.Write("config/pelnix/Pelnix.ini", "[Info]\nVersion=0.9.9.9\nLanguageId=87\n");
    EXPECT_EQ(px::SettingsFilePath(), inst.userDir + "/Pelnix.ini");
    EXPECT_EQ(px::GetProgramVersion(), "1.2.3.4") << "version taken from a user's old copy";

    EXPECT_FALSE(Exists(inst.res + "/WOL.ini"));
    EXPECT_EQ(ReadFile(inst.res + "/Pelnix.ini"), kDefaults);
}
