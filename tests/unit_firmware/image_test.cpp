// Firmware image trailer, model rules, version comparison and unpacking.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "firmware/firmware_download.h"
#include "firmware/firmware_image.h"
#include "http_servers.h"
#include "test_support.h"

namespace px {
namespace {

using test::TempDir;

// A trailer: signature, model, version, build, further field, 10 unread bytes.
std::string Trailer(const std::string& sig, const std::string& model, const std::string& version,
                    const std::string& build) {
    auto field = [](const std::string& s, size_t n) {
        std::string f = s.substr(0, n);
        f.resize(n, '\0');
        return f;
    };
    return field(sig, 10) + field(model, 16) + field(version, 16) + field(build, 16) +
           field("XYZ123", 6) + std::string(10, '\x7f');
}

TEST(ImageCheck, TrailerAndModelRules) {
    TempDir dir;
    std::string good = Trailer("zemnas-v2", "NX-256", "4.2.3", "20160301");
    ASSERT_EQ(good.size(), 74u);
    std::string exact = dir.Write("exact.img", good);
    std::string longer = dir.Write("long.img", std::string(5000, 'x') + good);
    std::string short73 = dir.Write("short.img", good.substr(1));
    std::string badSig = dir.Write("sig.img", Trailer("zemnaz", "NX-256", "4.2.3", "1"));
    std::string model256p = dir.Write("p.img", Trailer("zemnas", "NX-256P", "4.2.3", "1"));
    std::string model156 = dir.Write("156.img", Trailer("zemnas", "NX-156", "4.2.3", "1"));
    mkdir(dir.File("folder.img").c_str(), 0700);

    struct {
        std::string path;
        const char* model;
        int result;
    } cases[] = {
        {"", "NX-256", kImageNoPath},
        {dir.File("missing.img"), "NX-256", kImageCannotOpen},
        {dir.File("folder.img"), "NX-256", kImageCannotOpen},
        {short73, "NX-256", kImageBadFormat},
        {badSig, "NX-256", kImageBadFormat},
        {exact, "NX-256", kImageAccepted},
        {longer, "NX-256", kImageAccepted},
        {exact, nullptr, kImageAccepted},
        {exact, "NX-256P", kImageAccepted},
        {exact, "NX-256e", kImageAccepted},
        {exact, "NX-256E", kImageWrongModel},
        {exact, "NX-156", kImageWrongModel},
        {model256p, "NX-256", kImageWrongModel},
        {model256p, "NX-256P", kImageAccepted},
        {model156, "NX-156P", kImageAccepted},
        {model156, "NX-256P", kImageWrongModel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckImage(c.path, c.model), c.result)
            << c.path << " / " << (c.model ? c.model : "(none)");
    }
    EXPECT_STREQ(ImageCheckMessage(kImageBadFormat), kImageBadFormatText);
    EXPECT_STREQ(ImageCheckMessage(kImageAccepted), "");

    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(longer, &info));
    EXPECT_EQ(info.model, "NX-256");
    EXPECT_EQ(info.version, "4.2.3");
    EXPECT_EQ(info.build, "20160301");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.extra), 6), "XYZ123");
    ASSERT_TRUE(ReadImageInfo(exact, &info, 1));
    EXPECT_EQ(info.model, "NAS");  // model display rule with No Brand set
    EXPECT_FALSE(ReadImageInfo(short73, &info));
    EXPECT_FALSE(ReadImageInfo(badSig, &info));
    EXPECT_FALSE(ReadImageInfo(dir.File("folder.img"), &info));
    EXPECT_EQ(ModelDisplayName("VR-100", 2), "NVR");
    EXPECT_EQ(ModelDisplayName("KR-1", 1), "NAS");
    EXPECT_EQ(ModelDisplayName("MPX-7000", 1), "MPX-7000");
    EXPECT_EQ(ModelDisplayName("NX-256", 0), "NX-256");
}

TEST(VersionCompare, Table) {
    struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"4.1.2", "4.1.10", 2},
        {"4.1.10", "4.1.2", 1},
        {"4.1", "4.1.0", 3},
        {"4.1.0", "4.1", 3},
        {"5.0", "4.1.0", 3},  // different lengths stay undecided whatever came first
        {"4.1.0 (20150101)", "4.1.0 (20160101)", 2},
        {"4.1.0 (20160101)", "4.1.0 (20150101)", 1},
        {"4.1.0 (20160101)", "4.1.0 (20160101)", 0},
        {"4.1.0", "4.1.0 (1)", 2},
        {"4.2.0", "4.1.9", 1},
        {"4.1.9 (99999999)", "4.2.0 (1)", 2},  // the version decides before the build
        {"3.9.9", "4.0.0", 2},
        {"4.2.3", "4.2.3", 0},
        {"10", "9", 1},
        {"--", "--", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(IsDowngrade("4.2.3", "20150101", "4.2.3 (20160101)"));
    EXPECT_FALSE(IsDowngrade("4.2.3", "20170101", "4.2.3 (20160101)"));
    EXPECT_FALSE(IsDowngrade("4.2.2", "20150101", "4.2.3 (20160101)"));
    EXPECT_FALSE(IsDowngrade("4.2.3", "20150101", "4.2.3"));
}

TEST(DownloadNames, AddressReducedToAPlainFileName) {
    struct {
        const char* address;
        const char* name;
    } cases[] = {
        {"http://h/Storage/NX-256/fw_4.2.3.zip", "fw_4.2.3.zip"},
        {"http://h/Storage/fw.img?token=1#x", "fw.img"},
        {"http://h/Storage/a/..", ""},
        {"http://h/Storage/.", ""},
        {"http://h/Storage/dir/", ""},
        {"http://h", ""},
        {"http://h/Storage/..%2F..%2Fetc%2Fpasswd", "..%2F..%2Fetc%2Fpasswd"},
        {"http://h/Storage/a\\..\\..\\evil.img", "evil.img"},
        {"http://h/Storage/bad\nname.img", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameFromAddress(c.address), c.name) << c.address;
    EXPECT_EQ(FileNameFromAddress("http://h/" + std::string(300, 'a')), "");
}

TEST(Unpack, ZipGivesTheImageBesideIt) {
    TempDir dir;
    TempDir src;
    std::string img = src.Write("fw.img", "image bytes");
    ASSERT_EQ(symlink("/etc/hostname", src.File("link.img").c_str()), 0);
    std::string zip = dir.File("fw.ZIP");
    ASSERT_EQ(test::RunArgv({"zip", "-j", "-q", zip, img}), 0);
    int status = -2;
    int polls = 0;
    std::string out = UnpackImage(
        zip, 1200, [&] { ++polls; }, &status);
    EXPECT_EQ(out, dir.File("fw.img"));
    EXPECT_EQ(status, 0);
    std::ifstream in(out);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "image bytes");

    // An archive whose image is a symbolic link yields no image.
    std::string linkZip = dir.File("link.zip");
    ASSERT_EQ(test::RunArgv({"zip", "-j", "-q", "-y", linkZip, src.File("link.img")}), 0);
    std::string linked = UnpackImage(linkZip);
    EXPECT_EQ(linked, dir.File("link.img"));
    struct stat st;
    EXPECT_NE(lstat(linked.c_str(), &st), 0);

    // A broken archive still names the image path; other files pass unchanged.
    std::string broken = dir.Write("broken.zip", "not a zip");
    EXPECT_EQ(UnpackImage(broken, 1200, {}, &status), dir.File("broken.img"));
    EXPECT_NE(status, 0);
    EXPECT_EQ(UnpackImage(img), img);
    EXPECT_EQ(UnpackImage("/some.dir/file"), "/some.dir/file");
}

}  // namespace
}  // namespace px
