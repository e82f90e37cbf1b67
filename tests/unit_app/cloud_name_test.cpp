// A cloud name as the relay service hands it out, seen by the server list
// and by the details dialog.
#include <gtest/gtest.h>

#include <string>

#include "list/server_list_model.h"
#include "detail_rows/detail_rows.h"
#include "detail_replies.h"

namespace {

std::string DeviceUrlRow(const std::string& cloudName) {
    const uint8_t version[8] = {0x42, 254, 0, 0, 0, 0, 0, 0};
    auto reply = px::test::DetailsReply([&](px::ItemList& it) {
        it.AddBytes(2, version, sizeof version);
        px::test::AddMac(it, 12, "02-4F-7D-00-00-09");
    });
    px::DetailRows rows = px::BuildDetailRows(reply.data(), reply.size(), cloudName);
    for (const auto& row : rows.rows)
        if (row.label == "Skyrell Device URL")
            return row.value;
    return "(no row)";
}

TEST(CloudName, RelayNamesAreShownInTheListAndTheDetails) {
    for (const char* suffix : {px::app::kCloudRelaySuffix, px::app::kCloudRelayTestSuffix}) {
        const std::string name = std::string("office-nas") + suffix;
        EXPECT_EQ(px::app::CloudNameAsShown(name), "office-nas") << name;
        EXPECT_EQ(DeviceUrlRow(name), name);
    }
    EXPECT_EQ(DeviceUrlRow("--"), "--");
}

}  // namespace
