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

// Yields the milliseconds until the deadline, clamped at zero so that a deadline already passed
// reads as 0 and never as a negative wait; callers treat 0 as expired.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Header bytes 0..7 of a request: the server's MAC and the client origin "Cl".
void RequestHeader(const uint8_t mac[6], uint8_t out[8]) {
    // Bytes 6 and 7 are set to "Cl" so that IsClientOrigin recognises the request, and OnDatagram
    // drops it if this computer's own request comes back to it.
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

// The receive thread is stopped first, so that no round still reads the endpoints; CloseSockets
// then frees them directly, because a joined thread is no longer joinable and so is not waited
// for.
Vide_VID_Dll::~Vide_VID_Dll() {
    StopReceiver();
    CloseSockets();
    m_servers.ClearServers();
}

// ---- settings ------------------------------------------------------------

void Vide_VID_Dll::LoadSettings() { LoadSettings(SettingsFilePath()); }

// Replaces every setting at once with what ReadEngineSettings yields for the path.
void Vide_VID_Dll::LoadSettings(const std::string& path) { m_settings = ReadEngineSettings(path); }

// ---- endpoints -----------------------------------------------------------

bool Vide_VID_Dll::OpenSockets(bool /*force*/) {
    // Forcing does not reopen endpoints that are already open.
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // Endpoints that are already open are kept as they are, and local addresses are not enumerated
    // again until CloseSockets has emptied the list.
    if (!m_endpoints.empty()) return true;
    std::vector<LocalAddress> addrs;
    EnumerateLocalAddresses(&addrs, kMaxEndpoints);
    // The address list is kept for two uses: PollOnce uses it to filter this computer's own
    // broadcasts, and RequestDestination uses it for its same-network test.
    m_localAddresses = addrs;
    for (const auto& a : addrs) {
        // An address whose interface already has a device-bound endpoint with a socket of its own
        // gets an endpoint built on that owner; PollOnce then watches only the owner and maps
        // senders to this alias. Interface index 0 never shares.
        const CBroadcastSocket* owner = nullptr;
        for (const auto& e : m_endpoints)
            if (a.ifindex != 0 && e->BoundToDevice() && !e->SharesSocket() &&
                e->Local().ifindex == a.ifindex)
                owner = e.get();
        auto ep = owner ? std::make_unique<CBroadcastSocket>(a, m_port, *owner)
                        : std::make_unique<CBroadcastSocket>(a, m_port);
        // Endpoints that fail IsOk are dropped, and the list never grows past kMaxEndpoints.
        if (ep->IsOk() && static_cast<int>(m_endpoints.size()) < kMaxEndpoints)
            m_endpoints.push_back(std::move(ep));
    }
    if (m_endpoints.empty()) return false;
    // Each change to the endpoint list bumps the generation; CloseSockets waits until PollOnce
    // acknowledges a generation.
    ++m_generation;
    if (!m_rxThread.joinable()) {
        // The wake pipe is non-blocking, so neither WakeReceiver's write nor the drain in PollOnce
        // can block. Without the pipe the thread could not be woken, so the endpoints are given up
        // and false is returned.
        if (::pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            m_wakePipe[0] = m_wakePipe[1] = -1;
            m_endpoints.clear();
            return false;
        }
        m_stopRx = false;
        m_rxThread = std::thread(&Vide_VID_Dll::ReceiveLoop, this);
        m_rxId = m_rxThread.get_id();
    } else {
        // The thread is already running, possibly blocked in an untimed poll on the wake pipe
        // alone; waking it makes it build its watched set from the new endpoints.
        WakeReceiver();
    }
    return true;
}

// `old` is declared before the lock, so the swapped-out endpoints are destroyed only after the
// mutex is released.
void Vide_VID_Dll::CloseSockets() {
    std::vector<std::unique_ptr<CBroadcastSocket>> old;
    std::unique_lock<std::mutex> lock(m_socketMutex);
    if (m_endpoints.empty()) return;
    old.swap(m_endpoints);
    // The wait below lasts until PollOnce, at nesting depth 0, copies this generation into
    // m_ackGeneration, which proves that no round still holds raw pointers to the old endpoints.
    // The wait releases m_socketMutex so that PollOnce can take it.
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

// This is a snapshot only; a concurrent OpenSockets or CloseSockets can change the count right
// after it is read.
int Vide_VID_Dll::GetEndpointCount() const {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return static_cast<int>(m_endpoints.size());
}

// The function and its user data are stored together under m_callbackMutex, so TellCallback never
// pairs one callback with another's data. Clearing the callback also closes the endpoints.
void Vide_VID_Dll::SetCallback(ServerCallback fn, void* userData) {
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_callback = fn;
        m_callbackData = userData;
    }
    if (!fn) CloseSockets();
}

// Endpoints are closed after a use only when the settings ask for it; the next OpenSockets opens
// them again.
void Vide_VID_Dll::ReleasePortIfAsked() {
    if (m_settings.releasePortAfterUse) CloseSockets();
}

bool Vide_VID_Dll::SendToSockets(const uint8_t* data, size_t len, int endpoint) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // A nonzero fixed destination overrides everything; otherwise the datagram is broadcast to
    // 0xFFFFFFFF.
    const uint32_t to = m_destination.load() ? m_destination.load() : 0xFFFFFFFFu;
    return SendLocked(data, len, endpoint, to);
}

void Vide_VID_Dll::SetSearchNetworks(const std::vector<SearchNetwork>& networks) {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_searchNetworks = networks;
}

std::vector<SearchNetwork> Vide_VID_Dll::GetSearchNetworks() const {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_searchNetworks;
}

// The order of precedence is: the fixed destination, then broadcast for a server on a network of a
// local address, then unicast to a server inside a search network, and broadcast for anything
// else.
uint32_t Vide_VID_Dll::RequestDestination(uint32_t server) const {
    if (m_destination.load()) return m_destination.load();
    // A server on one of this computer's networks is reached by the broadcast
    // as always (even one whose address is set up for another network).
    for (const auto& a : m_localAddresses)
        if ((a.addr & a.netmask) == (server & a.netmask)) return 0xFFFFFFFFu;
    for (const auto& n : m_searchNetworks)
        if (n.Contains(server)) return server;
    return 0xFFFFFFFFu;
}

// The caller must hold m_socketMutex. A negative endpoint sends on every endpoint; writing
// `SendTo(...) || sent` keeps each SendTo running even after one has succeeded. An index out of
// range sends nothing and yields false.
bool Vide_VID_Dll::SendLocked(const uint8_t* data, size_t len, int endpoint, uint32_t to) {
    bool sent = false;
    if (endpoint < 0) {
        for (auto& ep : m_endpoints) sent = ep->SendTo(data, len, to) || sent;
    } else if (endpoint < static_cast<int>(m_endpoints.size())) {
        sent = m_endpoints[static_cast<size_t>(endpoint)]->SendTo(data, len, to);
    }
    return sent;
}

// Each counter is read on its own, so the set is not one consistent instant while datagrams
// arrive.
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
    // Nothing is written while the pipe is not open (-1), that is, before the thread starts or
    // after StopReceiver.
    if (m_wakePipe[1] >= 0) {
        char c = 1;
        ssize_t n = ::write(m_wakePipe[1], &c, 1);
        (void)n;  // a full pipe already wakes the thread
    }
}

// The thread polls without a timeout and relies on WakeReceiver to notice m_stopRx. On exit it
// frees the retired endpoints and notifies the waiters in CloseSockets, whose predicate also
// accepts m_stopRx.
void Vide_VID_Dll::ReceiveLoop() {
    while (!m_stopRx.load()) PollOnce(-1);
    std::lock_guard<std::mutex> lock(m_socketMutex);
    m_retired.clear();
    m_ackCv.notify_all();
}

void Vide_VID_Dll::StopReceiver() {
    {
        // m_stopRx is set under m_socketMutex, so a CloseSockets that is checking it under the
        // same mutex either sees it or is woken by the notify.
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (!m_rxThread.joinable()) return;
        m_stopRx = true;
        WakeReceiver();
        m_ackCv.notify_all();
    }
    if (OnReceiveThread()) {
        // Joining from the thread itself would deadlock, so it is detached instead.
        m_rxThread.detach();  // destroyed from its own callback: nothing sane left to do
    } else {
        m_rxThread.join();
    }
    m_rxId = std::thread::id();
    // The pipe is closed only after the thread has been joined or detached; WakeReceiver checks
    // for -1 afterwards.
    for (int& fd : m_wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

// One receive round. The endpoints are copied under the lock, and poll and delivery run without
// it, so callbacks may open or close endpoints. Rounds nest when a callback waits on the receive
// thread (AwaitArmed, AcquireBusy); m_pollDepth counts the nesting.
void Vide_VID_Dll::PollOnce(int timeoutMs) {
    struct Watched {
        CBroadcastSocket* ep;
        int index;
        // Endpoints sharing this socket (further addresses of the interface).
        std::vector<std::pair<int, LocalAddress>> aliases;
    };
    std::vector<Watched> watched;
    std::vector<uint32_t> locals;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // Only the outermost round may free retired endpoints and acknowledge the generation,
        // because outer frames still point into the endpoints they snapshotted.
        if (m_pollDepth == 0) {
            // No endpoint of an earlier round is referenced any more.
            m_retired.clear();
            m_ackGeneration = m_generation;
            m_ackCv.notify_all();
        }
        for (size_t i = 0; i < m_endpoints.size(); ++i) {
            CBroadcastSocket* ep = m_endpoints[i].get();
            // An endpoint that shares a socket is not polled itself; it is reached as an alias of
            // the endpoint that owns the socket.
            if (ep->SharesSocket()) continue;
            Watched w{ep, static_cast<int>(i), {}};
            for (size_t j = 0; j < m_endpoints.size(); ++j) {
                const CBroadcastSocket* other = m_endpoints[j].get();
                if (other->SharesSocket() && other->Local().ifindex == ep->Local().ifindex)
                    w.aliases.emplace_back(static_cast<int>(j), other->Local());
            }
            watched.push_back(std::move(w));
        }
        for (const auto& a : m_localAddresses) locals.push_back(a.addr);
    }

    std::vector<pollfd> fds;
    // The wake pipe is always fds[0], so watched[k] corresponds to fds[k + 1].
    fds.push_back({m_wakePipe[0], POLLIN, 0});
    for (const auto& w : watched) fds.push_back({w.ep->Fd(), POLLIN, 0});
    int rc = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
    if (rc <= 0) return;
    if (fds[0].revents & POLLIN) {
        char drain[64];
        // Every wake byte is drained, so the next poll blocks again instead of returning at once.
        while (::read(m_wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    // The depth is raised only for delivery, so a nested round started from OnDatagram sees a
    // nonzero depth and keeps the retired endpoints.
    ++m_pollDepth;
    uint8_t buffer[kMaxDatagramSize];
    for (size_t k = 0; k < watched.size(); ++k) {
        if (!(fds[k + 1].revents & POLLIN)) continue;
        const Watched& w = watched[k];
        for (int burst = 0; burst < kBurst; ++burst) {
            uint32_t sender = 0;
            // A negative result ends this endpoint's burst. An empty datagram is skipped but still
            // counts towards the burst of 256.
            int n = w.ep->Receive(buffer, sizeof buffer, &sender);
            if (n < 0) break;
            if (n == 0) continue;
            // This computer's own broadcasts come back through the socket.
            if (std::find(locals.begin(), locals.end(), sender) != locals.end()) {
                ++m_countOwn;
                continue;
            }
            // Credit the address whose network holds the sender, so that
            // requests to it leave from that address.
            int index = w.index;
            const LocalAddress& own = w.ep->Local();
            // For example, when the socket's own address is on one network and an alias address is
            // on the sender's network, the alias's index is reported, and later requests leave
            // through it.
            if ((own.addr & own.netmask) != (sender & own.netmask)) {
                for (const auto& alias : w.aliases) {
                    const LocalAddress& a = alias.second;
                    if ((a.addr & a.netmask) == (sender & a.netmask)) {
                        index = alias.first;
                        break;
                    }
                }
            }
            // Delivery runs with no mutex held; this round's `watched` pointers remain valid
            // because the depth counter holds back their freeing.
            OnDatagram(sender, buffer, static_cast<size_t>(n), index);
        }
    }
    --m_pollDepth;
}

// ---- discovery -----------------------------------------------------------

void Vide_VID_Dll::SendDiscovery() {
    // Each round goes on every endpoint to the broadcast or fixed destination, and then once more
    // to each search network's Destination.
    std::vector<uint8_t> req = BuildDiscoveryRequest();
    SendToSockets(req.data(), req.size(), -1);
    std::lock_guard<std::mutex> lock(m_socketMutex);
    for (const auto& n : m_searchNetworks) SendLocked(req.data(), req.size(), -1, n.Destination());
}

// Clears the known servers and cached replies, then sends three discovery rounds, 200 ms and then
// 400 ms apart, so the caller is blocked for about 600 ms. Replies are handled on the receive
// thread.
void Vide_VID_Dll::Refresh() {
    m_servers.ClearServers();
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        m_details.clear();
        m_lastDiscovery.clear();
    }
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
    // A reply other than discovery is accepted only while a server with this MAC awaits exactly
    // this command. Clearing AwaitingReply makes a duplicate of the reply fail this test and be
    // dropped. The test is made again inside Update, because the record may change after
    // FindWaitingServer.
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
        // Each armed slot for this command and MAC takes a copy, but only the first reply per
        // slot. m_reply keeps the first one copied, for GetReplyBuffer.
        for (WaitSlot* slot : m_waits) {
            if (slot->matched || h.command != slot->command ||
                std::memcmp(h.mac, slot->mac, 6) != 0)
                continue;
            slot->sender = sender;
            slot->reply.assign(data, data + std::min<size_t>(len, kMaxDatagramSize));
            slot->matched = true;
            endDialog = endDialog || slot->dialogShown;
            if (!matched) {
                m_replySender = sender;
                m_reply = slot->reply;
            }
            matched = true;
        }
        if (matched) m_replyCv.notify_all();
    }
    // EndWait is called after m_replyMutex has been released, because the wait UI's own loop takes
    // that mutex in AwaitArmed.
    if (endDialog && m_waitUi) m_waitUi->EndWait(WaitOutcome::Completed);
    if (matched && h.command == CMD_DETAILS) {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        // Only entries that AskDetailsIfNeeded or HandleDetailsReply has already created are
        // refreshed here; find does not insert.
        auto it = m_details.find(FormatMacText(h.mac));
        if (it != m_details.end()) it->second.reply.assign(data, data + len);
    }
    // A matched reply other than discovery belongs to its waiter alone; a matched discovery reply
    // still updates the server list below.
    if (matched && h.command != CMD_DISCOVERY) return;

    if (h.command == CMD_DISCOVERY) {
        HandleDiscoveryReply(sender, data, len, endpoint);
    } else if (h.command == CMD_DETAILS) {
        // An unmatched details reply answers SendDetailsRequest, which arms no wait slot. Other
        // unmatched commands are dropped here.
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
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        // The raw discovery reply is kept per MAC text and replaced by each later one.
        m_lastDiscovery[node.MacText].assign(data, data + len);
    }
    // A server that leaves model or version out of its discovery answers is
    // completed from its details reply once, not asked again per answer.
    if (incomplete && CompleteFromDetails(&node)) incomplete = false;
    // Requests to this server go first through the endpoint that heard it.
    node.SocketIndex = endpoint < 0 ? 0 : endpoint;
    // The record counts as not reported until the callback below has run for it.
    node.Reported = 0;
    // Appends, or refreshes the stored record keeping its password and the
    // state of a request still waiting for this server.
    int idx = m_servers.AddOrRefresh(node);
    SERVER_NODE stored;
    if (!m_servers.GetServer(idx, &stored)) return;
    TellCallback(stored);
    // Between AddOrRefresh and here the list may have been refreshed and the index reused, so the
    // record is marked reported only if the index still holds the same MAC, compared without
    // regard to case.
    m_servers.Update(idx, [&](SERVER_NODE& n) {
        if (strcasecmp(n.MacText, stored.MacText) == 0) n.Reported = 1;
    });
    if (incomplete) AskDetailsIfNeeded(stored.MacText);
}

// Fills model, version and the other server fields from the cached details reply. It yields false
// when no reply is cached or when the reply lacks model or version (FindItem is called with a null
// value, only to test for presence).
bool Vide_VID_Dll::CompleteFromDetails(SERVER_NODE* node) {
    std::vector<uint8_t> reply;
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        auto it = m_details.find(node->MacText);
        if (it == m_details.end() || it->second.reply.empty()) return false;
        reply = it->second.reply;
    }
    // A details reply that itself lacks them leaves the record incomplete.
    if (!FindItem(reply.data(), reply.size(), ITEM_MODEL, nullptr) ||
        !FindItem(reply.data(), reply.size(), ITEM_VERSION, nullptr))
        return false;
    const int32_t sequence = node->Sequence;
    const uint8_t reported = node->Reported;
    ApplyDetailsReply(node, reply.data(), reply.size());
    // Only the server's fields come from the kept reply, not request state.
    node->Sequence = sequence;
    node->Reported = reported;
    node->AwaitingReply = 0;
    return true;
}

void Vide_VID_Dll::AskDetailsIfNeeded(const std::string& macText) {
    // A details request lost on the way is asked again after this long.
    constexpr auto kDetailsInFlight = std::chrono::milliseconds(3000);
    SERVER_NODE node;
    // Nothing is asked for a server that is no longer in the list. The map lookup below creates
    // the state entry, which also lets OnDatagram keep matching details replies.
    if (m_servers.FindServer(macText.c_str(), &node) < 0) return;
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        DetailsState& st = m_details[macText];
        if (strcasecmp(m_transactMac.c_str(), macText.c_str()) == 0) {
            // Asking now would replace the outstanding request's awaited
            // command and drop its reply.
            st.deferred = true;
            return;
        }
        const auto now = Clock::now();
        // For example, a request made 1 s ago that is still unanswered suppresses this one; after
        // 3 s it is sent again. HandleDetailsReply clears inFlight.
        if (st.inFlight && now - st.askedAt < kDetailsInFlight) return;
        st.inFlight = true;
        st.deferred = false;
        st.askedAt = now;
    }
    SendDetailsRequest(macText.c_str());
}

// Acts only when a request was deferred while a transaction was outstanding; AskDetailsIfNeeded
// may still hold the request back for another transaction or for the in-flight limit.
void Vide_VID_Dll::SendDeferredDetails(const std::string& macText) {
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        auto it = m_details.find(macText);
        if (it == m_details.end() || !it->second.deferred) return;
        it->second.deferred = false;
    }
    AskDetailsIfNeeded(macText);
}

// The server is found from the MAC in the reply header. The reply is cached for
// CompleteFromDetails, and the record is updated and reported again through the callback.
void Vide_VID_Dll::HandleDetailsReply(const uint8_t* data, size_t len) {
    int idx = m_servers.FindServerByHeader(data);
    if (idx < 0) return;
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        DetailsState& st = m_details[FormatMacText(data)];
        st.reply.assign(data, data + len);
        st.inFlight = false;
    }
    SERVER_NODE copy;
    bool found = m_servers.Update(idx, [&](SERVER_NODE& n) {
        ApplyDetailsReply(&n, data, len);
        copy = n;
    });
    if (found) TellCallback(copy);
}

// The pair is copied under the mutex and the callback runs outside it, so the callback may itself
// call SetCallback. An empty cloud name is passed as "--".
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

void Vide_VID_Dll::SendDetailsRequest(const char* macText) {
    SERVER_NODE copy;
    // The record is marked as awaiting details, so OnDatagram accepts the reply through
    // FindWaitingServer; this also replaces any other awaited command, which is why transactions
    // defer these requests.
    bool found = m_servers.UpdateByMac(macText, [&](SERVER_NODE& n) {
        n.AwaitedCommand = CMD_DETAILS;
        n.AwaitingReply = 1;
        copy = n;
    });
    if (!found) return;
    uint8_t header[8];
    RequestHeader(copy.PacketHeader, header);
    uint8_t packet[kHeaderSize];
    // The request is a bare 16-byte header with no items, sent on every endpoint, unlike
    // SendRequestTo, which uses one endpoint.
    int n = BuildPacket(packet, sizeof packet, header, CMD_DETAILS, NextSequence(copy.Sequence), 0,
                        nullptr, 0);
    if (n > 0) {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        SendLocked(packet, static_cast<size_t>(n), -1, RequestDestination(copy.IpAddress));
    }
}

// ---- requests ------------------------------------------------------------

int Vide_VID_Dll::SendRequest(int index, uint16_t command, const ItemList* items, bool advance) {
    SERVER_NODE node;
    // The index is resolved to a MAC once; from then on the record is found by its MAC.
    if (!m_servers.GetServer(index, &node)) return RC_UNKNOWN;
    return SendRequestTo(node.MacText, command, items, advance);
}

int Vide_VID_Dll::SendRequestTo(const char* macText, uint16_t command, const ItemList* items,
                                bool advance) {
    uint8_t payload[kMaxRequestSize - kHeaderSize];
    // At most 1008 bytes (1024 less the header) are available for items; when Serialise yields 0,
    // the packet carries the header alone.
    size_t payloadLen = items ? items->Serialise(payload, sizeof payload) : 0;
    int endpoints = GetEndpointCount();
    SERVER_NODE copy;
    bool found = m_servers.UpdateByMac(macText, [&](SERVER_NODE& n) {
        n.AwaitedCommand = command;
        n.AwaitingReply = 1;
        // Advancing rotates to the next endpoint; for example, with 3 endpoints an index of 2
        // becomes 0.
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
    // For example, with 3 endpoints an index of 5 becomes 2, and -1 also becomes 2.
    if (endpoints > 0 && (ep < 0 || ep >= endpoints))
        ep = ((ep % endpoints) + endpoints) % endpoints;
    if (n > 0) {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        SendLocked(packet, static_cast<size_t>(n), ep, RequestDestination(copy.IpAddress));
    }
    Trace(kTraceRequests, "tx %s: command %u sequence %u, %d bytes on endpoint %d", copy.MacText,
          command, NextSequence(copy.Sequence), n, ep);
    // RC_SENT means only that the server was found; it is returned even when no datagram left.
    return RC_SENT;
}

// Arms the slot before waiting, and hands the reply over only on RC_OK; otherwise *reply is
// emptied.
int Vide_VID_Dll::WaitReply(int timeoutMs, uint16_t command, const uint8_t mac[6],
                            const ProgressLink* link, std::vector<uint8_t>* reply) {
    WaitSlot slot;
    ArmWait(&slot, command, mac);
    int rc = AwaitArmed(&slot, timeoutMs, link);
    if (reply) *reply = rc == RC_OK ? std::move(slot.reply) : std::vector<uint8_t>();
    return rc;
}

void Vide_VID_Dll::ArmWait(WaitSlot* slot, uint16_t command, const uint8_t mac[6]) {
    // A wait dialog this thread still shows (a wait nested in its event
    // loop) is closed; other threads' waits are none of this one's business.
    bool dialogOpen = false;
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        for (const WaitSlot* w : m_waits)
            if (w->owner == self && w->dialogShown) dialogOpen = true;
    }
    // The dialog is ended outside m_replyMutex, because the wait UI's loop in AwaitArmed takes
    // that mutex.
    if (dialogOpen && m_waitUi) m_waitUi->EndWait(WaitOutcome::Cancelled);
    std::lock_guard<std::mutex> lock(m_replyMutex);
    slot->command = command;
    std::memcpy(slot->mac, mac, 6);
    slot->owner = self;
    slot->matched = false;
    slot->dialogShown = false;
    slot->reply.clear();
    slot->sender = 0;
    // The shared reply buffer is emptied at each arming, so GetReplyBuffer shows only replies to
    // the latest wait.
    m_reply.clear();
    m_replySender = 0;
    m_waits.push_back(slot);
}

int Vide_VID_Dll::AwaitArmed(WaitSlot* slot, int timeoutMs, const ProgressLink* link) {
    // `total` is at least 1, so the percentage never divides by zero. For example, with total 1000
    // and 250 ms left, 75 is shown. A timeout of 0 gives a deadline already passed.
    const int total = std::max(timeoutMs, 1);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool cancelled = false;
    auto matchedNow = [&] {
        std::lock_guard<std::mutex> lock(m_replyMutex);
        return slot->matched;
    };

    if (OnReceiveThread()) {
        // A request made from a server callback: nobody else delivers
        // datagrams while this thread waits, so it receives them itself.
        while (!matchedNow()) {
            int left = MsLeft(deadline);
            if (left <= 0) break;
            PollOnce(std::min(left, 100));
            if (link && link->Cancelled()) {
                // A reply that arrived during the last round wins over the cancellation.
                cancelled = !matchedNow();
                break;
            }
            if (link) link->SetPercent(100 - MsLeft(deadline) * 100 / total);
        }
    } else if (link) {
        std::unique_lock<std::mutex> lock(m_replyMutex);
        while (!slot->matched) {
            int left = MsLeft(deadline);
            if (left <= 0) break;
            // The wait wakes at least every 100 ms to check for cancellation and update the
            // progress.
            m_replyCv.wait_for(lock, std::chrono::milliseconds(std::min(left, 100)),
                               [&] { return slot->matched; });
            if (slot->matched) break;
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
                if (slot->matched) break;
                // dialogShown lets OnDatagram, and ArmWait on this thread, close the dialog; it is
                // cleared again once ShowWait returns.
                slot->dialogShown = true;
            }
            int left = MsLeft(deadline);
            WaitOutcome outcome =
                left > 0 ? m_waitUi->ShowWait(m_parent, left) : WaitOutcome::Completed;
            bool matched;
            {
                std::lock_guard<std::mutex> lock(m_replyMutex);
                slot->dialogShown = false;
                matched = slot->matched;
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
        // With neither a progress link nor a wait UI, the thread simply blocks until the reply or
        // the deadline.
        m_replyCv.wait_until(lock, deadline, [&] { return slot->matched; });
    }

    std::lock_guard<std::mutex> lock(m_replyMutex);
    // The slot usually lives on the caller's stack, so it must leave m_waits before return on
    // every path. A matched slot yields RC_OK even when a cancellation was seen.
    m_waits.erase(std::remove(m_waits.begin(), m_waits.end(), slot), m_waits.end());
    if (slot->matched) return RC_OK;
    return cancelled ? RC_CANCELLED : RC_TIMEOUT;
}

void Vide_VID_Dll::AcquireBusy(std::atomic<bool>& flag, const ProgressLink* link) {
    // m_detailsBusy uses its own ticket queue; any other flag uses the transaction queue.
    BusyQueue& queue = (&flag == &m_detailsBusy) ? m_detailsQueue : m_transactQueue;
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(m_busyMutex);
        // Tickets are served in order: a holder of ticket 2 proceeds only after ticket 1 has taken
        // the flag. `serving` advances when the flag is taken, not when it is released, and the
        // flag itself keeps holders apart.
        ticket = queue.next++;
    }
    const bool receiver = OnReceiveThread();
    // A caller with no progress link, while a wait UI exists, is taken to be the UI thread and
    // keeps the UI running between checks.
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
        // The flag is cleared under m_busyMutex, so a waiter that tests it under that mutex cannot
        // miss the notify that follows.
        flag.store(false);
    }
    m_busyCv.notify_all();
}

// Only one transaction runs at a time. Each endpoint pass makes `tries` attempts with growing
// timeouts; for example, timeoutMs 1000, stepMs 500 and tries 3 wait 1000, 1500 and 2000 ms, then
// the next pass moves to the next endpoint.
int Vide_VID_Dll::Transact(const char* macText, int index, uint16_t command, const ItemList* items,
                           const ProgressLink* link, int timeoutMs, int tries, int stepMs,
                           std::vector<uint8_t>* reply) {
    if (reply) reply->clear();
    AcquireBusy(m_transactBusy, link);
    // The list may have been refreshed since the caller looked the server
    // up; from here on the server is named by its MAC only.
    SERVER_NODE node;
    bool found = macText ? m_servers.FindServer(macText, &node) >= 0
                         : m_servers.GetServer(index, &node);
    if (!found) {
        ReleaseBusy(m_transactBusy);
        return RC_UNKNOWN;
    }
    const std::string mac = node.MacText;
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        // While this MAC is recorded, AskDetailsIfNeeded defers details requests to the server
        // instead of replacing the awaited command.
        m_transactMac = mac;
    }
    int endpoints = GetEndpointCount();
    // With no endpoints the loop never runs and RC_NO_ENDPOINT is returned; with tries of 0 the
    // result is RC_TIMEOUT and nothing is sent.
    int result = endpoints > 0 ? RC_TIMEOUT : RC_NO_ENDPOINT;
    WaitSlot slot;
    for (int pass = 0; pass < endpoints; ++pass) {
        for (int attempt = 0; attempt < tries; ++attempt) {
            // A cancelled request sends nothing more, not even its first try.
            if (link && link->Cancelled()) {
                result = RC_CANCELLED;
                break;
            }
            // The slot is armed before sending, since OnDatagram fills only slots already in
            // m_waits, so a fast reply is not lost.
            ArmWait(&slot, command, node.PacketHeader);
            if (SendRequestTo(mac.c_str(), command, items, pass > 0) != RC_SENT) {
                // A zero timeout returns at once and removes the slot from m_waits.
                AwaitArmed(&slot, 0, nullptr);  // disarms
                result = RC_UNKNOWN;
                break;
            }
            result = AwaitArmed(&slot, timeoutMs + stepMs * attempt, link);
            if (result != RC_TIMEOUT) break;
        }
        if (result != RC_TIMEOUT) break;
    }
    // The reply is handed over only on success; otherwise *reply stays as cleared at entry.
    if (result == RC_OK && reply) *reply = std::move(slot.reply);
    {
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        m_transactMac.clear();
    }
    ReleaseBusy(m_transactBusy);
    Trace(kTraceRequests, "command %u to %s: result %d", command, node.MacText, result);
    // Details asked for while this request was outstanding go out now.
    SendDeferredDetails(mac);
    return result;
}

// Returns a copy of the first reply matched since the latest ArmWait, with its sender; it is empty
// when none has matched.
std::vector<uint8_t> Vide_VID_Dll::GetReplyBuffer(uint32_t* sender) const {
    std::lock_guard<std::mutex> lock(m_replyMutex);
    if (sender) *sender = m_replySender;
    return m_reply;
}

int Vide_VID_Dll::CheckReplyHeader(const uint8_t* reply, size_t len, int* status) const {
    // A reply needs at least the 16-byte header and must come from a known server, found by its
    // header. The status is bytes 12 and 13, little-endian.
    if (!reply || len < static_cast<size_t>(kHeaderSize)) return RC_UNKNOWN;
    if (m_servers.FindServerByHeader(reply) < 0) return RC_UNKNOWN;
    if (status) *status = ReadLe16(reply + 12);
    return RC_OK;
}

// Checks the header only and discards the status.
int Vide_VID_Dll::CheckReply(const uint8_t* reply, size_t len) const {
    return CheckReplyHeader(reply, len, nullptr);
}

}  // namespace px
