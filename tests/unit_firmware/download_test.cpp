// Download of catalogue images from nginx and from a misbehaving server.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_download.h"
#include "firmware/update_job.h"
#include "http_servers.h"
#include "listing.h"
#include "test_support.h"

namespace px {
namespace {

using test::HostileHttpServer;
using test::NginxServer;
using test::PatternBytes;
using test::TempDir;


using test::Listing;

class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_root = new TempDir("pxroot");
        s_certDir = new TempDir("pxcert");
        mkdir(s_root->File("Storage").c_str(), 0700);
        mkdir(s_root->File("Storage/NX-256").c_str(), 0700);
        s_root->Write("Storage/NX-256/fw_4.2.3.img", PatternBytes(kSize));
        mkdir(s_root->File("src").c_str(), 0700);
        s_root->Write("src/fw.img", "the archive's image");
        test::RunArgv({"zip", "-j", "-q", s_root->File("Storage/NX-256/fw.zip"),
                       s_root->File("src/fw.img")});
        s_certs = new test::TestCertificates();
        if (!s_certs->Generate(s_certDir->Path())) {
            s_error = "openssl could not make the test certificates";
            return;
        }
        s_nginx = new NginxServer();
        if (!s_nginx->Start(s_root->Path(), {{s_certs->goodCert, s_certs->goodKey},
                                             {s_certs->selfCert, s_certs->selfKey}})) {
            s_error = s_nginx->Error();
            return;
        }
        s_hostile = new HostileHttpServer();
        if (!s_hostile->Start())
            s_error = "tools/hostile_http.py did not start";
    }
    static void TearDownTestSuite() {
        delete s_hostile;
        delete s_nginx;
        delete s_certs;
        delete s_certDir;
        delete s_root;
    }
    void SetUp() override {
        ASSERT_TRUE(s_error.empty()) << s_error;
        m_tmp = std::make_unique<TempDir>("pxdl");
        m_dl.tempDir = m_tmp->Path();
        m_dl.trustFile = s_certs->caFile;
        m_dl.allowPlainHttp = true;  // the local test servers speak plain http
        m_job.SetMac("00-1B-2C-00-00-01");
        m_doneJob.done = 1;
        m_doneJob.progress = 55;
        m_dl.jobs = {&m_job, &m_doneJob};
    }
    static std::string NginxUrl(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(s_nginx->Port()) + path;
    }
    // Nothing in the temp dir but `keep`.
    void ExpectNoLeftovers(const std::vector<std::string>& keep = {}) {
        for (const auto& n : Listing(m_tmp->Path())) {
            EXPECT_NE(std::find(keep.begin(), keep.end(), n), keep.end()) << "left behind: " << n;
        }
    }
    // The folder a download landed in: a new one of its own in the temp dir,
    // that nobody else may enter.
    void ExpectPrivateFolder(const std::string& file) {
        std::string folder = file.substr(0, file.rfind('/'));
        EXPECT_EQ(folder.substr(0, folder.rfind('/')), m_tmp->Path()) << file;
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }

    static constexpr size_t kSize = 1000000;
    static TempDir *s_root, *s_certDir;
    static test::TestCertificates* s_certs;
    static NginxServer* s_nginx;
    static HostileHttpServer* s_hostile;
    static std::string s_error;
    std::unique_ptr<TempDir> m_tmp;
    FirmwareDownloader m_dl;
    UpdateJob m_job, m_doneJob;
};
TempDir* DownloadTest::s_root = nullptr;
TempDir* DownloadTest::s_certDir = nullptr;
test::TestCertificates* DownloadTest::s_certs = nullptr;
NginxServer* DownloadTest::s_nginx = nullptr;
HostileHttpServer* DownloadTest::s_hostile = nullptr;
std::string DownloadTest::s_error;

TEST_F(DownloadTest, FetchesIntoAPrivateFolderUnderTheAddressName) {
    int blocks = 0;
    int64_t lastReceived = 0;
    m_dl.onBlock = [&](int64_t received, int64_t length) {
        ++blocks;
        EXPECT_EQ(length, static_cast<int64_t>(kSize));
        EXPECT_GT(received, lastReceived);
        EXPECT_LE(received - lastReceived, 2048);  // written in blocks of at most 2048 bytes
        lastReceived = received;
    };
    // The first address fails (404), the second is fetched; the third is never tried.
    m_dl.addresses = {NginxUrl("/Storage/NX-256/missing.img"),
                      NginxUrl("/Storage/NX-256/fw_4.2.3.img"), "http://10.255.255.1/Storage/x"};
    m_dl.Run();
    std::string path = m_dl.DownloadedPath();
    ASSERT_NE(path.rfind('/'), std::string::npos) << path;
    ASSERT_EQ(path.substr(path.rfind('/')), "/fw_4.2.3.img");
    ExpectPrivateFolder(path);
    EXPECT_EQ(test::ReadFile(path), PatternBytes(kSize));
    EXPECT_GE(blocks, static_cast<int>(kSize / 2048));
    EXPECT_EQ(m_job.state.load(), kJobDownloading);
    EXPECT_EQ(m_job.progress.load(), 100);
    EXPECT_EQ(m_doneJob.progress.load(), 55);  // finished jobs are left alone
    EXPECT_EQ(Listing(m_tmp->Path()).size(), 1u);  // the failed address left nothing

    // Whoever takes the folder removes it, with the file, when done.
    std::unique_ptr<PrivateFolder> folder = m_dl.TakeFolder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(m_dl.DownloadedPath().empty());
    folder.reset();
    ExpectNoLeftovers();
}

// Names taken before in the shared temporary folder (by another local user,
// say) are neither installed nor in the way: the download and its unpacking
// happen in a folder of their own.
TEST_F(DownloadTest, NamesPlantedInTheTemporaryFolderAreNeverUsed) {
    std::string victim = m_tmp->Write("victim", "someone's file");
    m_tmp->Write("fw.img", "planted image");
    ASSERT_EQ(symlink(victim.c_str(), m_tmp->File("fw.zip").c_str()), 0);
    ASSERT_EQ(mkdir(m_tmp->File("fw_4.2.3.img").c_str(), 0755), 0);
    const std::vector<std::string> planted = {"victim", "fw.img", "fw.zip", "fw_4.2.3.img"};

    ASSERT_EQ(m_dl.DownloadOne(NginxUrl("/Storage/NX-256/fw.zip")), DownloadOutcome::Downloaded)
        << m_dl.LastError();
    std::string image = UnpackImage(m_dl.DownloadedPath());
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(test::ReadFile(image), "the archive's image");
    ExpectPrivateFolder(image);
    EXPECT_EQ(test::ReadFile(m_tmp->File("fw.img")), "planted image");
    EXPECT_EQ(test::ReadFile(victim), "someone's file");

    // A plain image download whose name is taken.
    ASSERT_EQ(m_dl.DownloadOne(NginxUrl("/Storage/NX-256/fw_4.2.3.img")),
              DownloadOutcome::Downloaded)
        << m_dl.LastError();
    EXPECT_EQ(test::ReadFile(m_dl.DownloadedPath()), PatternBytes(kSize));
    ExpectPrivateFolder(m_dl.DownloadedPath());
    m_dl.TakeFolder();
    ExpectNoLeftovers(planted);
}

// A Content-Length over the cap is refused before a byte of the body is stored.
TEST_F(DownloadTest, ContentLengthOverTheCapIsRefused) {
    struct {
        const char* what;
        int64_t cap;
    } cases[] = {
        {"huge/3221225472", kDefaultMaxImageBytes},  // 3 GiB against the default 2 GiB
        {"ok/5000", 4999},
    };
    m_dl.bodyTimeoutMs = 1500;
    // Outlives the loop: the downloader keeps the callback for the last download.
    int blocks = 0;
    m_dl.onBlock = [&](int64_t, int64_t) { ++blocks; };
    for (const auto& c : cases) {
        m_dl.maxBytes = c.cap;
        blocks = 0;
        EXPECT_EQ(m_dl.DownloadOne(s_hostile->Url(c.what)), DownloadOutcome::Failed) << c.what;
        EXPECT_EQ(blocks, 0) << c.what;
        EXPECT_EQ(m_dl.LastError(), "The firmware image is larger than the settings allow.");
        EXPECT_TRUE(m_dl.DownloadedPath().empty());
        ExpectNoLeftovers();
    }
    m_dl.maxBytes = 5000;
    EXPECT_EQ(m_dl.DownloadOne(s_hostile->Url("ok/5000")), DownloadOutcome::Downloaded);
    EXPECT_GT(blocks, 0);
}

TEST_F(DownloadTest, HttpsNeedsAVerifiedCertificate) {
    std::string good = "https://localhost:" + std::to_string(s_nginx->Tls()[0].port) +
                       "/Storage/NX-256/fw_4.2.3.img";
    std::string self = "HTTPS://localhost:" + std::to_string(s_nginx->Tls()[1].port) +
                       "/Storage/NX-256/fw_4.2.3.img";
    EXPECT_EQ(m_dl.DownloadOne(self), DownloadOutcome::Failed);
    EXPECT_NE(m_dl.LastError().find("TLS"), std::string::npos) << m_dl.LastError();
    ExpectNoLeftovers();
    EXPECT_EQ(m_dl.DownloadOne(good), DownloadOutcome::Downloaded) << m_dl.LastError();
    EXPECT_EQ(test::ReadFile(m_dl.DownloadedPath()), PatternBytes(kSize));
}

TEST_F(DownloadTest, AddressRules) {
    struct {
        std::string address;
        DownloadOutcome outcome;
    } cases[] = {
        {"", DownloadOutcome::Failed},
        {"ftp://fw.example.net/Storage/x.img", DownloadOutcome::NoFile},
        {"FTP://fw.example.net/Storage/x.img", DownloadOutcome::NoFile},
        {"gopher://fw.example.net/Storage/x.img", DownloadOutcome::Failed},
        {"fw.example.net/Storage/x.img", DownloadOutcome::Failed},
        // No "/Storage/": refused instead of asking for some other file.
        {NginxUrl("/NX-256/fw_4.2.3.img"), DownloadOutcome::Failed},
        // Nothing that names a file, or leaves the temporary directory.
        {NginxUrl("/Storage/NX-256/.."), DownloadOutcome::Failed},
        {NginxUrl("/Storage/"), DownloadOutcome::Failed},
        // Text that would change the request.
        {NginxUrl("/Storage/a.img HTTP/1.1\r\nX: y"), DownloadOutcome::Failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_dl.DownloadOne(c.address), c.outcome) << c.address;
        EXPECT_TRUE(m_dl.DownloadedPath().empty()) << c.address;
    }
    ExpectNoLeftovers();

    // FTP ends the run without a file; later addresses are not tried.
    m_dl.addresses = {"ftp://h/Storage/a.img", NginxUrl("/Storage/NX-256/fw_4.2.3.img")};
    m_dl.Run();
    EXPECT_TRUE(m_dl.DownloadedPath().empty());
    ExpectNoLeftovers();
}

TEST_F(DownloadTest, MisbehavingServersFailWithoutAFile) {
    m_dl.bodyTimeoutMs = 1500;
    m_dl.lineTimeoutMs = 1500;
    for (const char* what :
         {"nolength/5000", "lying/5000", "midclose/50000", "stall/5000", "stallhead", "notfound",
          "nostatus/100", "http10/100", "zerolength", "longheader/100"}) {
        EXPECT_EQ(m_dl.DownloadOne(s_hostile->Url(what)), DownloadOutcome::Failed) << what;
        EXPECT_TRUE(m_dl.DownloadedPath().empty()) << what;
        ExpectNoLeftovers();
    }
    EXPECT_EQ(m_dl.DownloadOne(s_hostile->Url("ok/5000")), DownloadOutcome::Downloaded);
    EXPECT_EQ(test::ReadFile(m_dl.DownloadedPath()), PatternBytes(5000));
}

// Every way a transfer can break ends as a failure that says why, with
// nothing of the download left in the temporary folder and no thread left.
TEST_F(DownloadTest, TransferFaultsFailWithTheirReason) {
    m_dl.connectTimeoutMs = 1000;
    m_dl.tlsConnectTimeoutMs = 1500;
    m_dl.lineTimeoutMs = 1500;
    m_dl.bodyTimeoutMs = 1500;
    const std::string image = "/Storage/NX-256/fw_4.2.3.img";
    const std::string local = "127.0.0.1:";
    struct {
        const char* fault;
        std::string address;
        const char* reason;  // part of LastError
    } rows[] = {
        {"refused connection", "http://" + local + std::to_string(test::FreeLoopbackPort()) + image,
         "cannot connect"},
        {"no byte at all", s_hostile->Url("stallhead"), "no status line"},
        {"stall mid-body", s_hostile->Url("stall/5000"), "body incomplete"},
        {"reset mid-body", s_hostile->Url("midclose/50000"), "body incomplete"},
        {"length longer than the body", s_hostile->Url("lying/5000"), "body incomplete"},
        {"length shorter than the body", s_hostile->Url("overlong/5000"), "Content-Length"},
        {"TLS to a plain port", "https://localhost:" + std::to_string(s_nginx->Port()) + image,
         "TLS"},
        {"untrusted certificate",
         "https://localhost:" + std::to_string(s_nginx->Tls()[1].port) + image, "TLS"},
    };
    const int threads = test::QuietThreadCount();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        m_dl.stop = 0;
        EXPECT_EQ(m_dl.DownloadOne(row.address), DownloadOutcome::Failed);
        EXPECT_NE(m_dl.LastError().find(row.reason), std::string::npos) << m_dl.LastError();
        EXPECT_TRUE(m_dl.DownloadedPath().empty());
        EXPECT_EQ(m_dl.TakeFolder(), nullptr);
        ExpectNoLeftovers();
        EXPECT_EQ(test::SettledThreadCount(threads), threads);
    }
}

TEST_F(DownloadTest, StopFlagEndsAStalledDownload) {
    m_dl.addresses = {s_hostile->Url("stall/5000"), NginxUrl("/Storage/NX-256/fw_4.2.3.img")};
    std::thread runner([&] { m_dl.Run(); });
    ASSERT_TRUE(test::WaitFor([&] { return m_job.state.load() == kJobDownloading; }, 5000));
    m_dl.stop = 1;
    runner.join();
    EXPECT_TRUE(m_dl.DownloadedPath().empty());  // and the second address was not tried
    ExpectNoLeftovers();
}

}  // namespace
}  // namespace px
