// The upload connection: address choice in both details layouts, the caller's
// fallback address, the last-resort address search, the streamed image with
// its length and progress, the acknowledgement bytes and cancelling.
#include <openssl/evp.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "net_fixture.h"

namespace px::test {
namespace {

using Clock = std::chrono::steady_clock;

// Writes `size` pseudo-random bytes; yields their SHA-256 in hex.
std::string MakeImage(const std::string& path, size_t size) {
    // The output stream and the digest receive exactly the same bytes, so the returned hash is the
    // one the server should compute for a complete upload.
    std::ofstream out(path, std::ios::binary);
    // Seeding with the size makes every image of a given length identical from run to run.
    std::mt19937_64 rng(size);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<uint64_t> block(8192);
    size_t left = size;
    while (left > 0) {
        for (auto& w : block) w = rng();
        // Each pass writes at most one 65536-byte block. For 12 MiB + 123 bytes, that is 192 full
        // blocks and then a last pass with n = 123, which writes and hashes only the first 123
        // freshly drawn bytes.
        size_t n = std::min(left, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        EVP_DigestUpdate(ctx, block.data(), n);
        left -= n;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char b[3];
    // Each digest byte becomes two lowercase hex digits, so SHA-256's 32 bytes give 64 characters.
    // b holds the two digits plus the terminator.
    for (unsigned int i = 0; i < len; ++i) {
        snprintf(b, sizeof b, "%02x", md[i]);
        hex += b;
    }
    return hex;
}

class Upload : public NetTest {
protected:
    // The last upload the server saw.
    nlohmann::json LastUpload(const char* mac) {
        // Uploads are appended in order, so the back entry is the newest. An empty list yields
        // null, and indexing that null copy compares unequal to any state, so WaitFor keeps
        // polling instead of throwing.
        auto uploads = State(mac)["runtime"]["uploads"];
        return uploads.empty() ? nlohmann::json() : uploads.back();
    }
    TempDir m_dir{"pxupload"};
};

TEST_F(Upload, MultiMegabyteImageArrivesWholeWithProgressOverTheRange) {
    Reset(kUpload);
    // The extra 123 bytes leave a partial final block, so the transfer must send a length that is
    // not a multiple of the block size.
    const size_t size = 12 * 1024 * 1024 + 123;
    std::string path = m_dir.File("image.img");
    std::string sha = MakeImage(path, size);
    // The port must be open before SendUploadFile, and the same port number is passed to it.
    ASSERT_EQ(engine().OpenUploadPort(kUpload, 8099, &m_link), 1);

    // Percentages as the transfer goes, sampled from another thread.
    std::vector<int> seen;
    std::atomic<bool> done{false};
    // The sampler busy-polls with yield rather than sleeping, so it misses fewer of the
    // short-lived percentage values.
    std::thread sampler([&] {
        while (!done) {
            int p = m_percent.load();
            if (seen.empty() || seen.back() != p)
                seen.push_back(p);
            std::this_thread::yield();
        }
    });
    int ack = -1;
    // 10 and 20 bound the percentage range the transfer reports over, and ack receives the
    // server's acknowledgement byte.
    int rc = engine().SendUploadFile(kUpload, path, "0.0.0.0", 8099, &m_link, 10, 20, &ack);
    // done is set only after the send returns, so the samples cover the whole call.
    done = true;
    sampler.join();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(ack, '0');
    EXPECT_EQ(m_percent.load(), 20);
    // The requests before the transfer report their own waits; from the range
    // start on the percentage only rises, within the range.
    auto start = std::find_if(seen.rbegin(), seen.rend(), [](int p) { return p < 10; }).base();
    ASSERT_NE(start, seen.end());
    EXPECT_TRUE(std::is_sorted(start, seen.end()));
    EXPECT_LE(*std::max_element(start, seen.end()), 20);

    auto up = LastUpload(kUpload);
    // The server can list the upload before it has finished, so its state is polled for up to 5000
    // ms.
    ASSERT_TRUE(WaitFor([&] { return LastUpload(kUpload)["state"] == "complete"; }, 5000))
        << up.dump();
    up = LastUpload(kUpload);
    EXPECT_EQ(up["expected"], size);
    EXPECT_EQ(up["received"], size);
    EXPECT_EQ(up["excess"], 0);
    EXPECT_EQ(up["checksum"], sha);
    EXPECT_EQ(up["local"], "10.41.1.1:8099");
}

TEST_F(Upload, CancelDuringTheTransferGivesMinusTwo) {
    Reset(kUpload);
    // 64 MiB keeps the transfer running long enough for the canceller to act mid-stream.
    const size_t size = 64 * 1024 * 1024;
    std::string path = m_dir.File("big.img");
    MakeImage(path, size);
    ASSERT_EQ(engine().OpenUploadPort(kUpload, 8099, &m_link), 1);
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done && m_percent.load() < 12) std::this_thread::yield();
        m_cancel = 1;
    });
    int rc = engine().SendUploadFile(kUpload, path, "", 8099, &m_link, 10, 20);
    done = true;
    canceller.join();
    EXPECT_EQ(rc, -2);
    EXPECT_LT(m_percent.load(), 20);
    // A partial stream is recorded as "short", with received below expected.
    ASSERT_TRUE(WaitFor([&] { return LastUpload(kUpload)["state"] == "short"; }, 5000))
        << LastUpload(kUpload).dump();
    auto up = LastUpload(kUpload);
    EXPECT_EQ(up["expected"], size);
    EXPECT_LT(up["received"].get<long long>(), static_cast<long long>(size));
}

TEST_F(Upload, MissingFileFailsAfterConnecting) {
    Reset(kUpload);
    ASSERT_EQ(engine().OpenUploadPort(kUpload, 8099, &m_link), 1);
    // The port opened fine, so -1 comes from the missing image rather than from connecting.
    EXPECT_EQ(engine().SendUploadFile(kUpload, m_dir.File("none.img"), "", 8099, &m_link), -1);
    // Nothing at a port that was never opened.
    EXPECT_EQ(engine().OpenUploadPort(kUpload, 0, &m_link), 1);
}

TEST_F(Upload, OldProtocolWaitsForTheSecondAcknowledgement) {
    Reset(kOld);
    // The old server answers "2" and then, 1500 ms later, "1". The client must wait for that
    // second byte.
    Patch(kOld, {{"upload", {{"ack", "2"}, {"second_ack", "1"}, {"second_ack_delay_ms", 1500}}}});
    std::string path = m_dir.File("small.img");
    MakeImage(path, 100000);
    ASSERT_EQ(engine().OpenUploadPort(kOld, 8099, &m_link), 1);
    int ack = -1;
    auto t0 = Clock::now();
    EXPECT_EQ(engine().SendUploadFile(kOld, path, "", 8099, &m_link, 5, 100, &ack), 1);
    // At least 1.4 s shows the send waited for the delayed byte.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - t0).count(), 1.4);
    EXPECT_EQ(ack, '1');
    EXPECT_EQ(m_percent.load(), 100);
    // A newer server's "2" is its final word.
    Reset(kUpload);
    // No second_ack is configured here. Finishing in under 2.5 s shows the "2" was taken as final
    // and the 3000 ms delay never mattered.
    Patch(kUpload, {{"upload", {{"ack", "2"}, {"second_ack_delay_ms", 3000}}}});
    ASSERT_EQ(engine().OpenUploadPort(kUpload, 8099, &m_link), 1);
    t0 = Clock::now();
    EXPECT_EQ(engine().SendUploadFile(kUpload, path, "", 8099, &m_link, 5, 100, &ack), 1);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 2.5);
    EXPECT_EQ(ack, '2');
}

TEST_F(Upload, InterfaceRecordLayoutSkipsTheUnusableAddress) {
    Reset(kRecords);
    std::string path = m_dir.File("rec.img");
    MakeImage(path, 300000);
    ASSERT_EQ(engine().OpenUploadPort(kRecords, 8099, &m_link), 1);
    EXPECT_EQ(engine().SendUploadFile(kRecords, path, "", 8099, &m_link), 1);
    auto up = LastUpload(kRecords);
    EXPECT_EQ(up["local"], "10.41.1.3:8099");
    EXPECT_EQ(up["received"], 300000);
}

TEST_F(Upload, FallbackAddressIsGivenToTheServerWhenItsOwnDoesNotAnswer) {
    Reset(kFallback);
    std::string path = m_dir.File("fb.img");
    MakeImage(path, 200000);
    ASSERT_EQ(engine().OpenUploadPort(kFallback, 8099, &m_link), 1);
    EXPECT_EQ(engine().SendUploadFile(kFallback, path, "10.41.5.5", 8099, &m_link), 1);
    auto st = State(kFallback);
    // Request 33 carried the caller's fallback address to the server.
    EXPECT_EQ(st["runtime"]["last_request"]["33"]["address"], "10.41.5.5");
    EXPECT_EQ(st["runtime"]["uploads"].back()["local"], "10.41.5.5:8099");
}

TEST_F(Upload, LastResortGivesTheServerAFreeAddressOfThisNetwork) {
    Reset(kSearch);
    std::string path = m_dir.File("search.img");
    MakeImage(path, 200000);
    ASSERT_EQ(engine().OpenUploadPort(kSearch, 8099, &m_link), 1);
    // Clearing the log means Received counts only the requests made by this send.
    peer().ClearLog();
    EXPECT_EQ(engine().SendUploadFile(kSearch, path, "", 8099, &m_link), 1);
    // The server's address was read first; the first free address counting
    // down from .254 on the workstation's first network was handed over.
    EXPECT_EQ(Received(kSearch, 35).size(), 1u);
    auto st = State(kSearch);
    EXPECT_EQ(st["runtime"]["last_request"]["33"]["address"], "10.41.0.254");
    EXPECT_EQ(st["runtime"]["uploads"].back()["local"], "10.41.0.254:8099");
    EXPECT_EQ(st["runtime"]["uploads"].back()["received"], 200000);
}

TEST_F(Upload, SearchStopsWhenTheServerRefusesTheAddress) {
    Reset(kSearch);
    std::string path = m_dir.File("refused.img");
    MakeImage(path, 1000);
    // Wrong credentials make the server refuse the first address handed over.
    engine().SetServerCredentials(kSearch, "admin", "wrong");
    auto t0 = Clock::now();
    // The refused credentials end the search at its first address.
    EXPECT_EQ(engine().SendUploadFile(kSearch, path, "", 8099, &m_link), -4);
    // Finishing under 15 s shows no further addresses were tried.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 15.0);
    // Exactly one request 33 means the search stopped after its first refusal.
    EXPECT_EQ(Received(kSearch, 33).size(), 1u);
}

}  // namespace
}  // namespace px::test
