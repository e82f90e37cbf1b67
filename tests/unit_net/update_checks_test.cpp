// The background checks' outcome: which completion the owner is told of, with
// the catalogue servers present, missing or only half there.
#include <gtest/gtest.h>

#include "http_servers.h"
#include "net/release_catalogue.h"
#include "net/update_checks.h"
#include "test_support.h"

namespace px {
namespace {

// One firmware model. This document is served both at the primary's root and under the regional
// server's Storage/RU folder.
const char kFirmware[] =
    "<docRoot><storage><model><modelName>NX-256</modelName><firmware><version>4.2.4</version>"
    "</firmware></model></storage></docRoot>";
// Version 9.9.9, so the newer-program check at the end has something to compare against.
const char kSoftware[] =
    "<docRoot><utility><application><applicationName>Pelnix</applicationName><platform>"
    "<platformName>Linux</platformName><software><version>9.9.9</version><buildNumber>001"
    "</buildNumber></software></platform></application></utility></docRoot>";

// Firmware from the regional server is looked for under Storage/RU. Each working server adds one
// model, so two means both were merged.
TEST(UpdateChecksTest, CompletionIdsFollowTheFetches) {
    test::TempDir root("pxchecks");
    root.Write("FirmwareRelease.xml", kFirmware);
    root.Write("SoftwareRelease.xml", kSoftware);
    test::TempDir regional("pxchecks-ru");
    ASSERT_EQ(test::RunArgv({"mkdir", "-p", regional.Path() + "/Storage/RU"}), 0);
    regional.Write("Storage/RU/FirmwareRelease.xml", kFirmware);
    test::NginxServer primary, secondary;
    // Without nginx, the test is skipped rather than failed.
    if (!primary.Start(root.Path()) || !secondary.Start(regional.Path()))
        GTEST_SKIP() << "nginx: " << primary.Error() << secondary.Error();
    const std::string one = "http://127.0.0.1:" + std::to_string(primary.Port());
    const std::string two = "http://127.0.0.1:" + std::to_string(secondary.Port());
    const std::string nobody = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
    FetchOptions o;
    o.timeoutMs = 3000;

    struct {
        std::string primary, secondary;
        bool owner;
        int firmwareId, softwareId;
        size_t models;
    } cases[] = {
        {one, two, true, kFirmwareInfoObtainedId, kPelnixUpdateFetchedId, 2},
        {one, two, false, 0, 0, 2},  // no owner: filled, nobody told
        {nobody, two, true, kFirmwareInfoFailedId, kPelnixUpdateFailedId, 0},
        // The regional server lacks its document: failed, the primary's models kept.
        {one, one, true, kFirmwareInfoFailedId, kPelnixUpdateFetchedId, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.primary + " " + c.secondary + (c.owner ? " owner" : ""));
        // Both catalogues are global, so each case starts from empty.
        GetFirmwareCatalogue().Clear();
        ClearSoftwareCatalogue();
        UpdateServers servers;
        servers.primary = c.primary;
        servers.secondary = c.secondary;
        EXPECT_EQ(RunFirmwareInfoCheck(servers, o, c.owner), c.firmwareId);
        EXPECT_EQ(GetFirmwareCatalogue().Models().size(), c.models);
        EXPECT_EQ(RunPelnixUpdateCheck(servers, o, c.owner), c.softwareId);
        // The software catalogue should be loaded exactly when its check succeeded, or when nobody
        // was told.
        EXPECT_EQ(GetSoftwareCatalogue().IsLoaded(), c.softwareId == kPelnixUpdateFetchedId ||
                                                         (c.softwareId == 0));
    }
    EXPECT_TRUE(IsNewerProgramAvailable("1.1.1.091"));
    GetFirmwareCatalogue().Clear();
    ClearSoftwareCatalogue();
}

}  // namespace
}  // namespace px
