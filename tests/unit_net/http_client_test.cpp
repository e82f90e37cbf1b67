// The HTTP client against nginx, against a misbehaving server, and over TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "http_servers.h"
#include "net/http_tran.h"
#include "net/release_catalogue.h"
#include "net/update_servers.h"
#include "test_support.h"

namespace px {
namespace {

using test::HostileHttpServer;
using test::NginxServer;
using test::PatternBytes;
using test::TempDir;
// The status table shows that ParseStatusCode wants "HTTP/1." at the very start of the line,
// followed by a three-digit code. A 1.0 reply counts only when allow10 is set. Every other shape
// gives 0: "ICY", a version that appears later in a header line, a code cut to one digit, or an
// empty line.
TEST(ResponseText, StatusBodyAndLength) {
    struct {
        const char* text;
        bool allow10;
        int code;
    } status[] = {
        {"HTTP/1.1 200 OK\r\n", false, 200}, {"HTTP/1.1 404 Not Found\r\n", true, 404},
        {"HTTP/1.0 200 OK\r\n", false, 0},   {"HTTP/1.0 200 OK\r\n", true, 200},
        {"ICY 200 OK\r\n", true, 0},         {"X-Note: HTTP/1.1 200\r\n", true, 0},
        {"HTTP/1.1 2\r\n", false, 0},        {"", false, 0},
    };
    for (const auto& c : status) {
        // Streaming the row's text names the failing case, because the loop alone hides which row
        // broke.
        EXPECT_EQ(ParseStatusCode(c.text, c.allow10), c.code) << c.text;
    }

    std::string body;
    int code = 0;
    // GetBody succeeds only for status 200 whose header block ends in CRLF CRLF or in the reversed
    // LF CR LF CR. The body is whatever follows the blank line.
    EXPECT_TRUE(GetBody("HTTP/1.1 200 OK\r\nA: b\r\n\r\nhello", &code, &body));
    EXPECT_EQ(body, "hello");
    EXPECT_TRUE(GetBody("HTTP/1.1 200 OK\n\rA: b\n\r\n\rlf-cr", &code, &body));
    EXPECT_EQ(body, "lf-cr");
    // The body is seeded so that the 404 case can prove a failed GetBody still writes the code but
    // leaves the body alone.
    body = "untouched";
    EXPECT_FALSE(GetBody("HTTP/1.1 404 Not Found\r\n\r\nmissing", &code, &body));
    EXPECT_EQ(code, 404);
    EXPECT_EQ(body, "untouched");
    // Bare LF LF is not accepted as a header end, and neither is a reply with no blank line at
    // all.
    EXPECT_FALSE(GetBody("HTTP/1.1 200 OK\nA: b\n\nbare-lf", &code, &body));
    EXPECT_FALSE(GetBody("HTTP/1.1 200 OK\r\nno blank line", &code, &body));

    // The header name matches without regard to case, and the space after the colon is optional.
    // Values go beyond 32 bits: 5368709120 is larger than 2^32.
    EXPECT_EQ(GetContentLength("Server: x\r\nContent-Length: 1234\r\n"), 1234);
    EXPECT_EQ(GetContentLength("content-length:99\r\n"), 99);
    EXPECT_EQ(GetContentLength("Content-Length: 5368709120\r\n"), 5368709120LL);
    EXPECT_EQ(GetContentLength("Server: x\r\nContent-Type: a\r\n"), -1);
    // A longer name that merely contains "Content-Length" does not match. A value too large for 64
    // bits gives -1, as a missing header does. With duplicate headers, the last one wins.
    EXPECT_EQ(GetContentLength("X-Content-Length: 5\r\n"), -1);
    EXPECT_EQ(GetContentLength("Content-Length: 99999999999999999999999\r\n"), -1);
    EXPECT_EQ(GetContentLength("Content-Length: 1\r\nContent-Length: 2\r\n"), 2);
}

// The scheme matches without regard to case, and plain http defaults to port 80. An explicit port
// stays in hostHeader, and an empty path becomes "/".
TEST(UpdateServerAddresses, SplitAndSettings) {
    HttpAddress a;
    ASSERT_TRUE(SplitHttpAddress("HTTP://fw.example.net/Storage/x.img", &a));
    EXPECT_FALSE(a.tls);
    EXPECT_EQ(a.host, "fw.example.net");
    EXPECT_EQ(a.port, 80);
    EXPECT_EQ(a.path, "/Storage/x.img");
    ASSERT_TRUE(SplitHttpAddress("https://127.0.0.1:8443", &a));
    EXPECT_TRUE(a.tls);
    EXPECT_EQ(a.port, 8443);
    EXPECT_EQ(a.hostHeader, "127.0.0.1:8443");
    EXPECT_EQ(a.path, "/");
    // Refused inputs: other schemes, a missing scheme, an empty host, port 0, a port above 65535,
    // a non-digit port, user info, and a space or CR/LF in the path (which could add a header to
    // the request).
    for (const char* bad :
         {"ftp://h/x", "h/x", "http:///x", "http://h:0/x", "http://h:70000/x", "http://h:8a/x",
          "http://user@h/x", "http://h/a b", "http://h/a\r\nX-Injected: 1"}) {
        EXPECT_FALSE(SplitHttpAddress(bad, &a)) << bad;
    }

    TempDir dir;
    // A missing settings file yields both built-in servers and no trust file.
    UpdateServers defaults = ReadUpdateServers(dir.File("missing.ini"));
    EXPECT_EQ(defaults.primary, kDefaultUpdateServer);
    EXPECT_EQ(defaults.secondary, kDefaultRegionalUpdateServer);
    EXPECT_TRUE(defaults.trustFile.empty());
    std::string ini = dir.Write("Pelnix.ini",
                                "[Info]\nVersion=1.1.1.091\nUpdate Server=http://127.0.0.1:8080\n"
                                "Regional Update Server=\nTrusted Certificates=/etc/test-ca.pem\n");
    UpdateServers s = ReadUpdateServers(ini);
    EXPECT_EQ(s.primary, "http://127.0.0.1:8080");
    EXPECT_EQ(s.secondary, kDefaultRegionalUpdateServer);  // empty keeps the default
    EXPECT_EQ(s.trustFile, "/etc/test-ca.pem");
    EXPECT_EQ(ServerUrl(s.primary, kFirmwareCataloguePath),
              "http://127.0.0.1:8080/FirmwareRelease.xml");
    EXPECT_EQ(ServerUrl("update.example.org/", kSoftwareCataloguePath),
              "https://update.example.org/SoftwareRelease.xml");
}

// ---------------------------------------------------------------------------
// Against nginx

class NginxTest : public ::testing::Test {
protected:
    // One nginx serves a temporary root for the whole suite. A start failure is stored rather than
    // asserted, so that SetUp (below) fails every test with the reason. The 300000-byte file needs
    // many 2048-byte blocks.
    static void SetUpTestSuite() {
        s_root = new TempDir("pxroot");
        s_root->Write("file.bin", PatternBytes(300000));
        s_root->Write("FirmwareRelease.xml",
                      "<docRoot><storage><model><modelName>NX-256</modelName></model></storage>"
                      "</docRoot>");
        s_root->Write("SoftwareRelease.xml", "<docRoot/>");
        s_nginx = new NginxServer();
        if (!s_nginx->Start(s_root->Path())) {
            s_error = s_nginx->Error();
        }
    }
    // The server is deleted before the folder it serves.
    static void TearDownTestSuite() {
        delete s_nginx;
        delete s_root;
    }
    void SetUp() override { ASSERT_TRUE(s_error.empty()) << s_error; }

    static TempDir* s_root;
    static NginxServer* s_nginx;
    static std::string s_error;
};
TempDir* NginxTest::s_root = nullptr;
NginxServer* NginxTest::s_nginx = nullptr;
std::string NginxTest::s_error;

// The whole exchange as the download makes it: status line, header lines,
// Content-Length, body in blocks; then ReceiveAll on a closing connection.
TEST_F(NginxTest, BothClientsFetchAFile) {
    // Both the plain client and the OpenSSL client run through the base pointer, so both must
    // behave alike.
    for (int variant = 0; variant < 2; ++variant) {
        std::unique_ptr<VumoHttpTran> http;
        if (variant == 0) {
            http = std::make_unique<VumoHttpTran>();
        } else {
            http = std::make_unique<VumoHttpTranByOpenSSL>();
        }
        SCOPED_TRACE(variant);
        ASSERT_TRUE(http->Create());
        // Each call takes a time budget in milliseconds and writes back what is left. That is why
        // Connect leaves t in (0, 3000], and why t is reset before each later call.
        int t = 3000;
        ASSERT_TRUE(http->Connect("127.0.0.1", s_nginx->Port(), &t));
        EXPECT_GT(t, 0);
        EXPECT_LE(t, 3000);
        std::string req = "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        t = 3000;
        ASSERT_TRUE(http->Send(req.data(), req.size(), &t));
        char line[640];
        int size = sizeof line, err = 0;
        t = 3000;
        // ReceiveLine writes the line's length into size. Matching strlen shows the line is
        // NUL-terminated and that size excludes the terminator.
        ASSERT_TRUE(http->ReceiveLine(line, &size, &t, &err));
        EXPECT_EQ(ParseStatusCode(line, false), 200);
        EXPECT_EQ(size, static_cast<int>(strlen(line)));
        int64_t length = -1;
        for (;;) {
            t = 3000;
            // Header lines keep their CRLF, so the bare "\r\n" line marks the end of the header
            // block.
            int n = http->ReadLine(line, sizeof line, &t, &err);
            ASSERT_GT(n, 0);
            if (strcmp(line, "\r\n") == 0)
                break;
            // GetContentLength returns -1 for every other header line, so only the matching line
            // sets length.
            if (GetContentLength(line) > 0)
                length = GetContentLength(line);
        }
        ASSERT_EQ(length, 300000);
        std::string body;
        char block[2048];
        while (static_cast<int64_t>(body.size()) < length) {
            t = 3000;
            // The read size is the smaller of the block and the remainder. For 300000 bytes that
            // is 146 full blocks of 2048 (299008 bytes), then a last read of 992.
            int want = static_cast<int>(std::min<int64_t>(sizeof block, length - body.size()));
            int n = http->Receive(block, want, &t);
            // Receive is expected to return the full count asked for, not a partial read, while
            // the peer keeps sending.
            ASSERT_EQ(n, want);
            body.append(block, n);
        }
        EXPECT_EQ(body, PatternBytes(300000));

        // A second request on the same connection, read to the end.
        req = "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        t = 3000;
        ASSERT_TRUE(http->Send(req.data(), req.size(), &t));
        std::string all;
        t = 5000;
        ASSERT_TRUE(http->ReceiveAll(&all, &t));
        // GetBody accepts a null code pointer. The file is checked as the last 300000 bytes of the
        // whole reply.
        ASSERT_TRUE(GetBody(all.c_str(), nullptr, &body));
        EXPECT_EQ(all.substr(all.size() - 300000), PatternBytes(300000));
        EXPECT_TRUE(http->Close());
        // A normal close leaves no error recorded.
        EXPECT_EQ(http->GetLastError(), 0);
        // Nothing works on a closed client.
        t = 100;
        // After Close, Send fails and Receive returns 0 rather than blocking for the 100 ms.
        EXPECT_FALSE(http->Send(req.data(), req.size(), &t));
        EXPECT_EQ(http->Receive(block, 10, &t), 0);
    }
}

TEST_F(NginxTest, FetchUrlFollowsStatusAndLimit) {
    std::string url = "http://127.0.0.1:" + std::to_string(s_nginx->Port());
    FetchOptions o;
    std::string body, error;
    int status = 0;
    // FetchUrl reports the status separately from success. A 404 fails with status 404 and an
    // empty body.
    EXPECT_TRUE(FetchUrl(url + "/file.bin", o, &body, &status, &error)) << error;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body.size(), 300000u);
    EXPECT_FALSE(FetchUrl(url + "/missing.xml", o, &body, &status, &error));
    EXPECT_EQ(status, 404);
    EXPECT_TRUE(body.empty());
    o.maxBytes = 1000;  // a document larger than allowed is refused, not truncated
    EXPECT_FALSE(FetchUrl(url + "/file.bin", o, &body, &status, &error));
    EXPECT_TRUE(body.empty());
}

// The unused loopback port refuses connections. The firmware catalogue is global state, so it is
// cleared before each scenario.
TEST_F(NginxTest, CatalogueFetchesReportWhichServerFailed) {
    std::string here = "http://127.0.0.1:" + std::to_string(s_nginx->Port());
    std::string nobody = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
    UpdateServers servers;
    FetchOptions o;
    o.timeoutMs = 3000;

    GetFirmwareCatalogue().Clear();
    servers.primary = nobody;
    servers.secondary = here;
    // When the primary fails, nothing is loaded, even though the secondary is reachable.
    EXPECT_EQ(FetchFirmwareCatalogues(servers, o), CatalogueFetch::PrimaryFailed);
    EXPECT_TRUE(GetFirmwareCatalogue().Models().empty());

    // The secondary document is missing: a failure, with the primary's models kept.
    servers.primary = here;
    EXPECT_EQ(FetchFirmwareCatalogues(servers, o), CatalogueFetch::SecondaryFailed);
    ASSERT_EQ(GetFirmwareCatalogue().Models().size(), 1u);
    // Source 0 marks a model as taken from the primary.
    EXPECT_EQ(GetFirmwareCatalogue().Models()[0].source, 0);
    GetFirmwareCatalogue().Clear();

    ClearSoftwareCatalogue();
    EXPECT_TRUE(FetchSoftwareCatalogue(servers, o));
    EXPECT_TRUE(GetSoftwareCatalogue().IsLoaded());
    // The software catalogue fails when the primary is unreachable, even with a working secondary.
    // It is cleared afterwards because later tests share it.
    servers.primary = nobody;
    EXPECT_FALSE(FetchSoftwareCatalogue(servers, o));
    ClearSoftwareCatalogue();
}

// ---------------------------------------------------------------------------
// Against the misbehaving server

class HostileTest : public ::testing::Test {
protected:
    // The misbehaving server is started once for the suite, and its result is asserted in each
    // test's SetUp.
    static void SetUpTestSuite() {
        s_server = new HostileHttpServer();
        s_ok = s_server->Start();
    }
    static void TearDownTestSuite() { delete s_server; }
    void SetUp() override { ASSERT_TRUE(s_ok) << "tools/hostile_http.py did not start"; }

    // Connects, asks for /Storage/<what> and reads the header block.
    void Open(VumoHttpTran* http, const std::string& what, std::string* status = nullptr) {
        // One budget serves both Connect and Send, so Send gets whatever Connect left over.
        int t = 3000;
        ASSERT_TRUE(http->Connect("127.0.0.1", s_server->Port(), &t));
        std::string req = "GET /Storage/" + what + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_TRUE(http->Send(req.data(), req.size(), &t));
        char line[640];
        int err = 0;
        bool first = true;
        for (;;) {
            t = 3000;
            // An ASSERT in this helper only returns from the helper. The calling test then goes on
            // with a half-opened client.
            ASSERT_GT(http->ReadLine(line, sizeof line, &t, &err), 0);
            if (first && status)
                *status = line;
            first = false;
            if (strcmp(line, "\r\n") == 0)
                break;
        }
    }

    static HostileHttpServer* s_server;
    static bool s_ok;
};
HostileHttpServer* HostileTest::s_server = nullptr;
bool HostileTest::s_ok = false;

TEST_F(HostileTest, StalledPeerUsesUpTheTimeoutAndWritesItBack) {
    VumoHttpTranByOpenSSL http;
    // "stall/1000" announces a body, sends 1000 bytes of it, then goes silent.
    Open(&http, "stall/1000");
    std::vector<char> buf(4000);
    int t = 1500;
    // Receive returns the partial count rather than failing, spends the whole budget (t becomes
    // 0), and records ETIMEDOUT.
    EXPECT_EQ(http.Receive(buf.data(), 4000, &t), 1000);  // what came, then the time ran out
    EXPECT_EQ(t, 0);
    EXPECT_EQ(http.GetLastError(), ETIMEDOUT);

    // A line that never ends fails the same way.
    VumoHttpTran plain;
    int tc = 3000;
    ASSERT_TRUE(plain.Connect("127.0.0.1", s_server->Port(), &tc));
    // "stallhead" never sends a complete line, so ReceiveLine runs out of time and reports
    // ETIMEDOUT through err.
    std::string req = "GET /Storage/stallhead HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(plain.Send(req.data(), req.size(), &tc));
    char line[64];
    int size = sizeof line, err = 0;
    t = 1200;
    EXPECT_FALSE(plain.ReceiveLine(line, &size, &t, &err));
    EXPECT_EQ(t, 0);
    EXPECT_EQ(err, ETIMEDOUT);
}

TEST_F(HostileTest, CancelEndsAStalledReceive) {
    for (int variant = 0; variant < 2; ++variant) {
        std::unique_ptr<VumoHttpTran> http;
        if (variant == 0) {
            http = std::make_unique<VumoHttpTran>();
        } else {
            http = std::make_unique<VumoHttpTranByOpenSSL>();
        }
        std::atomic<int> cancel{0};
        // The client keeps a pointer to the flag, so the flag must outlive it. It is still 0 while
        // Open runs, so the connection is made normally.
        http->SetCancelFlag(&cancel);
        Open(http.get(), "stall/100");
        std::vector<char> buf(1000);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel = 1;
        });
        int t = 30000;
        // Setting the flag from another thread after 300 ms ends the 30-second wait. Receive
        // returns 0 and keeps nothing it may have read.
        EXPECT_EQ(http->Receive(buf.data(), 1000, &t), 0);  // cancelled: nothing handed back
        // Joining before the checks ensures the flag write has happened before it is read.
        canceller.join();
        EXPECT_EQ(cancel.load(), 1) << "variant " << variant;
        EXPECT_GT(t, 25000);  // ended by the cancel, not the time: the unused time is written back
        // Every later step refuses at once while the flag stays set.
        t = 5000;
        EXPECT_FALSE(http->Send("x", 1, &t));
        EXPECT_EQ(t, 5000);
    }
}

TEST_F(HostileTest, ShortBodiesEndTheReceive) {
    // Closed mid-body (reset), and a peer that sends less than it announced
    // and closes: the receive hands back what arrived without waiting.
    for (const char* what : {"midclose/5000", "lying/5000"}) {
        VumoHttpTranByOpenSSL http;
        Open(&http, what);
        std::vector<char> buf(20000);
        int t = 20000;
        int n = http.Receive(buf.data(), 20000, &t);
        // No more than the 5000 announced bytes come back. A remaining t above 15000 of 20000
        // shows the receive ended when the peer closed, not on the timer.
        EXPECT_LE(n, 5000) << what;
        EXPECT_GT(t, 15000) << what;
        // Once the peer has gone, a further Receive returns 0 at once.
        EXPECT_EQ(http.Receive(buf.data(), 100, &t), 0) << what;
    }
    // No Content-Length: the body ends when the peer closes.
    VumoHttpTran http;
    std::string status;
    Open(&http, "nolength/7000", &status);
    EXPECT_EQ(ParseStatusCode(status.c_str(), false), 200);
    std::string all;
    int t = 5000;
    // ReceiveAll starts after the header block that Open consumed, so it collects only the body,
    // up to the close.
    ASSERT_TRUE(http.ReceiveAll(&all, &t));
    EXPECT_EQ(all, PatternBytes(7000));
    // A limit on ReceiveAll fails an oversized answer and keeps nothing.
    VumoHttpTran big;
    Open(&big, "nolength/100000");
    t = 5000;
    // The third argument caps the size. Going over makes ReceiveAll fail and empty the string,
    // which still held the 7000 bytes from the previous step.
    EXPECT_FALSE(big.ReceiveAll(&all, &t, 50000));
    EXPECT_TRUE(all.empty());
}

TEST_F(HostileTest, FetchUrlRefusesBadStatusLines) {
    FetchOptions o;
    o.timeoutMs = 3000;
    std::string body;
    // Status starts at -1, so the 0 read back proves FetchUrl writes 0 when no status line can be
    // parsed.
    int status = -1;
    EXPECT_FALSE(FetchUrl(s_server->Url("nostatus/100"), o, &body, &status));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(FetchUrl(s_server->Url("notfound"), o, &body, &status));
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(FetchUrl(s_server->Url("lying/1000"), o, &body, &status));
    EXPECT_TRUE(body.empty());
    // FetchUrl accepts an HTTP/1.0 reply, even though ParseStatusCode with allow10 false rejects
    // one.
    EXPECT_TRUE(FetchUrl(s_server->Url("http10/100"), o, &body, &status));
    EXPECT_EQ(body, PatternBytes(100));
}

// The catalogue fetch under every way a transfer can break: it fails, says
// why and hands back no body; the stall ends with the time-out.
TEST_F(HostileTest, CatalogueFetchFaultsFailWithTheirReason) {
    FetchOptions o;
    // The 1500 ms budget limits how long the stall rows can take.
    o.timeoutMs = 1500;
    const std::string local = "http://127.0.0.1:";
    struct {
        const char* fault;
        std::string url;
        const char* reason;
    } rows[] = {
        {"refused connection", local + std::to_string(test::FreeLoopbackPort()) + "/FirmwareRelease.xml",
         "cannot connect"},
        {"no byte at all", s_server->Url("stallhead"), "no status line"},
        {"stall mid-body", s_server->Url("stall/5000"), "cut short"},
        {"reset mid-body", s_server->Url("midclose/50000"), "cut short"},
        {"length longer than the body", s_server->Url("lying/5000"), "cut short"},
        {"length shorter than the body", s_server->Url("overlong/5000"), "Content-Length"},
        {"TLS to a plain port",
         "https://localhost:" + std::to_string(s_server->Port()) + "/FirmwareRelease.xml", ""},
    };
    // The thread count taken before the loop is compared after each fetch, so a failed transfer
    // must not leave a thread running.
    const int threads = test::QuietThreadCount();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        // The body starts as "stale" so that emptiness proves every failure clears it.
        std::string body = "stale", error;
        EXPECT_FALSE(FetchUrl(row.url, o, &body, nullptr, &error));
        EXPECT_TRUE(body.empty());
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        EXPECT_EQ(test::SettledThreadCount(threads), threads);
    }
}

// ---------------------------------------------------------------------------
// TLS

class TlsTest : public ::testing::Test {
protected:
    // Test certificates are generated into one folder, and nginx serves a second. The three TLS
    // sites are indexed in the order passed to Start: 0 is valid for the host, 1 is for another
    // host name, and 2 is self-signed.
    static void SetUpTestSuite() {
        s_dir = new TempDir("pxtls");
        s_root = new TempDir("pxtlsroot");
        s_root->Write("doc.xml", "<docRoot/>");
        s_certs = new test::TestCertificates();
        if (!s_certs->Generate(s_dir->Path())) {
            s_error = "openssl could not make the test certificates";
            // Returning early leaves s_nginx null. SetUp then fails each test on s_error before
            // anything uses the server.
            return;
        }
        s_nginx = new NginxServer();
        if (!s_nginx->Start(s_root->Path(), {{s_certs->goodCert, s_certs->goodKey},
                                             {s_certs->wrongCert, s_certs->wrongKey},
                                             {s_certs->selfCert, s_certs->selfKey}})) {
            s_error = s_nginx->Error();
        }
    }
    // The server is deleted first, before the certificates and folders it uses.
    static void TearDownTestSuite() {
        delete s_nginx;
        delete s_certs;
        delete s_root;
        delete s_dir;
    }
    void SetUp() override { ASSERT_TRUE(s_error.empty()) << s_error; }

    // Builds an https URL for the port of TLS site number site, with the host name given. The host
    // name is what the certificate is checked against.
    static std::string Url(const char* host, int site) {
        return std::string("https://") + host + ":" + std::to_string(s_nginx->Tls()[site].port) +
               "/doc.xml";
    }

    static TempDir *s_dir, *s_root;
    static test::TestCertificates* s_certs;
    static NginxServer* s_nginx;
    static std::string s_error;
};
TempDir* TlsTest::s_dir = nullptr;
TempDir* TlsTest::s_root = nullptr;
test::TestCertificates* TlsTest::s_certs = nullptr;
NginxServer* TlsTest::s_nginx = nullptr;
std::string TlsTest::s_error;

TEST_F(TlsTest, OnlyAVerifiedCertificateForTheRightHostIsAccepted) {
    FetchOptions o;
    o.timeoutMs = 5000;
    o.trustFile = s_certs->caFile;
    std::string body, error;
    EXPECT_TRUE(FetchUrl(Url("localhost", 0), o, &body, nullptr, &error)) << error;
    EXPECT_EQ(body, "<docRoot/>");
    EXPECT_TRUE(FetchUrl(Url("127.0.0.1", 0), o, &body, nullptr, &error)) << error;

    struct {
        std::string url;
        std::string trust;
        const char* why;
    } refused[] = {
        {Url("localhost", 1), s_certs->caFile, "certificate for another host name"},
        {Url("localhost", 2), s_certs->caFile, "self-signed certificate"},
        {Url("localhost", 0), "", "test CA is not in the system trust store"},
        {"https://localhost:" + std::to_string(s_nginx->Port()) + "/doc.xml", s_certs->caFile,
         "plain HTTP port: no fallback to plain text"},
    };
    // Every refusal must fail, empty the stale body and give an error. The plain-port row shows a
    // failed handshake never drops back to plain HTTP.
    for (const auto& c : refused) {
        o.trustFile = c.trust;
        body = "stale";
        error.clear();
        EXPECT_FALSE(FetchUrl(c.url, o, &body, nullptr, &error)) << c.why;
        EXPECT_TRUE(body.empty()) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
    }

    // The client itself reports why the chain did not verify.
    VumoHttpTranByOpenSSL http;
    // EnableTls with the CA file turns on verification for the next Connect.
    http.EnableTls(s_certs->caFile);
    int t = 5000;
    EXPECT_FALSE(http.Connect("localhost", s_nginx->Tls()[1].port, &t));
    // After a failed Connect, TlsError explains why verification failed, and the client is left
    // unconnected.
    EXPECT_NE(http.TlsError().find("mismatch"), std::string::npos) << http.TlsError();
    EXPECT_FALSE(http.IsConnected());
}

}  // namespace
}  // namespace px
