// Faults of the update core: where images come from and how they are
// unpacked, the download thread's stop flag, bounded name lookups and the
// catalogue lock.
#include <dirent.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/firmware_download.h"
#include "net/http_tran.h"
#include "net/name_lookup.h"
#include "net/release_catalogue.h"
#include "net/update_servers.h"
#include "http_servers.h"
#include "listing.h"
#include "test_support.h"

namespace px {
namespace {

using test::TempDir;

using test::Listing;

TEST(ImageAddress, PlainHttpOnlyOverHttpsOrWhenAllowed) {
    const std::vector<std::string> servers = {"update.pelnix.net", "http://mirror.lan:8080",
                                              "https://files.example:8443"};
    struct Case {
        const char* in;
        bool allow;
        const char* out;
    } const cases[] = {
        {"https://cdn.example/Storage/fw.img", false, "https://cdn.example/Storage/fw.img"},
        {"http://UPDATE.pelnix.net/Storage/fw.img", false,
         "https://update.pelnix.net/Storage/fw.img"},
        {"http://files.example/Storage/a/fw.zip", false,
         "https://files.example:8443/Storage/a/fw.zip"},
        // A server the settings name with http:// is reached as configured.
        {"http://mirror.lan:8080/Storage/fw.img", false, "http://mirror.lan:8080/Storage/fw.img"},
        {"http://cdn.example/Storage/fw.img", false, ""},
        {"http://cdn.example/Storage/fw.img", true, "http://cdn.example/Storage/fw.img"},
        {"ftp://cdn.example/Storage/fw.img", false, "ftp://cdn.example/Storage/fw.img"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageFetchAddress(c.in, servers, c.allow), c.out) << c.in << " " << c.allow;

    // Refused before any connection is made, with the download's failure.
    TempDir dir;
    FirmwareDownloader dl;
    dl.tempDir = dir.Path();
    dl.updateServers = servers;
    EXPECT_EQ(dl.DownloadOne("http://127.0.0.1:9/Storage/fw.img"), DownloadOutcome::Failed);
    EXPECT_EQ(dl.LastError(), "plain http image address refused");

    // The switch lives in the settings file.
    std::string ini = dir.Write("Pelnix.ini", "[Info]\nAllow Plain HTTP Images=1\n");
    dl.UseSettings(ReadUpdateServers(ini));
    EXPECT_TRUE(dl.allowPlainHttp);
    EXPECT_EQ(dl.updateServers,
              (std::vector<std::string>{kDefaultUpdateServer, kDefaultRegionalUpdateServer}));
    EXPECT_EQ(dl.maxBytes, kDefaultMaxImageBytes);
    dl.UseSettings(ReadUpdateServers(dir.Write("other.ini", "[Info]\nMax Image Size MiB=64\n")));
    EXPECT_FALSE(dl.allowPlainHttp);
    EXPECT_EQ(dl.maxBytes, int64_t{64} << 20);
}

// The archive chooses the names inside it: none of them may land among the
// user's files, and nothing but the image is left behind.
TEST(ImageArchive, UnpackedInAPrivateDirectoryKeepingOnlyTheImage) {
    TempDir src;
    TempDir tmp;
    std::string lock = tmp.Write("PelNix.lock", "4242");
    std::string mine = tmp.Write("notes.txt", "the user's own file");
    src.Write("PelNix.lock", "1");
    src.Write("notes.txt", "overwritten");
    src.Write("fw.img", "image bytes");
    src.Write("extra.bin", "junk");
    std::string zip = tmp.File("fw.zip");
    ASSERT_EQ(test::RunArgv({"zip", "-j", "-q", zip, src.File("PelNix.lock"), src.File("notes.txt"),
                             src.File("fw.img"), src.File("extra.bin")}),
              0);
    UnpackResult unpacked = UnpackArchive(zip);
    EXPECT_EQ(unpacked.unzipStatus, 0);
    std::string image = unpacked.image;
    EXPECT_EQ(image, tmp.File("fw.img"));
    EXPECT_EQ(test::ReadFile(image), "image bytes");
    EXPECT_EQ(test::ReadFile(lock), "4242");
    EXPECT_EQ(test::ReadFile(mine), "the user's own file");
    EXPECT_EQ(Listing(tmp.Path()),
              (std::vector<std::string>{"PelNix.lock", "fw.img", "fw.zip", "notes.txt"}));
}

// A stop asked for before the thread runs is kept; starting clears an old one.
TEST(DownloadThread, StopBeforeTheRunIsKept) {
    TempDir dir;
    FirmwareDownloader dl;
    dl.tempDir = dir.Path();
    dl.allowPlainHttp = true;
    dl.addresses = {"http://127.0.0.1:9/Storage/fw.img"};  // discard port: refused at once
    dl.stop = 1;
    dl.Run();
    EXPECT_EQ(dl.LastError(), "");  // not tried
    std::thread t = dl.Start();
    t.join();
    EXPECT_EQ(dl.stop.load(), 0);
    EXPECT_NE(dl.LastError(), "");  // tried (and failed)
}

// A lookup that hangs in the C library: the caller is freed by its time-out
// and by the cancel flag, while the lookup itself is still blocked.
TEST(NameLookup, BoundedByTheTimeOutAndTheCancelFlag) {
    // The blocked lookups outlive the callers: what they touch is shared,
    // not on this test's stack.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::atomic<int> blocked{0};
        std::atomic<int> returned{0};
    };
    auto gate = std::make_shared<Gate>();
    SetLookupFunctionForTesting([gate](const char*, const char*, const addrinfo*, addrinfo** out) {
        ++gate->blocked;
        {
            std::unique_lock<std::mutex> lock(gate->m);
            gate->cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate->release; });
        }
        *out = nullptr;
        ++gate->returned;
        return EAI_AGAIN;
    });
    VumoHttpTranByOpenSSL http;
    int t = 200;
    EXPECT_FALSE(http.Connect("update.pelnix.net", 443, &t));
    EXPECT_EQ(http.GetLastError(), ETIMEDOUT);
    EXPECT_EQ(t, 0);

    std::atomic<int> cancel{0};
    VumoHttpTran plain;
    plain.SetCancelFlag(&cancel);
    std::thread stopper([&] {
        test::WaitFor([&] { return gate->blocked.load() == 2; }, 10000);
        cancel = 1;
    });
    int t2 = 60000;
    EXPECT_FALSE(plain.Connect("update.pelnix.net", 80, &t2));
    stopper.join();
    EXPECT_EQ(plain.GetLastError(), ECANCELED);
    EXPECT_GT(t2, 0);
    {
        // Both lookups were still blocked when the callers returned.
        std::lock_guard<std::mutex> lock(gate->m);
        EXPECT_FALSE(gate->release);
        gate->release = true;
    }
    gate->cv.notify_all();
    SetLookupFunctionForTesting(nullptr);
    // The abandoned lookups end by themselves once released.
    EXPECT_TRUE(test::WaitFor([&] { return gate->returned.load() == 2; }, 10000));
}

// While a large catalogue is parsed the lock stays free for the user interface.
TEST(CatalogueLock, QueriesDoNotWaitForAParse) {
    std::string doc = "<?xml version=\"1.0\"?><docRoot><storage>";
    while (doc.size() < 5u * 1024u * 1024u)
        doc +=
            "<model><productName>P</productName><modelName>NX-238</modelName>"
            "<internalModelName>NX-238</internalModelName><firmware><version>4.2.3</version>"
            "<downloadURL>https://h/Storage/fw.img</downloadURL></firmware></model>";
    doc += "</storage></docRoot>";
    FirmwareCatalogue cat;
    std::atomic<bool> started{false}, finished{false};
    std::thread parser([&] {
        started = true;
        cat.Parse(doc, 0);
        finished = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the parse begin
    bool loadedDuringParse = cat.IsLoaded();
    bool answeredBeforeTheEnd = !finished;
    parser.join();
    EXPECT_TRUE(answeredBeforeTheEnd);
    EXPECT_FALSE(loadedDuringParse);
    EXPECT_TRUE(cat.IsLoaded());
    EXPECT_TRUE(cat.FindModel("NX-238", 0).has_value());
}

}  // namespace
}  // namespace px
