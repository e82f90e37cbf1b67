// The exported server list as other programs read it: hostile names survive
// Python's csv and json readers unchanged, formula cells are neutralised.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/list_export.h"
#include "test_support.h"

namespace px {
namespace {

// Runs the repository's Python reader on both files and returns everything it prints. If popen
// fails the result is empty, which the JSON parse in the test then rejects.
std::string ReadWith(const std::string& csvPath, const std::string& jsonPath) {
    std::string cmd = "python3 " + std::string(PELNIX_SOURCE_DIR) +
                      "/tests/unit_watch/read_export.py '" + csvPath + "' '" + jsonPath + "'";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(ListExport, HostileNamesRoundTripThroughCsvAndJsonReaders) {
    // The names cover commas and quotes, CR and LF inside a name, cells starting with =, +, -, @
    // or a tab, non-ASCII text, and an empty name.
    const std::vector<std::string> names = {
        "Plain",
        "Comma, \"quoted\" name",
        "Two\nlines\r\nand CR",
        "=cmd|' /C calc'!A0",
        "+SUM(1,2)",
        "-2+3",
        "@import",
        "\tTabbed",
        "Grüße ☃ 名前",
        "",
    };
    std::vector<std::vector<std::string>> rows;
    std::vector<SERVER_NODE> nodes;
    for (size_t i = 0; i < names.size(); ++i) {
        rows.push_back({names[i], "10.41.4." + std::to_string(i + 1), "--"});
        SERVER_NODE n{};
        CopyText(n.ServerName, sizeof n.ServerName, names[i].c_str());
        CopyText(n.MacText, sizeof n.MacText, "00-1B-2C-00-00-01");
        n.IpAddress = 0x0A290401 + static_cast<uint32_t>(i);
        nodes.push_back(n);
    }
    test::TempDir dir("pxexport");
    const std::string csvPath = dir.File("list.csv"), jsonPath = dir.File("list.JSON");
    ASSERT_TRUE(WriteTextFile(csvPath, WriteCsv({"Name", "IP Address", "=Header"}, rows)));
    ASSERT_TRUE(WriteTextFile(jsonPath, WriteServersJson(nodes)));
    EXPECT_TRUE(IsJsonFileName(jsonPath));
    EXPECT_FALSE(IsJsonFileName(csvPath));

    // With exceptions turned off, bad input parses to a discarded value instead of throwing, so
    // the is_object check reports the failure.
    nlohmann::json seen = nlohmann::json::parse(ReadWith(csvPath, jsonPath), nullptr, false);
    ASSERT_TRUE(seen.is_object()) << "the readers failed";
    const auto& csvRows = seen["csv"];
    ASSERT_EQ(csvRows.size(), names.size() + 1);
    EXPECT_EQ(csvRows[0], nlohmann::json({"Name", "IP Address", "'=Header"}));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // A cell counts as a formula when its first character is =, +, -, @, a tab or a CR. The
        // reader then sees it with a leading single quote, so "-2+3" comes back as "'-2+3", and
        // the header "=Header" as "'=Header".
        bool formula = !name.empty() && std::string("=+-@\t\r").find(name[0]) != std::string::npos;
        EXPECT_EQ(csvRows[i + 1][0], formula ? "'" + name : name) << i;
        EXPECT_EQ(csvRows[i + 1].size(), 3u) << i;
        // JSON is no spreadsheet: its values stay as they are.
        EXPECT_EQ(seen["json"][i]["name"], name) << i;
        EXPECT_EQ(seen["json"][i]["address"], "10.41.4." + std::to_string(i + 1));
    }
    // A planted link is not written through.
    const std::string target = dir.Write("target.txt", "keep");
    const std::string link = dir.File("link.csv");
    // The path is a symlink to target.txt, and WriteTextFile must return false without changing
    // the target's content.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(WriteTextFile(link, "x"));
    EXPECT_EQ(test::ReadFile(target), "keep");
}

}  // namespace
}  // namespace px
