// Damaged language catalogues and translations whose conversions differ from
// the original's: both are caught before the toolkit uses them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/catalogue_check.h"
#include "app/dialog_host.h"
#include "app/format_check.h"
#include "test_support.h"

namespace {

using px::app::IsValidCatalogue;

// Writes v little-endian into the four bytes at offset at. The string must already be long enough,
// because operator[] does not grow it.
void Put32(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A catalogue with one header entry and one translation.
std::string Catalogue() {
    // Builds a 28-byte header followed by two tables of 8-byte entries (source strings at 28,
    // translations at 44). Each entry holds a length and an offset, and the NUL-terminated strings
    // follow the tables. Entry 0 of each table is the header entry. The hash table size at offset
    // 20 stays 0.
    const std::string msgid = "%d servers found", msgstr = "%d Server gefunden";
    // 28 + 4 * 8 = 60 bytes come before the first string, which is why "cut before the strings"
    // below keeps 60 bytes.
    std::string s(28 + 4 * 8, '\0');
    Put32(&s, 0, 0x950412de);
    Put32(&s, 8, 2);
    Put32(&s, 12, 28);
    Put32(&s, 16, 28 + 16);
    // The offset written is s.size() before the text is appended, which is exactly where the text
    // will begin.
    auto add = [&](size_t desc, const std::string& text) {
        Put32(&s, desc, static_cast<uint32_t>(text.size()));
        Put32(&s, desc + 4, static_cast<uint32_t>(s.size()));
        s += text + '\0';
    };
    add(28, "");
    add(36, msgid);
    add(44, "Content-Type: text/plain; charset=UTF-8\n");
    add(52, msgstr);
    return s;
}

bool Valid(const std::string& s) {
    return IsValidCatalogue(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(CatalogueCheck, TruncatedOrOutOfBoundsCataloguesAreRefused) {
    const std::string good = Catalogue();
    ASSERT_TRUE(Valid(good));
    // The German catalogue from the build tree is checked only when the build produced it; an
    // empty read skips the check.
    std::string realFile = px::test::ReadFile(PELNIX_BINARY_DIR "/bin/res/Lang/de_DE/Pelnix.mo");
    if (!realFile.empty())
        EXPECT_TRUE(Valid(realFile));

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"empty", ""},
        {"header only, cut", good.substr(0, 20)},
        {"cut inside the last string", good.substr(0, good.size() - 4)},
        {"cut before the strings", good.substr(0, 60)},
    };
    // Offset 8 is the string count, 12 and 16 are the two table offsets, 20 and 24 are the hash
    // table size and offset, and 36 and 40 are the length and offset of the msgid "%d servers
    // found".
    auto patched = [&](size_t at, uint32_t v) {
        std::string s = good;
        Put32(&s, at, v);
        return s;
    };
    cases.push_back({"wrong magic", patched(0, 0x12345678)});
    cases.push_back({"count far beyond the file", patched(8, 0x10000000)});
    cases.push_back({"original table offset past the end", patched(12, 0xfffffff0)});
    cases.push_back({"translation table offset past the end", patched(16, 0x7fffffff)});
    cases.push_back({"string length past the end", patched(36, 0xffffffff)});
    cases.push_back({"string offset past the end", patched(40, 0xfffffffe)});
    // A hash table of 7 entries placed at the file's current end has all its bytes beyond the
    // data.
    cases.push_back({"hash table past the end", [&] {
                         std::string s = patched(20, 7);
                         Put32(&s, 24, static_cast<uint32_t>(s.size()));
                         return s;
                     }()});
    // The final byte is the translation's terminating NUL, so replacing it leaves that string
    // unterminated.
    cases.push_back({"string without its NUL", [&] {
                         std::string s = good;
                         s[s.size() - 1] = 'x';
                         return s;
                     }()});
    for (const auto& c : cases) EXPECT_FALSE(Valid(c.bytes)) << c.what;

    // The file check, as start-up uses it: a truncated catalogue in the
    // language folder is reported, a sound one is not.
    px::test::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("de_DE").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("de").c_str(), 0755), 0);
    dir.Write("de_DE/Pelnix.mo", good);
    // A sound de_DE file gives an empty result, and a truncated file in the language-only folder
    // "de" is reported by its full path.
    EXPECT_EQ(px::app::FirstDamagedCatalogue(dir.Path(), "de_DE", "Pelnix"), "");
    dir.Write("de/Pelnix.mo", good.substr(0, 50));
    EXPECT_EQ(px::app::FirstDamagedCatalogue(dir.Path(), "de_DE", "Pelnix"),
              dir.Path() + "/de/Pelnix.mo");
}

// The expected results allow reordering with numbered "%n$" arguments only when each number keeps
// its type, and they treat "%%" as literal. They refuse an added %n, a changed count, a length
// modifier, a "*" width, mixed numbered and plain conversions, a lone trailing "%" and an unknown
// conversion. CheckedFormat returns the translation when the check passes, and otherwise the
// source text with fellBack set.
TEST(FormatCheck, TranslationIsUsedOnlyWithTheOriginalsConversions) {
    struct Case {
        const char* original;
        const char* translation;
        bool same;
    } const cases[] = {
        {"%d servers found", "%d Server gefunden", true},
        {"%d servers found", "%s Server%n gefunden", false},
        {"%d servers found", "Server gefunden", false},
        {"%d servers found", "%d von %d Servern", false},
        {"%d servers found", "%ld Server", false},
        {"%d servers found", "100%% %i Server", true},
        {"'%s' is not valid.", "„%s“ ist ungültig.", true},
        {"%s of %d", "%2$d von %1$s", true},  // reordered, same arguments
        {"%s of %d", "%2$s von %1$d", false},
        {"%s and %s", "%2$s und %1$s", true},
        {"%s", "%1$s %s", false},  // numbered and plain mixed
        {"%d", "%*d", false},
        {"%.*f", "%.*f", true},
        {"%d%%", "%d %", false},  // a lone "%" at the end
        {"%d", "%q", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(px::app::SameConversions(c.original, c.translation), c.same)
            << c.original << " -> " << c.translation;
        bool fellBack = false;
        std::string use = px::app::CheckedFormat(c.translation, c.original, &fellBack);
        EXPECT_EQ(use, c.same ? c.translation : c.original);
        EXPECT_EQ(fellBack, !c.same);
    }
}

// Every listed model, and an empty name, must be allowed to run the setup wizard.
TEST(WizardGate, EveryModelCanBeSetUp) {
    CPelnixDialogHost host;
    ASSERT_TRUE(host.HasDialog(CPelnixDialogHost::kWizard));
    for (const char* model : {"NX-238", "NX-138", "NX-146", "NX-246", "NX-446", "NX-456P", ""})
        EXPECT_TRUE(host.CanRunSetupWizard(model)) << model;
}

}  // namespace
