// Datagram acceptance and reply matching of the engine, fed directly (no
// sockets): which replies count, what they change, and how a waiting
// request learns of them.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_wait_ui.h"
#include "protocol/engine.h"

namespace px {
namespace {

using Clock = std::chrono::steady_clock;

const uint8_t kMac[6] = {0x00, 0x1B, 0x2C, 0x00, 0x00, 0x07};
const uint32_t kSender = 0x0A290107;  // 10.41.1.7

std::vector<uint8_t> Reply(uint16_t command, uint16_t sequence, const char origin[2] = "Sv",
                           const std::vector<uint8_t>& items = {}) {
    uint8_t header[8];
    std::memcpy(header, kMac, 6);
    header[6] = static_cast<uint8_t>(origin[0]);
    header[7] = static_cast<uint8_t>(origin[1]);
    std::vector<uint8_t> out(kHeaderSize + items.size());
    BuildPacket(out.data(), out.size(), header, command, sequence, 0, items.data(), items.size());
    return out;
}

// A stored record of the server, with a request outstanding or not.
int AddRecord(Vide_VID_Dll& engine, int sequence, bool awaiting, int awaitedCommand) {
    SERVER_NODE n{};
    std::memcpy(n.PacketHeader, kMac, 6);
    std::strcpy(n.MacText, FormatMacText(kMac).c_str());
    std::strcpy(n.ModelName, "NX-238");
    n.Sequence = sequence;
    n.AwaitingReply = awaiting ? 1 : 0;
    n.AwaitedCommand = awaitedCommand;
    return engine.Servers().AddServer(n);
}

TEST(EngineAcceptance, RepliesCountOnlyForTheOutstandingRequest) {
    const std::vector<uint8_t> model = {40, 7, 'N', 'X', '-', '1', '4', '6', 0};
    struct Case {
        const char* name;
        uint16_t command;
        int sequence;
        bool awaiting;
        int awaitedCommand;
        const char* origin;
        uint16_t replySequence;
        bool accepted;
        int sequenceAfter;
    };
    const Case cases[] = {
        {"matching number", CMD_STATUS_VALUE, 1, true, 34, "Sv", 3, true, 3},
        {"mismatch used all the same", CMD_STATUS_VALUE, 1, true, 34, "Sv", 7, true, 1},
        {"number wraps after 9999", CMD_STATUS_VALUE, 9998, true, 34, "Sv", 0, true, 0},
        {"another command awaited", CMD_STATUS_VALUE, 1, true, 3, "Sv", 3, false, 1},
        {"a client's datagram", CMD_STATUS_VALUE, 1, true, 34, "Cl", 3, false, 1},
        // An accepted details reply nobody waits for refreshes the record.
        {"details refresh", CMD_DETAILS, 1, true, 5, "Sv", 3, true, 3},
        {"details nobody asked for", CMD_DETAILS, 1, false, 5, "Sv", 3, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vide_VID_Dll engine;
        int index = AddRecord(engine, c.sequence, c.awaiting, c.awaitedCommand);
        auto reply = Reply(c.command, c.replySequence, c.origin, model);
        engine.OnDatagram(kSender, reply.data(), reply.size(), 0);
        SERVER_NODE n{};
        ASSERT_TRUE(engine.GetServer(index, &n));
        EXPECT_EQ(n.AwaitingReply, c.awaiting && !c.accepted ? 1 : 0);
        EXPECT_EQ(n.Sequence, c.sequenceAfter);
        EXPECT_STREQ(n.ModelName, c.accepted && c.command == CMD_DETAILS ? "NX-146" : "NX-238");
    }
}

TEST(EngineAcceptance, WaitingRequestGetsTheReplyLateOneGoesNowhere) {
    Vide_VID_Dll engine;
    int index = AddRecord(engine, 1, true, CMD_STATUS_VALUE);
    ProgressLink link;
    auto reply = Reply(CMD_STATUS_VALUE, 3);

    // Matched while waiting (delivered from another thread, as the receive thread does).
    std::thread delivery([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine.OnDatagram(kSender, reply.data(), reply.size(), 0);
    });
    EXPECT_EQ(engine.WaitReply(3000, CMD_STATUS_VALUE, kMac, &link), RC_OK);
    delivery.join();
    uint32_t sender = 0;
    EXPECT_EQ(engine.GetReplyBuffer(&sender), reply);
    EXPECT_EQ(sender, kSender);

    // Arrives after the wait timed out: accepted (the flag clears) but not kept.
    engine.Servers().Update(index, [](SERVER_NODE& n) { n.AwaitingReply = 1; });
    EXPECT_EQ(engine.WaitReply(100, CMD_STATUS_VALUE, kMac, &link), RC_TIMEOUT);
    engine.OnDatagram(kSender, reply.data(), reply.size(), 0);
    SERVER_NODE n{};
    engine.GetServer(index, &n);
    EXPECT_EQ(n.AwaitingReply, 0);
    EXPECT_TRUE(engine.GetReplyBuffer().empty());
}

// The wait dialog is ended by the reply even when the reply comes before the
// dialog is up, and an end meant for an earlier wait does not cut a later one short.
TEST(EngineAcceptance, WaitDialogEndsOnTheReplyWhateverTheOrder) {
    class EarlyReplyUi : public test::FakeWaitUi {
    public:
        std::function<void()> beforeShow;
        WaitOutcome ShowWait(void* parent, int timeoutMs) override {
            if (beforeShow) {
                std::thread(beforeShow).join();
                beforeShow = nullptr;
            }
            return FakeWaitUi::ShowWait(parent, timeoutMs);
        }
    };
    Vide_VID_Dll engine;
    AddRecord(engine, 1, true, CMD_STATUS_VALUE);
    EarlyReplyUi ui;
    engine.SetWaitUi(&ui);
    auto reply = Reply(CMD_STATUS_VALUE, 3);
    ui.beforeShow = [&] { engine.OnDatagram(kSender, reply.data(), reply.size(), 0); };
    auto start = Clock::now();
    EXPECT_EQ(engine.WaitReply(3000, CMD_STATUS_VALUE, kMac, nullptr), RC_OK);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(ui.Ends(), 1);

    ui.EndWait(WaitOutcome::Completed);  // stale: nothing waits now
    start = Clock::now();
    EXPECT_EQ(engine.WaitReply(300, CMD_STATUS_VALUE, kMac, nullptr), RC_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    engine.SetWaitUi(nullptr);
}

}  // namespace
}  // namespace px
