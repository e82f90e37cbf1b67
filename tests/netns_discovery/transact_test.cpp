// The request exchange end to end: the retry schedule across endpoints,
// cancelling, and requests from several threads at once.
#include <atomic>
#include <chrono>
#include <thread>

#include "fake_wait_ui.h"
#include "fixture.h"

namespace px {
namespace {

using test::PeerProcess;
using test::WaitFor;

// Details (command 5) behaviour of a server: silent, or answering from the Nth try.
json WithDetailsBehaviour(json server, json command5) {
    server["behaviour"] = {{"commands", {{"5", std::move(command5)}}}};
    return server;
}

TEST_F(EngineTest, TransactRetriesThenMovesOnEndpointByEndpoint) {
    const std::string mac = "00-1B-2C-00-03-01";
    struct Case {
        const char* name;
        json command5;
        int expected;
        size_t tries;
    };
    const Case cases[] = {
        {"silent", {{"silent", true}}, RC_TIMEOUT, 6},
        // Its fourth arrival on LAN 1 is the fifth try overall.
        {"answers late", {{"answer_from_try", 4}}, RC_OK, 5},
    };
    const int T = 300, S = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerProcess lan1(1), lan2(2);
        ASSERT_NO_FATAL_FAILURE(StartBothLans(
            lan1, lan2,
            {WithDetailsBehaviour(CompleteServer(mac, "10.41.3.1", "Slow"), c.command5)}));
        ASSERT_EQ(m_engine.GetEndpointCount(), 2);
        const int first = Node(mac).SocketIndex;
        const int lanOf[2] = {EndpointOf("ws1") == 0 ? 1 : 2, EndpointOf("ws1") == 0 ? 2 : 1};

        ProgressLink link;
        int index = m_engine.FindServerIndex(mac.c_str());
        EXPECT_EQ(m_engine.Transact(mac.c_str(), index, CMD_DETAILS, nullptr, &link, T, 3, S),
                  c.expected);
        // Three tries on the endpoint that heard the server, then one pass more
        // with each try on the next endpoint in turn.
        std::vector<int> expectedLans;
        for (int j = 0; j < 3; ++j) expectedLans.push_back(lanOf[first]);
        for (int j = 1; j <= 3; ++j) expectedLans.push_back(lanOf[(first + j) % 2]);
        expectedLans.resize(c.tries);

        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto tries = MergedRx({&lan1, &lan2}, CMD_DETAILS);
        std::vector<int> lans;
        for (const auto& t : tries) {
            lans.push_back(t.first);
            EXPECT_EQ(t.second["mac"], mac);
            EXPECT_EQ(t.second["seq"], 2);  // sending never moves the sequence
        }
        EXPECT_EQ(lans, expectedLans);
        if (c.expected != RC_TIMEOUT || tries.size() != 6) continue;
        // The wait grows with each try and starts again short on the next pass
        // (bench/bench_requests measures the schedule itself).
        std::vector<double> gap;
        for (size_t i = 1; i < tries.size(); ++i)
            gap.push_back(tries[i].second["t"].get<double>() -
                          tries[i - 1].second["t"].get<double>());
        EXPECT_LT(gap[0], gap[1]);
        EXPECT_LT(gap[1], gap[2]);
        EXPECT_LT(gap[3], gap[2]);
    }
}

// Another client's search makes the server send its discovery reply while our
// request to it is outstanding; the request's reply must still be matched.
TEST_F(EngineTest, DiscoveryReplyDuringARequestKeepsItOutstanding) {
    const std::string mac = "00-1B-2C-00-03-10";
    PeerProcess peer(1);
    ASSERT_NO_FATAL_FAILURE(
        StartPeer(peer, Fleet({WithDetailsBehaviour(CompleteServer(mac, "10.41.3.10", "Busy"),
                                                    {{"delay_ms", 500}})})));
    m_engine.Refresh();
    ASSERT_TRUE(WaitFor([&] { return m_recorder.EventsFor(mac).size() == 3; }, 3000));
    peer.ClearLog();

    std::atomic<int> rc{99};
    std::thread worker([&] {
        ProgressLink link;
        rc = m_engine.Transact(mac.c_str(), m_engine.FindServerIndex(mac.c_str()), CMD_DETAILS,
                               nullptr, &link, 1500, 3, 0);
    });
    ASSERT_TRUE(WaitFor([&] { return !peer.Received(CMD_DETAILS).empty(); }, 2000));
    m_engine.SendDiscovery();
    worker.join();
    EXPECT_EQ(rc.load(), RC_OK);
    EXPECT_EQ(peer.Sent(CMD_DISCOVERY).size(), 1u);
    EXPECT_EQ(peer.Received(CMD_DETAILS).size(), 1u) << "the first reply was used, no retry";
    EXPECT_EQ(Node(mac).AwaitingReply, 0);
}

TEST_F(EngineTest, CancelEndsTheRequestAtOnceWithoutRetrying) {
    const std::string mac = "00-1B-2C-00-04-01";
    PeerProcess peer(1);
    ASSERT_NO_FATAL_FAILURE(
        StartPeer(peer, Fleet({WithDetailsBehaviour(CompleteServer(mac, "10.41.4.1", "Mute"),
                                                    {{"silent", true}})})));
    m_engine.Refresh();
    ASSERT_TRUE(WaitServers(1));
    int index = m_engine.FindServerIndex(mac.c_str());
    test::FakeWaitUi ui;
    m_engine.SetWaitUi(&ui);

    for (bool withLink : {true, false}) {
        SCOPED_TRACE(withLink ? "worker with a link" : "wait dialog");
        peer.ClearLog();
        std::atomic<int> cancel{0}, percent{0};
        ProgressLink link{&cancel, &percent};
        std::thread canceller;
        if (withLink) {
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                cancel = 1;
            });
        } else {
            ui.CancelNextAfter(400);
        }
        int rc = m_engine.Transact(mac.c_str(), index, CMD_DETAILS, nullptr,
                                   withLink ? &link : nullptr, 5000, 3, 2500);
        if (canceller.joinable()) canceller.join();
        EXPECT_EQ(rc, RC_CANCELLED);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(peer.Received(CMD_DETAILS).size(), 1u) << "a cancelled request is not retried";
        if (withLink) {
            EXPECT_GT(percent.load(), 0);
            EXPECT_LT(percent.load(), 20);
        }
    }
    EXPECT_EQ(ui.Shows(), 1);
}

// A worker's request is outstanding when another request starts on a thread
// that must keep running meanwhile: the user-interface thread (which waits in
// the wait dialog) or the thread that delivers datagrams (a request made from
// the server callback). Both requests succeed, first come first served.
TEST_F(EngineTest, ConcurrentRequestsFromWorkerAndInteractiveThreadsBothSucceed) {
    const std::string slow = "00-1B-2C-00-05-01", quick = "00-1B-2C-00-05-02";
    for (bool fromCallback : {false, true}) {
        SCOPED_TRACE(fromCallback ? "from the server callback" : "from the UI thread");
        PeerProcess peer(1);
        ASSERT_NO_FATAL_FAILURE(
            StartPeer(peer, Fleet({WithDetailsBehaviour(CompleteServer(slow, "10.41.5.1", "Slow"),
                                                        {{"delay_ms", 1000}}),
                                   CompleteServer(quick, "10.41.5.2", "Quick")})));
        test::FakeWaitUi ui;
        m_engine.SetWaitUi(&ui);
        m_engine.Refresh();
        ASSERT_TRUE(WaitServers(2));
        // No discovery reply of the slow server may refresh its record (and
        // clear its outstanding request) while the test runs.
        ASSERT_TRUE(
            peer.Patch(slow, {{"behaviour", {{"commands", {{"1", {{"silent", true}}}}}}}})["ok"]);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        peer.ClearLog();

        std::atomic<int> workerRc{99}, otherRc{99};
        std::atomic<bool> armed{false};
        std::thread::id otherThread;
        std::thread worker([&] {
            ProgressLink link;
            workerRc = m_engine.Transact(slow.c_str(), m_engine.FindServerIndex(slow.c_str()),
                                         CMD_DETAILS, nullptr, &link, 3000, 1, 0);
        });
        ASSERT_TRUE(WaitFor([&] { return !peer.Received(CMD_DETAILS).empty(); }, 2000));
        auto ask = [&] {
            otherThread = std::this_thread::get_id();
            otherRc = m_engine.Transact(quick.c_str(), m_engine.FindServerIndex(quick.c_str()),
                                        CMD_DETAILS, nullptr, nullptr, 3000, 1, 0);
        };
        if (fromCallback) {
            m_recorder.SetHook([&](const CallbackEvent& e) {
                if (e.mac == quick && armed.exchange(false)) ask();
            });
            armed = true;
            m_engine.SendDiscovery();
            ASSERT_TRUE(WaitFor([&] { return otherRc != 99; }, 6000));
        } else {
            ask();
        }
        worker.join();
        m_recorder.SetHook(nullptr);
        m_engine.SetWaitUi(nullptr);

        EXPECT_EQ(workerRc.load(), RC_OK);
        EXPECT_EQ(otherRc.load(), RC_OK);
        auto requests = peer.Received(CMD_DETAILS);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0]["mac"], slow);
        EXPECT_EQ(requests[1]["mac"], quick);
        if (fromCallback) {
            EXPECT_EQ(otherThread, m_engine.ReceiveThreadId());
            EXPECT_EQ(ui.Shows(), 0);
        } else {
            EXPECT_GT(ui.Idles(), 0) << "the UI thread was kept alive while it waited its turn";
            // The wait dialog is skipped when the reply beat it.
            EXPECT_LE(ui.Shows(), 1);
            for (auto id : ui.ShowThreads()) EXPECT_EQ(id, std::this_thread::get_id());
        }
    }
}

}  // namespace
}  // namespace px
