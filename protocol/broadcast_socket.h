// One UDP endpoint of the discovery engine, tied to one local IPv4 address
// and its interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace px {

constexpr int kMaxEndpoints = 20;

struct LocalAddress {
    std::string text;    // dotted address
    std::string ifname;  // interface it belongs to
    uint32_t addr = 0;   // host order
    uint32_t netmask = 0;
    int ifindex = 0;
};

// This computer's IPv4 addresses on interfaces that are up, in system order,
// without 127.0.0.1, at most `limit`. False when the system list fails.
bool EnumerateLocalAddresses(std::vector<LocalAddress>* out, int limit = kMaxEndpoints);

class CBroadcastSocket {
public:
    CBroadcastSocket(const LocalAddress& local, int port);
    // An endpoint for a further address of `owner`'s interface. Two sockets
    // bound to one device and port would each get only part of the unicast
    // datagrams, so this one shares the owner's socket: what reaches the
    // interface is read once, through the owner, while sends go out from
    // this endpoint's own address.
    CBroadcastSocket(const LocalAddress& local, int port, const CBroadcastSocket& owner);
    ~CBroadcastSocket();
    CBroadcastSocket(const CBroadcastSocket&) = delete;
    CBroadcastSocket& operator=(const CBroadcastSocket&) = delete;

    bool IsOk() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const LocalAddress& Local() const { return m_local; }
    // Sends to 255.255.255.255 at the endpoint's port; false on error or no socket.
    bool Send(const uint8_t* data, size_t len);
    // Reads one waiting datagram, cut to `size`; yields its length (0 or more),
    // or -1 when nothing could be read. `sender` is host order.
    int Receive(uint8_t* buffer, size_t size, uint32_t* sender);
    // True when the socket is tied to its interface; false when the system
    // refused that and the endpoint works as a plain wildcard socket.
    bool BoundToDevice() const { return m_boundToDevice; }
    // True for an endpoint that shares another endpoint's socket.
    bool SharesSocket() const { return m_shared; }

private:
    LocalAddress m_local;
    int m_port;
    int m_fd = -1;
    bool m_boundToDevice = false;
    bool m_shared = false;
};

}  // namespace px
