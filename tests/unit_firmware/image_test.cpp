// Firmware image trailer, model rules, version comparison and unpacking.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <vector>
#include <string>

#include "firmware/firmware_download.h"
#include "firmware/firmware_image.h"
#include "http_servers.h"
#include "listing.h"
#include "test_support.h"

namespace px {
namespace {

using test::TempDir;

// A trailer: signature, model, version, build, further field, 10 unread bytes.
std::string Trailer(const std::string& sig, const std::string& model, const std::string& version,
                    const std::string& build) {
    // Each field is cut to n bytes and then padded with NUL bytes, so it always has a fixed width;
    // for example "NX-256" in a 16-byte field becomes 6 characters and 10 NULs.
    auto field = [](const std::string& s, size_t n) {
        std::string f = s.substr(0, n);
        f.resize(n, '\0');
        return f;
    };
    // The widths 10+16+16+16+6, plus the 10 trailing bytes, give 74 bytes. The signature comes
    // first.
    return field(sig, 10) + field(model, 16) + field(version, 16) + field(build, 16) +
           field("XYZ123", 6) + std::string(10, '\x7f');
}

// One file is built for each outcome, and CheckImage is checked against a table of path, expected
// model and code. ReadImageInfo and ModelDisplayName are then checked on the same files.
TEST(ImageCheck, TrailerAndModelRules) {
    TempDir dir;
    std::string good = Trailer("zemnas-v2", "NX-256", "4.2.3", "20160301");
    ASSERT_EQ(good.size(), 74u);
    std::string exact = dir.Write("exact.img", good);
    // The 5000-byte prefix shows that the trailer is taken from the end of the file, so a longer
    // image is still accepted.
    std::string longer = dir.Write("long.img", std::string(5000, 'x') + good);
    // Dropping the first byte leaves 73 bytes, one short of a trailer. The expected code is a
    // format error, not a failure to open.
    std::string short73 = dir.Write("short.img", good.substr(1));
    // Only the signature field differs from a trailer that is accepted.
    std::string badSig = dir.Write("sig.img", Trailer("zemnaz", "NX-256", "4.2.3", "1"));
    std::string model256p = dir.Write("p.img", Trailer("zemnas", "NX-256P", "4.2.3", "1"));
    std::string model156 = dir.Write("156.img", Trailer("zemnas", "NX-156", "4.2.3", "1"));
    // A directory with an image name is expected to give kImageCannotOpen, the same code as a
    // missing file.
    mkdir(dir.File("folder.img").c_str(), 0700);

    // A null model means no running model is given. The rows fix the model rule: an NX-256 image
    // is accepted for NX-256, NX-256P and NX-256e and with no model, but refused for NX-256E and
    // NX-156. An NX-256P image is refused on NX-256, so the case of the suffix letter matters.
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
    // The model is printed as "(none)" when it is null, because streaming a null char pointer is
    // undefined.
    for (const auto& c : cases) {
        EXPECT_EQ(CheckImage(c.path, c.model), c.result)
            << c.path << " / " << (c.model ? c.model : "(none)");
    }
    // Only the mapping from code to text is checked here: the format error gives its named text
    // and acceptance gives an empty string.
    EXPECT_STREQ(ImageCheckMessage(kImageBadFormat), kImageBadFormatText);
    EXPECT_STREQ(ImageCheckMessage(kImageAccepted), "");

    ImageInfo info;
    // Even from the file with the long prefix, the fields come back without their NUL padding; the
    // 16-byte model field reads as "NX-256".
    ASSERT_TRUE(ReadImageInfo(longer, &info));
    EXPECT_EQ(info.model, "NX-256");
    EXPECT_EQ(info.version, "4.2.3");
    EXPECT_EQ(info.build, "20160301");
    // extra is read as exactly 6 raw bytes, with no terminator assumed, so the string is built
    // with an explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.extra), 6), "XYZ123");
    // The third argument, 1, applies the No Brand display rule, so the same trailer's model reads
    // as "NAS" and not "NX-256".
    ASSERT_TRUE(ReadImageInfo(exact, &info, 1));
    EXPECT_EQ(info.model, "NAS");  // model display rule with No Brand set
    // The files refused above for format or for opening also make ReadImageInfo return false.
    EXPECT_FALSE(ReadImageInfo(short73, &info));
    EXPECT_FALSE(ReadImageInfo(badSig, &info));
    EXPECT_FALSE(ReadImageInfo(dir.File("folder.img"), &info));
    // With flag 2, a VR- model shows as "NVR". With flag 1, KR- shows as "NAS" while MPX-7000
    // keeps its name. With flag 0 the name is unchanged.
    EXPECT_EQ(ModelDisplayName("VR-100", 2), "NVR");
    EXPECT_EQ(ModelDisplayName("KR-1", 1), "NAS");
    EXPECT_EQ(ModelDisplayName("MPX-7000", 1), "MPX-7000");
    EXPECT_EQ(ModelDisplayName("NX-256", 0), "NX-256");
}

// Results are 0 for equal, 1 when a is newer, 2 when b is newer and 3 when the dotted parts differ
// in count. Parts compare as numbers, so 4.1.10 beats 4.1.2. A build in parentheses decides only
// between equal versions, and no build loses to any build: "4.1.0" against "4.1.0 (1)" gives 2.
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
    // The arguments are the image's version and build, then the installed row text. The result is
    // true only when the versions match and the image's build is older. A different version, or a
    // row with no build, is never a downgrade.
    EXPECT_TRUE(IsDowngrade("4.2.3", "20150101", "4.2.3 (20160101)"));
    EXPECT_FALSE(IsDowngrade("4.2.3", "20170101", "4.2.3 (20160101)"));
    EXPECT_FALSE(IsDowngrade("4.2.2", "20150101", "4.2.3 (20160101)"));
    EXPECT_FALSE(IsDowngrade("4.2.3", "20150101", "4.2.3"));
}

// Query and fragment are dropped and the last path segment is kept, with backslashes also acting
// as separators, so only "evil.img" is left. Percent escapes are not decoded. An empty, "." or
// ".." segment, or one holding a control character, gives an empty string.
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
    // A 300-character segment also gives an empty name.
    EXPECT_EQ(FileNameFromAddress("http://h/" + std::string(300, 'a')), "");
}

// A one-entry zip archive, stored, whose headers declare `declaredSize` as
// the entry's uncompressed size whatever the data is.
std::string CraftedZip(const std::string& name, const std::string& data, uint32_t declaredSize) {
    // Zip fields are little-endian: le16 emits the low byte first, and le32 emits two le16 halves,
    // low half first.
    auto le16 = [](uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    auto le32 = [&](uint32_t v) { return le16(uint16_t(v & 0xffff)) + le16(uint16_t(v >> 16)); };
    const uint32_t size = static_cast<uint32_t>(data.size());
    // The local header holds version 10, no flags, method 0 (stored), zero time, date and CRC,
    // then the real compressed size and the declared uncompressed size. Only the second size is
    // made to differ from the data.
    std::string local = le32(0x04034b50) + le16(10) + le16(0) + le16(0) + le16(0) + le16(0) +
                        le32(0) + le32(size) + le32(declaredSize) + le16(uint16_t(name.size())) +
                        le16(0) + name + data;
    // The central entry repeats both sizes. Made-by 0x031e marks a Unix host, and mode 0100644 in
    // the high 16 bits of the external attributes marks a regular file with mode 644.
    std::string central = le32(0x02014b50) + le16(0x031e) + le16(10) + le16(0) + le16(0) +
                          le16(0) + le16(0) + le32(0) + le32(size) + le32(declaredSize) +
                          le16(uint16_t(name.size())) + le16(0) + le16(0) + le16(0) + le16(0) +
                          le32(0100644u << 16) + le32(0) + name;
    // The end record gives disk numbers 0, one entry on this disk and in total, the central size,
    // and the central offset. That offset equals the local part's length, since the central
    // directory follows it directly.
    std::string end = le32(0x06054b50) + le16(0) + le16(0) + le16(1) + le16(1) +
                      le32(uint32_t(central.size())) + le32(uint32_t(local.size())) + le16(0);
    return local + central + end;
}

// Only the archive's one image entry, of its own name, is ever extracted;
// every other archive is refused with its reason and leaves nothing behind.
TEST(Unpack, OnlyTheOneImageEntryIsExtracted) {
    // src holds the inputs and dir holds only the archives, so a listing of dir shows any file an
    // unpack left behind.
    TempDir src, dir;
    src.Write("fw.img", "image bytes");
    src.Write("other.img", "a second image");
    src.Write("readme.txt", "read me");
    ASSERT_EQ(mkdir(src.File("sub").c_str(), 0700), 0);
    src.Write("sub/nested.img", "nested");
    // With -y, zip stores link.img as a symbolic link rather than the file it points to, so the
    // entry is not a plain file.
    ASSERT_EQ(symlink("/etc/hostname", src.File("link.img").c_str()), 0);
    // The default -j stores members without their folders, so entry names are bare file names.
    auto zip = [&](const std::string& name, std::vector<std::string> members,
                   const std::vector<std::string>& flags = {"-j"}) {
        std::vector<std::string> argv = {"zip", "-q"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        argv.push_back(dir.File(name));
        for (auto& m : members) argv.push_back(m);
        return test::RunArgv(argv);
    };
    // fw.ZIP holds one image and one .txt member. Its later success shows that the text member
    // does not count as a second image.
    ASSERT_EQ(zip("fw.ZIP", {src.File("fw.img"), src.File("readme.txt")}), 0);
    ASSERT_EQ(zip("two.zip", {src.File("fw.img"), src.File("other.img")}), 0);
    ASSERT_EQ(zip("none.zip", {src.File("readme.txt")}), 0);
    ASSERT_EQ(zip("link.zip", {src.File("link.img")}, {"-j", "-y"}), 0);
    // The shell first changes into src, and there is no -j, so the entry is stored as
    // sub/nested.img. Its folder part gets it refused as not a plain file.
    ASSERT_EQ(test::RunArgv({"sh", "-c", "cd \"$0\" && zip -q \"$1\" sub/nested.img",
                             src.Path(), dir.File("nested.zip")}),
              0);
    // 3221225472 is 3 × 1024³. The stored data is only 4 bytes, so only the declared size can
    // exceed the cap.
    dir.Write("big.zip", CraftedZip("big.img", "tiny", 3221225472u));  // declares 3 GiB
    dir.Write("broken.zip", "not a zip");
    // This exact listing must survive every refusal; any extracted or partial file would change
    // it.
    const std::vector<std::string> archives = {"big.zip", "broken.zip", "fw.ZIP", "link.zip",
                                               "nested.zip", "none.zip", "two.zip"};

    struct {
        const char* archive;
        int code;
    } cases[] = {
        {"two.zip", kPrepareSeveralImages}, {"none.zip", kPrepareNoImage},
        {"link.zip", kPrepareNotPlainFile}, {"nested.zip", kPrepareNotPlainFile},
        {"big.zip", kPrepareTooLarge},      {"broken.zip", kPrepareFailed},
    };
    // For each refused archive, neither entry point yields an image, the code has a non-empty
    // message, and dir is left as it was.
    for (const auto& c : cases) {
        UnpackResult r = UnpackArchive(dir.File(c.archive));
        EXPECT_EQ(r.code, c.code) << c.archive;
        EXPECT_TRUE(r.image.empty()) << c.archive;
        EXPECT_STRNE(PrepareMessage(r.code), "") << c.archive;
        EXPECT_EQ(UnpackImage(dir.File(c.archive)), "") << c.archive;
        EXPECT_EQ(test::Listing(dir.Path()), archives) << c.archive;
    }

    // The image alone, beside the archive; over a smaller cap it is refused.
    UnpackOptions small;
    // The 10-byte cap is below the 11-byte "image bytes" entry, so even the valid archive is
    // refused and nothing is written.
    small.maxBytes = 10;
    EXPECT_EQ(UnpackArchive(dir.File("fw.ZIP"), small).code, kPrepareTooLarge);
    EXPECT_EQ(test::Listing(dir.Path()), archives);
    int polls = 0;
    UnpackOptions options;
    // onPoll counts its calls; a successful unpack is expected to call it at least once.
    options.onPoll = [&] { ++polls; };
    UnpackResult r = UnpackArchive(dir.File("fw.ZIP"), options);
    EXPECT_EQ(r.code, kPrepareOk);
    EXPECT_EQ(r.unzipStatus, 0);
    // The image lands beside the archive under its entry name.
    EXPECT_EQ(r.image, dir.File("fw.img"));
    EXPECT_EQ(test::ReadFile(r.image), "image bytes");
    EXPECT_GE(polls, 1);
    // Unpacked again: the name is taken now, and a taken name is never reused.
    EXPECT_EQ(UnpackArchive(dir.File("fw.ZIP")).code, kPrepareFailed);
    // The refused second unpack leaves the image from the first one untouched.
    EXPECT_EQ(test::ReadFile(r.image), "image bytes");

    // Other files pass unchanged.
    std::string img = src.File("fw.img");
    // A path that is not an archive comes back unchanged. The dot in "some.dir" must not be read
    // as the file's extension.
    EXPECT_EQ(UnpackImage(img), img);
    EXPECT_EQ(UnpackImage("/some.dir/file"), "/some.dir/file");
}

// Cancelled while unzip runs: it is stopped and nothing is left.
TEST(Unpack, CancelStopsUnzipAndLeavesNothing) {
    TempDir src, dir;
    // 8 << 20 is 8 MiB of data inside the archive.
    src.Write("fw.img", std::string(8 << 20, 'x'));
    ASSERT_EQ(test::RunArgv({"zip", "-j", "-q", dir.File("fw.zip"), src.File("fw.img")}), 0);
    std::atomic<int> cancel{0};
    UnpackOptions options;
    options.cancel = &cancel;
    // The first poll sets cancel. The test expects kPrepareCancelled, an empty message, no image,
    // and only the archive left in dir.
    options.onPoll = [&] { cancel = 1; };
    UnpackResult r = UnpackArchive(dir.File("fw.zip"), options);
    EXPECT_EQ(r.code, kPrepareCancelled);
    EXPECT_TRUE(r.image.empty());
    EXPECT_STREQ(PrepareMessage(r.code), "");
    EXPECT_EQ(test::Listing(dir.Path()), std::vector<std::string>{"fw.zip"});
}

}  // namespace
}  // namespace px
