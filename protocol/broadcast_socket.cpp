#include "broadcast_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace px {

namespace {

// Hundreds of servers answer one broadcast within a few milliseconds; the
// default receive buffer (about 200 KiB) overflows long before the receive
// thread gets to drain it.
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

}  // namespace

bool EnumerateLocalAddresses(std::vector<LocalAddress>* out, int limit) {
    out->clear();
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    for (struct ifaddrs* ifa = list; ifa && static_cast<int>(out->size()) < limit;
         ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP)) continue;
        if (ifa->ifa_addr->sa_family != AF_INET) continue;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) continue;
        if (std::strcmp(text, "127.0.0.1") == 0) continue;
        LocalAddress a;
        a.text = text;
        // Extra addresses carry a label ("eth0:1"); the device is the part before ':'.
        a.ifname = ifa->ifa_name ? ifa->ifa_name : "";
        a.ifname = a.ifname.substr(0, a.ifname.find(':'));
        a.addr = ntohl(sin->sin_addr.s_addr);
        if (ifa->ifa_netmask && ifa->ifa_netmask->sa_family == AF_INET)
            a.netmask =
                ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr);
        a.ifindex = a.ifname.empty() ? 0 : static_cast<int>(::if_nametoindex(a.ifname.c_str()));
        out->push_back(a);
    }
    ::freeifaddrs(list);
    return true;
}

CBroadcastSocket::CBroadcastSocket(const LocalAddress& local, int port)
    : m_local(local), m_port(port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    int one = 1;
    // Every endpoint binds the wildcard address and the same port. Tying each
    // socket to its interface lets them coexist (address reuse), makes each
    // hear only its own network and sends its broadcasts out of that network
    // instead of the default route.
    if (!m_local.ifname.empty() &&
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, m_local.ifname.c_str(),
                     static_cast<socklen_t>(m_local.ifname.size())) == 0) {
        m_boundToDevice = true;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    // Without the device binding (not permitted to this process) two sockets
    // on the wildcard address would hear every datagram twice; the bind below
    // then succeeds for the first endpoint only and it works through the
    // default route, as a single-socket client does.
    int size = kReceiveBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

CBroadcastSocket::CBroadcastSocket(const LocalAddress& local, int port,
                                   const CBroadcastSocket& owner)
    : m_local(local), m_port(port), m_boundToDevice(owner.m_boundToDevice), m_shared(true) {
    if (owner.m_fd >= 0) m_fd = ::fcntl(owner.m_fd, F_DUPFD_CLOEXEC, 0);
}

CBroadcastSocket::~CBroadcastSocket() {
    if (m_fd >= 0) ::close(m_fd);
}

bool CBroadcastSocket::Send(const uint8_t* data, size_t len) {
    if (m_fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = htons(static_cast<uint16_t>(m_port));
    iovec iov{const_cast<uint8_t*>(data), len};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // With the device binding, also name the source address: an interface
    // with several addresses then sends from the endpoint's own one.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (m_boundToDevice && m_local.addr != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = IPPROTO_IP;
        cm->cmsg_type = IP_PKTINFO;
        cm->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo pi{};
        pi.ipi_ifindex = m_local.ifindex;
        pi.ipi_spec_dst.s_addr = htonl(m_local.addr);
        std::memcpy(CMSG_DATA(cm), &pi, sizeof pi);
    }
    ssize_t n;
    do {
        n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(len);
}

int CBroadcastSocket::Receive(uint8_t* buffer, size_t size, uint32_t* sender) {
    if (m_fd < 0) return -1;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n;
    do {
        // A longer datagram is cut to `size`; the rest is discarded by the kernel.
        n = ::recvfrom(m_fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                       &fromLen);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    if (sender) *sender = ntohl(from.sin_addr.s_addr);
    return static_cast<int>(n);
}

}  // namespace px
