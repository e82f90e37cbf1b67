// The record of a firmware batch: one JSON object per server with what it
// ran before and after, the result and the times; hostile names stay inside
// their strings, credentials never appear, and the file is created new,
// never through a planted link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "firmware/update_report.h"
#include "protocol/engine.h"
#include "protocol/paths.h"
#include "test_support.h"

namespace px {
namespace {


SERVER_NODE HostileNode() {
    SERVER_NODE n;
    std::memset(&n, 0, sizeof n);
    CopyText(n.ServerName, sizeof n.ServerName, "evil\"},\n{\"result\":1,\\ \x01\xff name");
    CopyText(n.MacText, sizeof n.MacText, "00-1B-2C-02-00-01");
    CopyText(n.ModelName, sizeof n.ModelName, "NX-256");
    CopyText(n.FirmwareVersion, sizeof n.FirmwareVersion, "4.2.3");
    CopyText(n.FirmwareBuild, sizeof n.FirmwareBuild, "20160101");
    CopyText(n.AdminUser, sizeof n.AdminUser, "admin");
    CopyText(n.AdminPassword, sizeof n.AdminPassword, "s3cret-pw");
    n.IpAddress = 0x0A290401;  // 10.41.4.1
    return n;
}

TEST(UpdateReportTest, OneLinePerServerWithEveryFieldAndNoCredential) {
    test::TempDir dir("pxreport");
    UpdateReportEntry a;
    FillFromServer(HostileNode(), false, &a);
    a.versionAfter = "4.2.4";
    a.buildAfter = "20170101";
    a.result = 1;
    a.resultText = "Finished.";
    a.started = 1796725366;  // 2026-12-08T10:22:46Z
    a.ended = 1796725426;
    UpdateReportEntry b;
    b.name = "R\xc3\xa4" "ck 2";  // UTF-8 kept as it is
    b.mac = "00-1B-2C-02-00-02";
    b.result = -2;
    b.resultText = "Cancelled.";

    std::string error;
    std::string folder = dir.File("state/pelnix/updates");
    std::string path = WriteUpdateReport(folder, {a, b}, a.started, &error);
    ASSERT_FALSE(path.empty()) << error;
    EXPECT_EQ(path, folder + "/update-2026-12-08T10-22-46Z.jsonl");
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string text = test::ReadFile(path);
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(text.find("admin"), std::string::npos);
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 2u);  // the hostile name made no extra line
    const auto& first = lines[0];
    EXPECT_EQ(first["name"], "evil\"},\n{\"result\":1,\\ \x01\xef\xbf\xbd name");
    EXPECT_EQ(first["mac"], "00-1B-2C-02-00-01");
    EXPECT_EQ(first["address"], "10.41.4.1");
    EXPECT_EQ(first["model"], "NX-256");
    EXPECT_EQ(first["version_before"], "4.2.3");
    EXPECT_EQ(first["build_before"], "20160101");
    EXPECT_EQ(first["version_after"], "4.2.4");
    EXPECT_EQ(first["build_after"], "20170101");
    EXPECT_EQ(first["result"], 1);
    EXPECT_EQ(first["result_text"], "Finished.");
    EXPECT_EQ(first["started"], "2026-12-08T10:22:46Z");
    EXPECT_EQ(first["ended"], "2026-12-08T10:23:46Z");
    EXPECT_EQ(first.size(), 12u);
    EXPECT_EQ(lines[1]["name"], "R\xc3\xa4" "ck 2");
    EXPECT_EQ(lines[1]["result"], -2);
    EXPECT_EQ(lines[1]["started"], "");

    // The same second again: a new file, never the old one rewritten.
    std::string second = WriteUpdateReport(folder, {b}, a.started, &error);
    EXPECT_EQ(second, folder + "/update-2026-12-08T10-22-46Z-1.jsonl");
    EXPECT_EQ(test::ReadFile(path), text);
}

TEST(UpdateReportTest, PlantedLinkIsNeverWrittenThrough) {
    test::TempDir dir("pxreport");
    std::string victim = dir.Write("victim", "must stay\n");
    std::string folder = dir.File("updates");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string name = folder + "/update-2026-12-08T10-22-46Z.jsonl";
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
    UpdateReportEntry e;
    e.name = "x";
    std::string error;
    std::string path = WriteUpdateReport(folder, {e}, 1796725366, &error);
    EXPECT_NE(path, name);
    EXPECT_FALSE(path.empty()) << error;
    EXPECT_EQ(test::ReadFile(victim), "must stay\n");

    // A report folder that is itself a link to elsewhere is refused.
    std::string linked = dir.File("linked");
    ASSERT_EQ(symlink(dir.Path().c_str(), linked.c_str()), 0);
    EXPECT_TRUE(WriteUpdateReport(linked, {e}, 1796725366, &error).empty());

    // Saving a copy does not follow a link at the chosen name either.
    std::string chosen = dir.File("chosen.jsonl");
    ASSERT_EQ(symlink(victim.c_str(), chosen.c_str()), 0);
    EXPECT_FALSE(CopyUpdateReport(path, chosen, &error));
    EXPECT_EQ(test::ReadFile(victim), "must stay\n");
    EXPECT_TRUE(CopyUpdateReport(path, dir.File("copy.jsonl"), &error)) << error;
    EXPECT_EQ(test::ReadFile(dir.File("copy.jsonl")), test::ReadFile(path));
}

TEST(UpdateReportTest, FolderFollowsTheStateHomeOrThePortableCopy) {
    test::TempDir dir("pxreport");
    const char* oldState = getenv("XDG_STATE_HOME");
    const char* oldHome = getenv("HOME");
    std::string keepState = oldState ? oldState : "", keepHome = oldHome ? oldHome : "";
    // An installed copy: res/ is not writable here (no res/ at all).
    std::string install = dir.File("install");
    ASSERT_EQ(mkdir(install.c_str(), 0755), 0);
    setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(UpdateReportFolder(install), "/srv/state/pelnix/updates");
    setenv("XDG_STATE_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(UpdateReportFolder(install), "/home/u/.local/state/pelnix/updates");
    // A portable copy writes beside its res/.
    ASSERT_EQ(mkdir((install + "/res").c_str(), 0755), 0);
    EXPECT_EQ(UpdateReportFolder(install), install + "/res/updates");
    if (oldState)
        setenv("XDG_STATE_HOME", keepState.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    if (oldHome)
        setenv("HOME", keepHome.c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace
}  // namespace px
