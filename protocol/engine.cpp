// The discovery engine: endpoints, the receive thread, datagram acceptance,
// discovery and the request/reply exchange shared by every management request.
#include "engine.h"
#include "trace.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace px {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Header bytes 0..7 of a request: the server's MAC and the client origin "Cl".
void RequestHeader(const uint8_t mac[6], uint8_t out[8]) {
    std::memcpy(out, mac, 6);
    out[6] = 'C';
    out[7] = 'l';
}

// A datagram is read in bursts per endpoint; this bounds one burst so that a
// flooded endpoint does not starve the others.
constexpr int kBurst = 256;
// Step of the waits that poll (busy flags, the receive thread's own waits).
constexpr int kPollStepMs = 50;

}  // namespace

Vide_VID_Dll::Vide_VID_Dll() = default;

Vide_VID_Dll::~Vide_VID_Dll() {
    StopReceiver();
    CloseSockets();
    m_servers.ClearServers();
}

// ---- settings ------------------------------------------------------------

void Vide_VID_Dll::LoadSettings() { LoadSettings(SettingsFilePath()); }

void Vide_VID_Dll::LoadSettings(const std::string& path) { m_settings = ReadEngineSettings(path); }

// ---- endpoints -----------------------------------------------------------

bool Vide_VID_Dll::OpenSockets(bool /*force*/) {
    // Forcing does not reopen endpoints that are already open.
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (!m_endpoints.empty()) return true;
    std::vector<LocalAddress> addrs;
    EnumerateLocalAddresses(&addrs, kMaxEndpoints);
    m_localAddresses = addrs;
    for (const auto& a : addrs) {
        auto ep = std::make_unique<CBroadcastSocket>(a, m_port);
        if (ep->IsOk() && static_cast<int>(m_endpoints.size()) < kMaxEndpoints)
            m_endpoints.push_back(std::move(ep));
    }
    if (m_endpoints.empty()) return false;
    ++m_generation;
    if (!m_rxThread.joinable()) {
        if (::pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            m_wakePipe[0] = m_wakePipe[1] = -1;
            m_endpoints.clear();
            return false;
        }
        m_stopRx = false;
        m_rxThread = std::thread(&Vide_VID_Dll::ReceiveLoop, this);
        m_rxId = m_rxThread.get_id();
    } else {
        WakeReceiver();
    }
    return true;
}

void Vide_VID_Dll::CloseSockets() {
    std::vector<std::unique_ptr<CBroadcastSocket>> old;
    std::unique_lock<std::mutex> lock(m_socketMutex);
    if (m_endpoints.empty()) return;
    old.swap(m_endpoints);
    uint64_t gen = ++m_generation;
    if (m_rxThread.joinable() && !m_stopRx) {
        if (OnReceiveThread()) {
            // Called from a callback: the thread may still be reading these
            // endpoints further up its stack; it frees them on its next round.
            for (auto& ep : old) m_retired.push_back(std::move(ep));
            return;
        }
        WakeReceiver();
        m_ackCv.wait(lock, [&] { return m_ackGeneration >= gen || m_stopRx; });
    }
    lock.unlock();
    old.clear();
}

int Vide_VID_Dll::GetEndpointCount() const {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return static_cast<int>(m_endpoints.size());
}

void Vide_VID_Dll::SetCallback(ServerCallback fn, void* userData) {
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_callback = fn;
        m_callbackData = userData;
    }
    if (!fn) CloseSockets();
}

void Vide_VID_Dll::ReleasePortIfAsked() {
    if (m_settings.releasePortAfterUse) CloseSockets();
}

bool Vide_VID_Dll::SendToSockets(const uint8_t* data, size_t len, int endpoint) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    bool sent = false;
    const uint32_t to = m_destination.load() ? m_destination.load() : 0xFFFFFFFFu;
    if (endpoint < 0) {
        for (auto& ep : m_endpoints) sent = ep->SendTo(data, len, to) || sent;
    } else if (endpoint < static_cast<int>(m_endpoints.size())) {
        sent = m_endpoints[static_cast<size_t>(endpoint)]->SendTo(data, len, to);
    }
    return sent;
}

Vide_VID_Dll::DatagramCounts Vide_VID_Dll::GetDatagramCounts() const {
    DatagramCounts c;
    c.own = m_countOwn.load();
    c.clientOrigin = m_countClient.load();
    c.zeroMac = m_countZeroMac.load();
    c.malformed = m_countMalformed.load();
    c.discovery = m_countDiscovery.load();
    return c;
}

// ---- receive thread ------------------------------------------------------

void Vide_VID_Dll::WakeReceiver() {
    if (m_wakePipe[1] >= 0) {
        char c = 1;
        ssize_t n = ::write(m_wakePipe[1], &c, 1);
        (void)n;  // a full pipe already wakes the thread
    }
}

void Vide_VID_Dll::ReceiveLoop() {
    while (!m_stopRx.load()) PollOnce(-1);
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_retired.clear();
    m_ackCv.notify_all();
}

void Vide_VID_Dll::StopReceiver() {
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (!m_rxThread.joinable()) return;
        m_stopRx = true;
        WakeReceiver();
        m_ackCv.notify_all();
    }
    if (OnReceiveThread()) {
        m_rxThread.detach();  // destroyed from its own callback: nothing sane left to do
    } else {
        m_rxThread.join();
    }
    m_rxId = std::thread::id();
    for (int& fd : m_wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void Vide_VID_Dll::PollOnce(int timeoutMs) {
    struct Watched {
        CBroadcastSocket* ep;
        int index;
        bool duplicate;  // another endpoint on the same interface already hears these
    };
    std::vector<Watched> watched;
    std::vector<uint32_t> locals;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (m_pollDepth == 0) {
            // No endpoint of an earlier round is referenced any more.
            m_retired.clear();
            m_ackGeneration = m_generation;
            m_ackCv.notify_all();
        }
        for (size_t i = 0; i < m_endpoints.size(); ++i) {
            CBroadcastSocket* ep = m_endpoints[i].get();
            bool dup = false;
            for (size_t j = 0; j < i && ep->BoundToDevice(); ++j) {
                if (m_endpoints[j]->BoundToDevice() &&
                    m_endpoints[j]->Local().ifindex == ep->Local().ifindex)
                    dup = true;
            }
            watched.push_back({ep, static_cast<int>(i), dup});
        }
        for (const auto& a : m_localAddresses) locals.push_back(a.addr);
    }

    std::vector<pollfd> fds;
    fds.push_back({m_wakePipe[0], POLLIN, 0});
    for (const auto& w : watched) fds.push_back({w.ep->Fd(), POLLIN, 0});
    int rc = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
    if (rc <= 0) return;
    if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(m_wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    ++m_pollDepth;
    uint8_t buffer[kMaxDatagramSize];
    for (size_t k = 0; k < watched.size(); ++k) {
        if (!(fds[k + 1].revents & POLLIN)) continue;
        const Watched& w = watched[k];
        for (int burst = 0; burst < kBurst; ++burst) {
            uint32_t sender = 0;
            int n = w.ep->Receive(buffer, sizeof buffer, &sender);
            if (n < 0) break;
            if (n == 0 || w.duplicate) continue;
            // This computer's own broadcasts come back through the socket.
            if (std::find(locals.begin(), locals.end(), sender) != locals.end()) {
                ++m_countOwn;
                continue;
            }
            OnDatagram(sender, buffer, static_cast<size_t>(n), w.index);
        }
    }
    --m_pollDepth;
}

// ---- discovery -----------------------------------------------------------

void Vide_VID_Dll::SendDiscovery() {
    std::vector<uint8_t> req = BuildDiscoveryRequest();
    SendToSockets(req.data(), req.size(), -1);
}

void Vide_VID_Dll::Refresh() {
    m_servers.ClearServers();
    if (!OpenSockets(false)) return;
    SendDiscovery();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SendDiscovery();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    SendDiscovery();
}

void Vide_VID_Dll::OnDatagram(uint32_t sender, const uint8_t* data, size_t len, int endpoint) {
    PacketHeaderFields h;
    if (!ParseHeader(data, len, &h)) {
        ++m_countMalformed;
        return;
    }
    if (IsClientOrigin(data, len)) {  // another client's request, or our own
        ++m_countClient;
        return;
    }

    if (TraceEnabled())
        Trace(kTraceDiscovery, "rx %s from %s: command %u sequence %u status %u, %zu bytes",
              FormatMacText(h.mac).c_str(), FormatIp(sender).c_str(), h.command, h.sequence,
              h.status, len);
    if (h.command != CMD_DISCOVERY) {
        int idx = m_servers.FindWaitingServer(data);
        if (idx < 0) return;
        bool accepted = false;
        m_servers.Update(idx, [&](SERVER_NODE& n) {
            if (!n.AwaitingReply || std::memcmp(n.PacketHeader, data, 6) != 0) return;
            if (n.AwaitedCommand != h.command) return;
            // A sequence mismatch is tolerated; the reply is used all the same.
            if (h.sequence == (n.Sequence + 2) % kSequenceModulo) n.Sequence = h.sequence;
            n.AwaitingReply = 0;
            accepted = true;
        });
        if (!accepted) return;
    }

    bool matched = false;
    bool endDialog = false;
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        if (m_waiting && h.command == m_awaitedCommand &&
            std::memcmp(h.mac, m_awaitedMac, 6) == 0) {
            m_replySender = sender;
            m_reply.assign(data, data + std::min<size_t>(len, kMaxDatagramSize));
            m_replyMatched = true;
            m_waiting = false;
            endDialog = m_waitDialogShown;
            matched = true;
            m_replyCv.notify_all();
        }
    }
    if (endDialog && m_waitUi) m_waitUi->EndWait(WaitOutcome::Completed);
    if (matched && h.command != CMD_DISCOVERY) return;

    if (h.command == CMD_DISCOVERY) {
        HandleDiscoveryReply(sender, data, len, endpoint);
    } else if (h.command == CMD_DETAILS) {
        HandleDetailsReply(data, len);
    }
}

void Vide_VID_Dll::HandleDiscoveryReply(uint32_t sender, const uint8_t* data, size_t len,
                                        int endpoint) {
    SERVER_NODE node;
    bool incomplete = false;
    if (!BuildServerNode(data, len, sender, &node, &incomplete)) {
        ++m_countZeroMac;  // the header was checked before: only the MAC can fail
        return;
    }
    ++m_countDiscovery;
    // Requests to this server go first through the endpoint that heard it.
    node.SocketIndex = endpoint < 0 ? 0 : endpoint;
    node.Reported = 0;
    // Appends, or refreshes the stored record keeping its password and the
    // state of a request still waiting for this server.
    int idx = m_servers.AddOrRefresh(node);
    SERVER_NODE stored;
    if (!m_servers.GetServer(idx, &stored)) return;
    TellCallback(stored);
    m_servers.Update(idx, [&](SERVER_NODE& n) {
        if (strcasecmp(n.MacText, stored.MacText) == 0) n.Reported = 1;
    });
    if (incomplete) SendDetailsRequest(idx);
}

void Vide_VID_Dll::HandleDetailsReply(const uint8_t* data, size_t len) {
    int idx = m_servers.FindServerByHeader(data);
    if (idx < 0) return;
    SERVER_NODE copy;
    bool found = m_servers.Update(idx, [&](SERVER_NODE& n) {
        ApplyDetailsReply(&n, data, len);
        copy = n;
    });
    if (found) TellCallback(copy);
}

void Vide_VID_Dll::TellCallback(const SERVER_NODE& node) {
    ServerCallback fn;
    void* userData;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        fn = m_callback;
        userData = m_callbackData;
    }
    if (!fn) return;
    std::string address = FormatIp(node.IpAddress);
    std::string version = VersionForDisplay(node);
    std::string model = ModelForDisplay(node);
    const char* cloud = node.CloudDeviceName[0] ? node.CloudDeviceName : "--";
    fn(&node, address.c_str(), version.c_str(), model.c_str(), node.MacText, cloud, userData, "");
}

void Vide_VID_Dll::SendDetailsRequest(int index) {
    SERVER_NODE copy;
    bool found = m_servers.Update(index, [&](SERVER_NODE& n) {
        n.AwaitedCommand = CMD_DETAILS;
        n.AwaitingReply = 1;
        copy = n;
    });
    if (!found) return;
    uint8_t header[8];
    RequestHeader(copy.PacketHeader, header);
    uint8_t packet[kHeaderSize];
    int n = BuildPacket(packet, sizeof packet, header, CMD_DETAILS, NextSequence(copy.Sequence), 0,
                        nullptr, 0);
    if (n > 0) SendToSockets(packet, static_cast<size_t>(n), -1);
}

// ---- requests ------------------------------------------------------------

int Vide_VID_Dll::SendRequest(int index, uint16_t command, const ItemList* items, bool advance) {
    uint8_t payload[kMaxRequestSize - kHeaderSize];
    size_t payloadLen = items ? items->Serialise(payload, sizeof payload) : 0;
    int endpoints = GetEndpointCount();
    SERVER_NODE copy;
    bool found = m_servers.Update(index, [&](SERVER_NODE& n) {
        n.AwaitedCommand = command;
        n.AwaitingReply = 1;
        if (advance) {
            ++n.SocketIndex;
            if (n.SocketIndex >= endpoints) n.SocketIndex = 0;
        }
        copy = n;
    });
    if (!found) return RC_UNKNOWN;
    uint8_t header[8];
    RequestHeader(copy.PacketHeader, header);
    uint8_t packet[kMaxRequestSize];
    int n = BuildPacket(packet, sizeof packet, header, command, NextSequence(copy.Sequence), 0,
                        payload, payloadLen);
    // The endpoints may have been reopened with fewer entries since the
    // index was stored; wrap rather than send nowhere.
    int ep = copy.SocketIndex;
    if (endpoints > 0 && (ep < 0 || ep >= endpoints))
        ep = ((ep % endpoints) + endpoints) % endpoints;
    if (n > 0) SendToSockets(packet, static_cast<size_t>(n), ep);
    Trace(kTraceRequests, "tx %s: command %u sequence %u, %d bytes on endpoint %d", copy.MacText,
          command, NextSequence(copy.Sequence), n, ep);
    return RC_SENT;
}

int Vide_VID_Dll::WaitReply(int timeoutMs, uint16_t command, const uint8_t mac[6],
                            const ProgressLink* link) {
    ArmWait(command, mac);
    return AwaitArmed(timeoutMs, link);
}

void Vide_VID_Dll::ArmWait(uint16_t command, const uint8_t mac[6]) {
    bool dialogOpen;
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        dialogOpen = m_waitDialogShown;
    }
    if (dialogOpen && m_waitUi) m_waitUi->EndWait(WaitOutcome::Cancelled);
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        m_awaitedCommand = command;
        std::memcpy(m_awaitedMac, mac, 6);
        m_reply.clear();
        m_replySender = 0;
        m_replyMatched = false;
        m_waiting = true;
    }
}

int Vide_VID_Dll::AwaitArmed(int timeoutMs, const ProgressLink* link) {
    const int total = std::max(timeoutMs, 1);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool cancelled = false;
    auto matchedNow = [&] {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        return m_replyMatched;
    };

    if (OnReceiveThread()) {
        // A request made from a server callback: nobody else delivers
        // datagrams while this thread waits, so it receives them itself.
        while (!matchedNow()) {
            int left = MsLeft(deadline);
            if (left <= 0) break;
            PollOnce(std::min(left, 100));
            if (link && link->Cancelled()) {
                cancelled = !matchedNow();
                break;
            }
            if (link) link->SetPercent(100 - MsLeft(deadline) * 100 / total);
        }
    } else if (link) {
        std::unique_lock<std::mutex> lock(m_replyMutex);
        while (!m_replyMatched) {
            int left = MsLeft(deadline);
            if (left <= 0) break;
            m_replyCv.wait_for(lock, std::chrono::milliseconds(std::min(left, 100)),
                               [&] { return m_replyMatched; });
            if (m_replyMatched) break;
            if (link->Cancelled()) {
                cancelled = true;
                break;
            }
            link->SetPercent(100 - MsLeft(deadline) * 100 / total);
        }
    } else if (m_waitUi) {
        while (true) {
            {
                std::lock_guard<std::mutex> lock(m_replyMutex);
                if (m_replyMatched) break;
                m_waitDialogShown = true;
            }
            int left = MsLeft(deadline);
            WaitOutcome outcome =
                left > 0 ? m_waitUi->ShowWait(m_parent, left) : WaitOutcome::Completed;
            bool matched;
            {
                std::lock_guard<std::mutex> lock(m_replyMutex);
                m_waitDialogShown = false;
                matched = m_replyMatched;
            }
            if (matched) break;
            if (outcome == WaitOutcome::Cancelled) {
                cancelled = true;
                break;
            }
            // Completed without a reply: the time ran out, or an end meant for
            // an earlier wait arrived late; wait on for whatever time is left.
            if (MsLeft(deadline) <= 0) break;
        }
    } else {
        std::unique_lock<std::mutex> lock(m_replyMutex);
        m_replyCv.wait_until(lock, deadline, [&] { return m_replyMatched; });
    }

    std::lock_guard<std::mutex> lock(m_replyMutex);
    m_waiting = false;
    if (m_replyMatched) return RC_OK;
    return cancelled ? RC_CANCELLED : RC_TIMEOUT;
}

void Vide_VID_Dll::AcquireBusy(std::atomic<bool>& flag, const ProgressLink* link) {
    BusyQueue& queue = (&flag == &m_detailsBusy) ? m_detailsQueue : m_transactQueue;
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(m_busyMutex);
        ticket = queue.next++;
    }
    const bool receiver = OnReceiveThread();
    const bool uiThread = !link && m_waitUi && !receiver;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(m_busyMutex);
            if (queue.serving == ticket && !flag.exchange(true)) {
                ++queue.serving;
                m_busyCv.notify_all();
                return;
            }
            if (!receiver && !uiThread) {
                m_busyCv.wait_for(lock, std::chrono::milliseconds(kPollStepMs));
                continue;
            }
        }
        // Waiting must not stop datagram delivery nor freeze the user interface.
        if (receiver) {
            PollOnce(kPollStepMs);
        } else {
            m_waitUi->Idle(kPollStepMs);
        }
    }
}

void Vide_VID_Dll::ReleaseBusy(std::atomic<bool>& flag) {
    {
        std::lock_guard<std::mutex> lock(m_busyMutex);
        flag.store(false);
    }
    m_busyCv.notify_all();
}

int Vide_VID_Dll::Transact(const char* macText, int index, uint16_t command, const ItemList* items,
                           const ProgressLink* link, int timeoutMs, int tries, int stepMs) {
    AcquireBusy(m_transactBusy, link);
    // The list may have been refreshed since the caller looked the server up.
    if (macText) {
        int found = m_servers.FindServerIndex(macText);
        if (found >= 0) index = found;
    }
    SERVER_NODE node;
    if (!m_servers.GetServer(index, &node)) {
        ReleaseBusy(m_transactBusy);
        return RC_UNKNOWN;
    }
    int endpoints = GetEndpointCount();
    int result = endpoints > 0 ? RC_TIMEOUT : RC_NO_ENDPOINT;
    for (int pass = 0; pass < endpoints; ++pass) {
        for (int attempt = 0; attempt < tries; ++attempt) {
            // A refresh may have rebuilt the list (other indexes) meanwhile.
            if (macText && attempt + pass > 0) {
                index = m_servers.FindServerIndex(macText);
                if (index < 0) {
                    result = RC_UNKNOWN;
                    break;
                }
            }
            ArmWait(command, node.PacketHeader);
            SendRequest(index, command, items, pass > 0);
            result = AwaitArmed(timeoutMs + stepMs * attempt, link);
            if (result != RC_TIMEOUT) break;
        }
        if (result != RC_TIMEOUT) break;
    }
    ReleaseBusy(m_transactBusy);
    Trace(kTraceRequests, "command %u to %s: result %d", command, node.MacText, result);
    return result;
}

std::vector<uint8_t> Vide_VID_Dll::GetReplyBuffer(uint32_t* sender) const {
    std::lock_guard<std::mutex> lock(m_replyMutex);
    if (sender) *sender = m_replySender;
    return m_reply;
}

int Vide_VID_Dll::CheckReplyHeader(const uint8_t* reply, size_t len, int* status) const {
    if (!reply || len < static_cast<size_t>(kHeaderSize)) return RC_UNKNOWN;
    if (m_servers.FindServerByHeader(reply) < 0) return RC_UNKNOWN;
    if (status) *status = ReadLe16(reply + 12);
    return RC_OK;
}

int Vide_VID_Dll::CheckReply(const uint8_t* reply, size_t len) const {
    return CheckReplyHeader(reply, len, nullptr);
}

}  // namespace px
