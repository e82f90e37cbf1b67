// Upload connection: finds an address at which the server's upload port can be
// reached, then streams a firmware image to it behind a 4-byte length.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "engine.h"
#include "host_utils.h"
#include "requests.h"

namespace px {

namespace {

// Pings of the address search only look for a free address on the local
// network; an address that stays silent for a second counts as free.
constexpr int kSearchPingTimeoutMs = 1000;
// The search hands at most this many addresses to the server: a server that
// takes none of them will not take the next one either.
constexpr int kMaxSearchAssignments = 3;
constexpr int kOldProtocolAckWaitS = 200;
constexpr int kPollStepMs = 100;
constexpr size_t kBlockSize = 4096;
// The file is read in runs of blocks, and the socket is handed up to a run at
// a time: one system call per block would cost more than the copying.
constexpr size_t kBlocksPerCall = 64;
constexpr size_t kReadRun = kBlocksPerCall * kBlockSize;
constexpr int32_t kLastOldProtocol = 0x2FFFFFF;
constexpr uint8_t kAckInProgress = '2';

std::string IpText(uint32_t ip) {
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF,
             (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

bool Cancelled(const ProgressLink* link) {
    return link && link->Cancelled();
}

bool Ping(uint32_t ip, int timeoutMs) {
    PingResult r;
    return PingHost(IpText(ip), &r, timeoutMs) == 1 && r.reachable;
}

// One TCP connection to the upload port. Waits are cut into short steps so
// that the cancel flag is seen.
class UploadConnection {
public:
    explicit UploadConnection(int stallTimeoutMs) : m_stallTimeoutMs(stallTimeoutMs) {}
    ~UploadConnection() { Close(); }
    bool IsOpen() const { return m_fd >= 0; }

    // 1 connected, 0 not, -2 cancelled.
    int Connect(uint32_t ip, int port, int timeoutMs, const ProgressLink* link) {
        Close();
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(ip);
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            m_fd = fd;
            return 1;
        }
        if (errno != EINPROGRESS) {
            close(fd);
            return 0;
        }
        for (int waited = 0; waited < timeoutMs; waited += kPollStepMs) {
            if (Cancelled(link)) {
                close(fd);
                return RC_CANCELLED;
            }
            pollfd p = {fd, POLLOUT, 0};
            int r = poll(&p, 1, kPollStepMs);
            if (r < 0 && errno != EINTR)
                break;
            if (r > 0) {
                int err = 0;
                socklen_t len = sizeof err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0)
                    break;
                m_fd = fd;
                return 1;
            }
        }
        close(fd);
        return 0;
    }

    // Hands the bytes to the socket, the whole of them or as much as it takes
    // at once: 1 and *sent, -2 cancelled, -3 stalled, -6 connection failed.
    // The buffer goes out as its 4096-byte blocks in one call.
    int SendSome(const uint8_t* data, size_t len, const ProgressLink* link, size_t* sent) {
        iovec iov[kBlocksPerCall];
        size_t count = 0;
        for (size_t off = 0; off < len && count < kBlocksPerCall; off += kBlockSize, ++count) {
            iov[count].iov_base = const_cast<uint8_t*>(data + off);
            iov[count].iov_len = std::min(kBlockSize, len - off);
        }
        msghdr msg = {};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        int stalled = 0;
        for (;;) {
            ssize_t n = sendmsg(m_fd, &msg, MSG_NOSIGNAL);
            if (n > 0) {
                *sent = static_cast<size_t>(n);
                return RC_OK;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return RC_FAILED;
            if (Cancelled(link))
                return RC_CANCELLED;
            if (stalled >= m_stallTimeoutMs)
                return RC_TIMEOUT;
            pollfd p = {m_fd, POLLOUT, 0};
            if (poll(&p, 1, kPollStepMs) == 0)
                stalled += kPollStepMs;
        }
    }

    // 1 sent, -2 cancelled, -3 stalled, -6 connection failed.
    int SendAll(const uint8_t* data, size_t len, const ProgressLink* link) {
        while (len > 0) {
            size_t n = 0;
            int rc = SendSome(data, len, link, &n);
            if (rc != RC_OK)
                return rc;
            data += n;
            len -= n;
        }
        return RC_OK;
    }

    // Waits until a byte can be read: 1 ready, -2 cancelled, -3 time-out.
    int WaitReadable(int timeoutMs, const ProgressLink* link, int stepMs = kPollStepMs) {
        for (int waited = 0;; waited += stepMs) {
            pollfd p = {m_fd, POLLIN, 0};
            int r = poll(&p, 1, 0);
            if (r > 0)
                return RC_OK;
            if (Cancelled(link))
                return RC_CANCELLED;
            if (waited >= timeoutMs)
                return RC_TIMEOUT;
            r = poll(&p, 1, stepMs);
            if (r > 0)
                return RC_OK;
        }
    }

    // The byte (0 to 255), -6 when the connection ended without one.
    int ReadByte() {
        uint8_t b = 0;
        for (;;) {
            ssize_t n = recv(m_fd, &b, 1, 0);
            if (n == 1)
                return b;
            if (n < 0 && errno == EINTR)
                continue;
            return RC_FAILED;
        }
    }

    void Close() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_stallTimeoutMs;
};

bool IsUsable(uint32_t ip) {
    return ip != 0 && ip != 0xFFFFFFFFu;
}

uint32_t ReadAddress(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool ReadIntItem(const uint8_t* reply, size_t len, uint32_t tag, int32_t* value) {
    uint8_t raw[4] = {};
    if (GetItem(reply, len, tag, raw, sizeof raw) <= 0)
        return false;
    *value = static_cast<int32_t>(ReadLe32(raw));
    return true;
}

bool ReadAddressItem(const uint8_t* reply, size_t len, uint32_t tag, uint32_t* ip) {
    uint8_t raw[4] = {};
    if (GetItem(reply, len, tag, raw, sizeof raw) < 4)
        return false;
    *ip = ReadAddress(raw);
    return true;
}

}  // namespace

std::vector<uint32_t> UploadCandidates(const uint8_t* reply, size_t len) {
    std::vector<uint32_t> out;
    int32_t layout = 0;
    if (ReadIntItem(reply, len, ITEM_RECORD_LAYOUT, &layout) && layout == 1) {
        int32_t count = 0;
        if (!ReadIntItem(reply, len, ITEM_RECORD_COUNT, &count) || count == 0)
            count = 1;
        for (int32_t i = 0; i < count && i < 64; ++i) {
            uint8_t record[48] = {};
            if (GetItem(reply, len, ITEM_RECORD_FIRST + static_cast<uint32_t>(i), record,
                        sizeof record) < 39)
                continue;
            uint32_t ip = ReadAddress(record + 35);
            if (IsUsable(ip))
                out.push_back(ip);
        }
        return out;
    }
    int32_t count = 1;
    int32_t mode = 0;
    if (ReadIntItem(reply, len, ITEM_INTERFACE_MODE, &mode) && mode == 0) {
        if (!ReadIntItem(reply, len, ITEM_NIC_COUNT, &count))
            count = 1;
    }
    uint32_t ip = 0;
    if (ReadAddressItem(reply, len, ITEM_ADDRESS, &ip) && IsUsable(ip))
        out.push_back(ip);
    // Every further interface is reached through the second one's address.
    for (int32_t i = 1; i < count && i < 8; ++i) {
        if (ReadAddressItem(reply, len, ITEM_ADDRESS_2, &ip) && IsUsable(ip))
            out.push_back(ip);
    }
    return out;
}

int Vide_VID_Dll::SendUploadFile(const char* macText, const std::string& file,
                                 const std::string& fallback, int port, const ProgressLink* link,
                                 int rangeStart, int rangeEnd) {
    return SendUploadFile(macText, file, fallback, port, link, rangeStart, rangeEnd, nullptr);
}

int Vide_VID_Dll::SendUploadFile(const char* macText, const std::string& file,
                                 const std::string& fallback, int port, const ProgressLink* link,
                                 int rangeStart, int rangeEnd, int* ack) {
    if (ack)
        *ack = -1;
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    UploadConnection conn(m_timing.uploadStallMs);
    int failure = RC_TIMEOUT;

    // 1. The addresses the server reports for its interfaces.
    std::vector<uint8_t> details(kMaxDatagramSize);
    int length = 0;
    int rc =
        GetServerDetails(macText, details.data(), static_cast<int>(details.size()), &length, link);
    if (rc == RC_CANCELLED)
        return rc;
    if (rc == RC_OK) {
        for (uint32_t ip : UploadCandidates(details.data(), static_cast<size_t>(length))) {
            if (Cancelled(link))
                return RC_CANCELLED;
            if (!Ping(ip, m_timing.uploadPingMs))
                continue;
            rc = conn.Connect(ip, port, m_timing.uploadConnectMs, link);
            if (rc == RC_CANCELLED)
                return rc;
            if (conn.IsOpen())
                break;
        }
    } else {
        failure = rc;
        // Without its list, the address the server answers from: a lost
        // details reply must not end in handing the server another address.
        if (IsUsable(node.IpAddress) && Ping(node.IpAddress, m_timing.uploadPingMs)) {
            rc = conn.Connect(node.IpAddress, port, m_timing.uploadConnectMs, link);
            if (rc == RC_CANCELLED)
                return rc;
        }
    }

    // 2. The caller's fallback address, given to the server first.
    in_addr fb = {};
    if (!conn.IsOpen() && !fallback.empty() && inet_pton(AF_INET, fallback.c_str(), &fb) == 1 &&
        IsUsable(ntohl(fb.s_addr))) {
        rc = SetServerAddress(macText, fallback, link);
        if (rc == RC_CANCELLED)
            return rc;
        if (Ping(ntohl(fb.s_addr), m_timing.uploadPingMs)) {
            rc = conn.Connect(ntohl(fb.s_addr), port, m_timing.uploadConnectMs, link);
            if (rc == RC_CANCELLED)
                return rc;
        }
    }

    // 3. Last resort: a free address on one of this computer's networks.
    if (!conn.IsOpen()) {
        uint8_t current[4] = {};
        rc = GetServerAddress(macText, current, link);
        if (rc == RC_CANCELLED)
            return rc;
        std::vector<LocalAddress> locals;
        EnumerateLocalAddresses(&locals);
        int assigned = 0;
        bool stop = false;
        for (int k = 254; k >= 1 && !stop && !conn.IsOpen(); --k) {
            for (const LocalAddress& local : locals) {
                if (Cancelled(link))
                    return RC_CANCELLED;
                if (static_cast<int>(local.addr & 0xFF) == k)
                    continue;
                uint32_t candidate = (local.addr & 0xFFFFFF00u) | static_cast<uint32_t>(k);
                if (Ping(candidate, kSearchPingTimeoutMs))
                    continue;
                rc = SetServerAddress(macText, IpText(candidate), link);
                ++assigned;
                if (rc == RC_CANCELLED)
                    return rc;
                if (rc == RC_UNKNOWN || rc == RC_REFUSED || rc == RC_NO_ENDPOINT) {
                    failure = rc;  // no further address will do better
                    stop = true;
                    break;
                }
                int c = conn.Connect(candidate, port, m_timing.uploadConnectMs, link);
                if (c == RC_CANCELLED)
                    return c;
                if (conn.IsOpen())
                    break;
                if (rc == RC_TIMEOUT || assigned >= kMaxSearchAssignments) {
                    if (rc == RC_TIMEOUT)
                        failure = rc;
                    stop = true;
                    break;
                }
            }
        }
    }
    if (Cancelled(link))
        return RC_CANCELLED;
    if (!conn.IsOpen())
        return failure;

    // 4. The image: its length, then the bytes, read as they go out.
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return RC_UNKNOWN;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xFFFFFFFFLL) {
        // The length travels in 4 bytes; a larger file cannot be announced.
        close(fd);
        return RC_UNKNOWN;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    uint8_t prefix[4] = {static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                         static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
    rc = conn.SendAll(prefix, sizeof prefix, link);
    if (link)
        link->SetPercent(rangeStart);

    std::vector<uint8_t> run(kReadRun);
    uint64_t sent = 0;
    const int64_t span = rangeEnd - rangeStart;
    while (rc == RC_OK && sent < total) {
        ssize_t got =
            read(fd, run.data(), static_cast<size_t>(std::min<uint64_t>(run.size(), total - sent)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            rc = RC_UNKNOWN;  // the file shrank or could not be read
            break;
        }
        size_t off = 0;
        while (off < static_cast<size_t>(got)) {
            if (Cancelled(link)) {
                rc = RC_CANCELLED;
                break;
            }
            size_t n = 0;
            rc = conn.SendSome(run.data() + off, static_cast<size_t>(got) - off, link, &n);
            if (rc != RC_OK)
                break;
            off += n;
            sent += n;
            if (link)
                link->SetPercent(rangeStart + static_cast<int>(static_cast<int64_t>(sent) * span /
                                                               static_cast<int64_t>(total)));
        }
    }
    close(fd);
    if (rc == RC_OK && total == 0 && link)
        link->SetPercent(rangeEnd);
    if (rc != RC_OK)
        return rc;

    // 5. The server's acknowledgement; servers of the old protocol first say
    // "in progress" and give the final byte when the image is stored.
    rc = conn.WaitReadable(m_timing.uploadAckMs, link);
    if (rc != RC_OK)
        return rc;
    int byte = conn.ReadByte();
    if (byte < 0)
        return byte;
    if (node.ProtocolVersion <= kLastOldProtocol && byte == kAckInProgress) {
        rc = conn.WaitReadable(kOldProtocolAckWaitS * 1000, link, 1000);
        if (rc == RC_CANCELLED)
            return rc;
        if (rc == RC_OK) {
            int second = conn.ReadByte();
            if (second >= 0)
                byte = second;
        }
    }
    if (ack)
        *ack = byte;
    return RC_OK;
}

}  // namespace px
