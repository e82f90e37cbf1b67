// Release catalogues from fixture documents, including hostile ones.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "net/release_catalogue.h"
#include "net/xml_reader.h"

namespace px {
namespace {

// Only model elements directly under storage and under MPX are taken. notAModel and the model
// under other are skipped, which gives two models.
const char kPrimary[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<docRoot>
  <storage>
    <model>
      <productName>Storage</productName>
      <modelName>NX-256</modelName>
      <internalModelName>NX-256</internalModelName>
      <firmware>
        <version>4.2.3</version><buildNumber>20160301</buildNumber>
        <severity>1</severity><pubDate>2016-03-01</pubDate>
        <downloadURL>http://fw.example.net/Storage/NX-256/fw.zip</downloadURL>
        <note>skipped</note>
      </firmware>
      <firmware><version>4.2.2</version><downloadURL>ftp://fw.example.net/a.img</downloadURL></firmware>
    </model>
    <notAModel><modelName>NX-999</modelName></notAModel>
  </storage>
  <other><model><modelName>NX-000</modelName></model></other>
  <MPX>
    <model><modelName>MPX-7000</modelName><firmware><version> 1.0 </version></firmware></model>
  </MPX>
</docRoot>)";

// NX-256 appears again with a "u" version; it is appended as a separate model, not merged with the
// first.
const char kSecondary[] = R"(<docRoot><storage><model>
  <modelName>NX-256</modelName><firmware><version>4.2.3u</version></firmware>
</model></storage></docRoot>)";

// Parse accepts a string or a stream with a source number. Each document's models are appended
// after the earlier ones and tagged with that source.
TEST(FirmwareCatalogueTest, DocumentsAppendInOrderWithTheirSource) {
    FirmwareCatalogue c;
    // A wrong root adds nothing and does not mark the catalogue loaded.
    EXPECT_FALSE(
        c.Parse("<DocRoot><storage><model><modelName>X</modelName></model></storage>"
                "</DocRoot>",
                0));
    // The root name is matched with its case, so "DocRoot" fails.
    EXPECT_FALSE(c.IsLoaded());
    EXPECT_TRUE(c.Models().empty());

    ASSERT_TRUE(c.Parse(kPrimary, 0));
    EXPECT_TRUE(c.IsLoaded());
    std::istringstream second(kSecondary);
    ASSERT_TRUE(c.Parse(second, 1));
    auto models = c.Models();
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[0].modelName, "NX-256");
    EXPECT_EQ(models[0].source, 0);
    EXPECT_EQ(models[0].productName, "Storage");
    // Both firmware entries under the model are kept, in document order.
    ASSERT_EQ(models[0].firmware.size(), 2u);
    EXPECT_EQ(models[0].firmware[0].version, "4.2.3");
    EXPECT_EQ(models[0].firmware[0].buildNumber, "20160301");
    EXPECT_EQ(models[0].firmware[0].severity, "1");
    EXPECT_EQ(models[0].firmware[0].pubDate, "2016-03-01");
    EXPECT_EQ(models[0].firmware[0].downloadURL, "http://fw.example.net/Storage/NX-256/fw.zip");
    EXPECT_EQ(models[1].modelName, "MPX-7000");
    EXPECT_EQ(models[1].firmware[0].version, " 1.0 ");  // not trimmed
    EXPECT_EQ(models[2].modelName, "NX-256");
    EXPECT_EQ(models[2].source, 1);

    // FindModel matches both the exact name and the source, so source 1 finds the second NX-256
    // entry rather than the first.
    auto found = c.FindModel("NX-256", 1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->firmware[0].version, "4.2.3u");
    EXPECT_FALSE(c.FindModel("nx-256", 0).has_value());  // exact names

    // A broken document later on keeps what is there.
    EXPECT_FALSE(c.Parse("<docRoot><storage>", 0));
    // That document fails because its root is never closed.
    EXPECT_EQ(c.Models().size(), 3u);
    EXPECT_TRUE(c.IsLoaded());
}

// The first application is another program. In the second, the Windows platform comes before
// applicationName, and only the Linux platform's releases are read.
const char kSoftware[] = R"(<docRoot>
  <utility>
    <application>
      <applicationName>Other</applicationName>
      <platform><platformName>Linux</platformName>
        <software><version>9.9.9</version><buildNumber>999</buildNumber></software>
      </platform>
    </application>
    <application>
      <platform><platformName>Windows</platformName>
        <software><version>8.0.0</version><buildNumber>800</buildNumber></software>
      </platform>
      <applicationName>Pelnix</applicationName>
      <productName>Pelnix</productName>
      <platform><platformName>Linux</platformName>
        <software><version>1.2.0</version><buildNumber>101</buildNumber>
          <releaseDate>2016-01-01</releaseDate>
          <downloadURL> http://fw.example.net/pelnix.tar.gz </downloadURL></software>
        <software><version>1.1.0</version><buildNumber>001</buildNumber></software>
      </platform>
    </application>
  </utility>
</docRoot>)";

TEST(SoftwareCatalogueTest, OnlyLinuxReleasesOfThisProgramCount) {
    // The catalogue is reached through GetSoftwareCatalogue and shared across calls, so it is
    // cleared before and after use.
    ClearSoftwareCatalogue();
    EXPECT_FALSE(IsNewerProgramAvailable("1.1.1.091"));  // empty catalogue
    std::istringstream in(kSoftware);
    ASSERT_TRUE(ParseSoftwareCatalogue(in));
    SoftwareCatalogue& c = GetSoftwareCatalogue();
    EXPECT_TRUE(c.IsLoaded());
    auto apps = c.Applications();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].applicationName, "Pelnix");
    ASSERT_EQ(apps[0].releases.size(), 2u);  // the Windows release is not read
    EXPECT_EQ(apps[0].releases[0].version, "1.2.0");
    EXPECT_EQ(apps[0].releases[0].downloadURL, " http://fw.example.net/pelnix.tar.gz ");

    // The last dotted part of the program version is its build, and the rest is its release. Both
    // are compared with the catalogue as byte strings: "1.2.0" beats "1.10.0", "2" beats "101",
    // and "1.2.0" splits into release "1.2" and build "0", which is older than release "1.2.0".
    struct {
        const char* program;
        bool newer;
    } cases[] = {
        {"1.10.0.050", true},                   // byte-wise: "1.2.0" > "1.10.0"
        {"1.2.0.100", true},                    // same release, "101" > "100"
        {"1.2.0.101", false},                   // same release and build
        {"1.2.0.2", false},                     // "101" < "2" byte-wise
        {"1.3.0.001", false}, {"1.2.0", true},  // release "1.2", build "0"
    };
    for (const auto& k : cases) EXPECT_EQ(IsNewerProgramAvailable(k.program), k.newer) << k.program;

    ClearSoftwareCatalogue();
    EXPECT_FALSE(c.IsLoaded());
    EXPECT_TRUE(c.Applications().empty());
    EXPECT_FALSE(c.Parse(std::string("<notRoot/>")));
    EXPECT_FALSE(c.IsLoaded());
}

// Each document must make both catalogue types fail, leave them unloaded and add no models.
TEST(HostileDocuments, FailCleanlyAndAddNothing) {
    std::string deep;
    // 100000 nested open tags, far deeper than the 32 levels that still load.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    // Each entity repeats the one before ten times, so d would expand to 10000 characters.
    // ParseXml is expected to refuse the document with an error mentioning the document type.
    std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE docRoot [\n <!ENTITY a \"aaaaaaaaaa\">\n"
        " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
        " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n]>\n"
        "<docRoot><storage><model><modelName>&d;</modelName></model></storage></docRoot>";
    std::string external =
        "<!DOCTYPE docRoot [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<docRoot><storage><model><modelName>&x;</modelName></model></storage></docRoot>";
    std::string undefined =
        "<docRoot><storage><model><modelName>&x;</modelName></model>"
        "</storage></docRoot>";
    // 9 MiB of spaces inside a valid root, refused although the structure is sound.
    std::string huge = "<docRoot>" + std::string(9 * 1024 * 1024, ' ') + "</docRoot>";
    // The root plus 31 nested a elements make 32 levels, closed in reverse order.
    std::string depth32;  // legal nesting just inside the limit still loads
    for (int i = 0; i < 32; ++i) depth32 += i == 0 ? "<docRoot>" : "<a>";
    for (int i = 31; i >= 0; --i) depth32 += i == 0 ? "</docRoot>" : "</a>";

    for (const std::string* doc : {&deep, &laughs, &external, &undefined, &huge}) {
        FirmwareCatalogue c;
        EXPECT_FALSE(c.Parse(*doc, 0));
        EXPECT_FALSE(c.IsLoaded());
        EXPECT_TRUE(c.Models().empty());
        SoftwareCatalogue s;
        EXPECT_FALSE(s.Parse(*doc));
        EXPECT_FALSE(s.IsLoaded());
    }
    std::string error;
    // On failure ParseXml returns null and fills error; the test checks only part of that text.
    EXPECT_EQ(ParseXml(laughs, {}, &error), nullptr);
    EXPECT_NE(error.find("document type"), std::string::npos) << error;
    EXPECT_EQ(ParseXml(deep, {}, &error), nullptr);
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
    FirmwareCatalogue ok;
    EXPECT_TRUE(ok.Parse(depth32, 0));
}

}  // namespace
}  // namespace px
