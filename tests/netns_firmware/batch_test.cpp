// Several servers updated at once, one worker per server, against the
// simulated servers: every server receives the whole image and comes back
// announcing its version; one failing does not stop the others; an abort
// stops every job and restarts nothing; a server that answers "1" is done
// without polling; a server that comes back with its old version failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "firmware/firmware_image.h"
#include "firmware/update_batch.h"
#include "firmware_images.h"
#include "http_servers.h"
#include "peer_process.h"
#include "test_fleet.h"
#include "protocol/engine.h"
#include "listing.h"
#include "test_support.h"

namespace px {
namespace {

using nlohmann::json;
using test::PeerProcess;
using test::TempDir;

// Group and index fill the last two octets as two-digit uppercase hex, so Mac(3, 2) gives
// "00-1B-2C-01-03-02"; the text is exactly 17 characters, which the 18-byte buffer holds with its
// terminator.
std::string Mac(int group, int i) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "00-1B-2C-01-%02X-%02X", group, i);
    return buf;
}

json Server(int group, int i, const json& upload) {
    std::string ip = "10.41.3." + std::to_string(group * 10 + i);
    return test::UpdatableServer(Mac(group, i), ip,
                                 "NAS-" + std::to_string(group) + "-" + std::to_string(i), upload);
}

// Each group number becomes the fifth MAC octet, which is how a test picks out its own servers
// from the shared fleet.
enum Group { kAllGood = 1, kOneFails = 2, kAbort = 3, kAckOne = 4, kOldVersion = 5, kAuto = 6 };

// Ten servers are started once for the whole suite. The second kOneFails server gets a fail_at, so
// it alone ends Failed. kAbort servers write for 60 seconds, so an abort always lands mid-write.
json Fleet() {
    json servers = json::array();
    for (int i = 1; i <= 3; ++i) {
        // Different writing rates, as real servers have.
        servers.push_back(Server(kAllGood, i, {{"write_seconds", 0.5 * i}}));
        json failing = {{"write_seconds", 1}};
        if (i == 2)
            failing["fail_at"] = 40;
        servers.push_back(Server(kOneFails, i, failing));
        servers.push_back(Server(kAbort, i, {{"write_seconds", 60}}));
    }
    servers.push_back(Server(kAckOne, 1, {{"ack", "1"}}));
    servers.push_back(Server(kAuto, 1, {{"write_seconds", 0.3}}));
    servers.push_back(Server(kAuto, 2, {{"write_seconds", 0.3}}));
    servers.push_back(Server(kOldVersion, 1, {{"write_seconds", 0.3}, {"keep_version", true}}));
    return {{"servers", servers}};
}

// An image of `size` bytes whose trailer names NX-256 4.2.4 build 20170101.
std::string ImageBytes(size_t size) {
    // The body is a fixed function of the index, so every run produces the same bytes and the same
    // checksum. The trailer fields sit at fixed offsets in a zeroed 74-byte block. The size must
    // be at least 74.
    std::string data(size - 74, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 24);
    std::string trailer(74, '\0');
    trailer.replace(0, 6, "zemnas");
    trailer.replace(10, 6, "NX-256");
    trailer.replace(26, 5, "4.2.4");
    trailer.replace(42, 8, "20170101");
    return data + trailer;
}


class FirmwareBatchTest : public ::testing::Test {
protected:
    // If the fleet does not start, the image is never written, and each test then fails in SetUp
    // on Ready().
    static void SetUpTestSuite() {
        if (!s_fleet.Start(Fleet(), 13))
            return;
        s_dir = std::make_unique<TempDir>("pxbatch");
        s_image = ImageBytes(2 * 1024 * 1024 + 123);
        s_imagePath = s_dir->Write("fw.img", s_image);
    }
    static void TearDownTestSuite() {
        s_fleet.Stop();
        s_dir.reset();
    }
    // Each test gets a fresh batch. It has a short pause before restarting and allows 20 s for a
    // server to come back.
    void SetUp() override {
        PX_SKIP_UNLESS_TESTNET();
        ASSERT_TRUE(s_fleet.Ready());
        m_batch = std::make_unique<FirmwareBatch>(s_fleet.engine.get());
        m_batch->limits.restartDelayMs = 200;
        m_batch->limits.restartWaitMs = 20000;
    }

    // The list of `group`, as the dialog fills it for its first server.
    std::vector<UpdateRow> Rows(int group, int count) {
        // The list is filled as the dialog fills it for the group's first server. Rows are then
        // kept when their MAC matches the first 14 characters of Mac(group, 0), which is
        // "00-1B-2C-01-03" for group 3.
        std::vector<UpdateRow> rows =
            FillUpdateList(*s_fleet.engine, Mac(group, 1), true, 0);
        std::vector<UpdateRow> mine;
        for (auto& r : rows) {
            if (r.mac.compare(0, 14, Mac(group, 0).substr(0, 14)) == 0)
                mine.push_back(r);
        }
        EXPECT_EQ(static_cast<int>(mine.size()), count);
        return mine;
    }

    // Credentials are set before the jobs are built. BuildJobs must return one job per server, and
    // the version and build passed match the image trailer.
    void StartGroup(int group, int count) {
        for (int i = 1; i <= count; ++i)
            s_fleet.engine->SetServerCredentials(Mac(group, i).c_str(), "admin", "admin");
        ASSERT_EQ(m_batch->BuildJobs(Rows(group, count), "4.2.4", "20170101", nullptr), count);
        ASSERT_TRUE(m_batch->StartUploads(s_imagePath, "4.2.4", "20170101"));
    }

    // Polls every 50 ms for up to 90 s. The slowest group writes for 1.5 s and then restarts.
    void WaitUntilDone() {
        ASSERT_TRUE(test::WaitFor([&] { return !m_batch->UploadsRunning(); }, 90000, 50));
    }

    json Runtime(const std::string& mac) { return s_fleet.peer->State(mac)["runtime"]; }
    // Counts the requests of that command the peer logged as received from the server. A reply
    // without a log counts as zero.
    size_t Received(int command, const std::string& mac) {
        auto r = s_fleet.peer->Control({{"op", "log"}, {"dir", "rx"}, {"cmd", command}, {"server", mac}});
        return r.contains("log") ? r["log"].size() : 0;
    }

    static test::SuiteFleet s_fleet;
    static std::unique_ptr<TempDir> s_dir;
    static std::string s_image, s_imagePath;
    std::unique_ptr<FirmwareBatch> m_batch;
};
// Static members of the fixture, shared by every test in the suite.
test::SuiteFleet FirmwareBatchTest::s_fleet;
std::unique_ptr<TempDir> FirmwareBatchTest::s_dir;
std::string FirmwareBatchTest::s_image, FirmwareBatchTest::s_imagePath;

TEST_F(FirmwareBatchTest, ThreeServersUpdatedAtOnceComeBackWithTheNewVersion) {
    StartGroup(kAllGood, 3);
    // All three take the image at the same time before any has finished.
    EXPECT_TRUE(test::WaitFor(
        [&] {
            int busy = 0;
            // A job counts as busy from the uploading state onward until it is done. Seeing all
            // three busy at once shows they run in parallel, and the 5 ms poll catches it before
            // the fastest one finishes.
            for (auto& s : m_batch->Snapshots()) busy += s.state >= kJobUploading && !s.done;
            return busy == 3;
        },
        20000, 5));
    WaitUntilDone();
    // Each server must have recorded exactly one upload, carrying the whole image with the same
    // SHA-256, and exactly one restart.
    const std::string sum = test::Sha256Hex(s_image);
    for (const auto& job : m_batch->Jobs()) {
        SCOPED_TRACE(job->macText);
        EXPECT_STREQ(JobStateText(Snapshot(*job)), "Finished.");
        EXPECT_EQ(job->result.load(), RC_OK);
        EXPECT_EQ(job->oldVersion, "4.2.3 (20160101)");
        EXPECT_EQ(job->newVersion, "4.2.4 (20170101)");
        json rt = Runtime(job->macText);
        ASSERT_EQ(rt["uploads"].size(), 1u);
        EXPECT_EQ(rt["uploads"][0]["received"], s_image.size());
        EXPECT_EQ(rt["uploads"][0]["checksum"], sum);
        EXPECT_EQ(rt["restarts"].size(), 1u);
    }
    EXPECT_EQ(SummaryText(CountJobs(m_batch->Snapshots())),
              "System update operation finished successfully.");
}

TEST_F(FirmwareBatchTest, OneServerFailingLeavesTheOthersUpdated) {
    StartGroup(kOneFails, 3);
    WaitUntilDone();
    std::vector<std::string> texts;
    for (const auto& job : m_batch->Jobs()) texts.push_back(JobStateText(Snapshot(*job)));
    // Jobs keep the order of the rows, so the middle entry is server 2, the one with fail_at.
    EXPECT_EQ(texts, (std::vector<std::string>{"Finished.", "Failed.", "Finished."}));
    // A server whose write failed is never restarted.
    EXPECT_TRUE(Runtime(Mac(kOneFails, 2))["restarts"].empty());
    EXPECT_EQ(SummaryText(CountJobs(m_batch->Snapshots())),
              "System update completed. 2 server(s) updated successfully, 1 server(s) failed to "
              "be updated.");
}

TEST_F(FirmwareBatchTest, AbortStopsEveryJobAndRestartsNothing) {
    StartGroup(kAbort, 3);
    // Cancel only once every job is updating and past 20 percent. That way the abort interrupts
    // writes in progress rather than connections.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (auto& s : m_batch->Snapshots())
                if (s.state != kJobUpdating || s.progress <= 20) return false;
            return true;
        },
        30000, 10));
    auto start = std::chrono::steady_clock::now();
    m_batch->CancelAll();  // returns once every worker has ended
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    std::printf("abort of 3 jobs took %lld ms\n", static_cast<long long>(ms));
    EXPECT_FALSE(m_batch->UploadsRunning());
    for (const auto& job : m_batch->Jobs()) {
        EXPECT_STREQ(JobStateText(Snapshot(*job)), "Cancelled.");
    }
    // Nothing is sent to these servers after the abort: no port closed, no restart.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Received(25, Mac(kAbort, i)), 0u);
        EXPECT_TRUE(Runtime(Mac(kAbort, i))["restarts"].empty());
    }
    // With all three cancelled, the summary counts the batch as entirely failed.
    EXPECT_EQ(SummaryOf(CountJobs(m_batch->Snapshots())), SummaryKind::AllFailed);
}

TEST_F(FirmwareBatchTest, AcknowledgementOneFinishesWithoutPolling) {
    StartGroup(kAckOne, 1);
    WaitUntilDone();
    const auto& job = *m_batch->Jobs().front();
    EXPECT_STREQ(JobStateText(Snapshot(job)), "Finished.");
    // An acknowledgement of "1" ends the job, so no request of this command is ever received. The
    // server is also never restarted.
    EXPECT_EQ(Received(34, Mac(kAckOne, 1)), 0u);
    EXPECT_TRUE(Runtime(Mac(kAckOne, 1))["restarts"].empty());
    EXPECT_TRUE(job.newVersion.empty());  // nothing restarted, nothing to verify
}

TEST_F(FirmwareBatchTest, ServerBackWithItsOldVersionFailed) {
    // A short verify wait lets the unchanged-version verdict arrive quickly. The version read
    // after the restart is still the old one, and it is stored as newVersion.
    m_batch->limits.verifyWaitMs = 3000;
    StartGroup(kOldVersion, 1);
    WaitUntilDone();
    const auto& job = *m_batch->Jobs().front();
    EXPECT_EQ(job.result.load(), kResultVersionUnchanged);
    EXPECT_STREQ(JobStateText(Snapshot(job)), "Failed.");
    EXPECT_EQ(job.newVersion, "4.2.3 (20160101)");
    EXPECT_EQ(Runtime(Mac(kOldVersion, 1))["restarts"].size(), 1u);
}

TEST_F(FirmwareBatchTest, CatalogueImageDownloadedOverTlsUnpackedAndSentToTheGroup) {
    TempDir certsDir("pxbatchtls"), root("pxbatchroot"), downloads("pxbatchdl");
    test::TestCertificates certs;
    ASSERT_TRUE(certs.Generate(certsDir.Path()));
    // The catalogue paths below point under /Storage, so the zip must be placed there.
    ASSERT_EQ(test::RunArgv({"mkdir", "-p", root.Path() + "/Storage"}), 0);
    std::string img = root.Write("fw.img", s_image);
    ASSERT_EQ(test::RunArgv({"python3", "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'fw.img')",
                             root.Path() + "/Storage/fw.zip", img}),
              0);
    test::NginxServer nginx;
    ASSERT_TRUE(nginx.Start(root.Path(), {{certs.goodCert, certs.goodKey}})) << nginx.Error();
    // Addresses use the port of the first TLS listener, which serves the certificate signed by the
    // CA given to the downloader.
    const std::string site = "https://127.0.0.1:" + std::to_string(nginx.Tls()[0].port);

    for (int i = 1; i <= 2; ++i)
        s_fleet.engine->SetServerCredentials(Mac(kAuto, i).c_str(), "admin", "admin");
    // Jobs are built with an empty version and build. These are unknown until the image has been
    // downloaded and read.
    ASSERT_EQ(m_batch->BuildJobs(Rows(kAuto, 2), "", "", nullptr), 2);
    m_batch->Downloader().trustFile = certs.caFile;
    m_batch->Downloader().tempDir = downloads.Path();
    // The addresses are tried in order: the first names no file.
    ASSERT_TRUE(m_batch->StartDownload({site + "/Storage/missing.zip", site + "/Storage/fw.zip"}));
    ASSERT_TRUE(test::WaitFor([&] { return !m_batch->DownloadRunning(); }, 30000, 20));
    std::string downloaded = m_batch->TakeDownloadedPath();
    // In a folder of its own under the download directory.
    ASSERT_EQ(test::Listing(downloads.Path()).size(), 1u);
    EXPECT_EQ(downloaded, downloads.Path() + "/" + test::Listing(downloads.Path())[0] + "/fw.zip");
    // After the download, every job stays in the downloading state at 100 percent until the
    // uploads start.
    for (auto& s : m_batch->Snapshots()) {
        EXPECT_EQ(s.state, kJobDownloading);
        EXPECT_EQ(s.progress, 100);
    }

    // Unpacking writes the image beside the zip, with ".zip" replaced by ".img".
    std::string image = UnpackImage(downloaded);
    ASSERT_EQ(image, downloaded.substr(0, downloaded.size() - 3) + "img");
    ASSERT_EQ(CheckImage(image, "NX-256"), kImageAccepted);
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(image, &info));
    // The jobs are rebuilt with the version and build read from the unpacked image, so each later
    // upload can be checked against them.
    ASSERT_EQ(m_batch->BuildJobs(Rows(kAuto, 2), info.version, info.build, nullptr), 2);
    ASSERT_TRUE(m_batch->StartUploads(image, info.version, info.build));
    WaitUntilDone();
    for (const auto& job : m_batch->Jobs()) {
        EXPECT_STREQ(JobStateText(Snapshot(*job)), "Finished.") << job->macText;
        // The checksum of the last upload matches the original bytes, which shows that zipping and
        // unpacking kept the image intact.
        EXPECT_EQ(Runtime(job->macText)["uploads"].back()["checksum"], test::Sha256Hex(s_image));
    }
    // Discarding removes the download's whole folder, leaving the download directory empty.
    m_batch->DiscardImage();
    EXPECT_TRUE(test::Listing(downloads.Path()).empty());
}

}  // namespace
}  // namespace px
