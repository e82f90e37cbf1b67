// The look-ups behind "pelnix-cli doctor": who holds a UDP port, which
// firewall rules concern it, whether the host has a route for the broadcast.
// Each reads what the system offers and never fails loudly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace px::cli {

// Socket inodes bound to local UDP `port`, from the text of /proc/net/udp.
std::vector<unsigned long> UdpPortInodes(const std::string& procNetUdp, int port);

struct PortHolder {
    pid_t pid = 0;
    std::string name;  // the process's command name
};
// Processes (other than this one) holding one of the socket inodes.
std::vector<PortHolder> ProcessesHolding(const std::vector<unsigned long>& inodes);

// 0 when an unbound UDP socket can be pointed at 255.255.255.255:port (the
// host has a route for the broadcast), else the errno of the attempt.
int BroadcastRouteError(int port);

// Transmitted packets of an interface (/sys/class/net/IF/statistics), -1 when unknown.
long long InterfaceTxPackets(const std::string& ifname);

struct FirewallReport {
    bool readable = false;            // some rule set could be listed
    std::string tool;                 // "nft" or "iptables"
    std::vector<std::string> lines;   // rules naming the port, or dropping UDP / all input
};
// Lists the rule sets with nft and iptables-save where installed and
// permitted, keeping lines that name `port` or drop/reject input.
FirewallReport ReadFirewall(int port);

// Keeps the lines of a rule listing that name `port` or that drop or reject
// (input chain policies included).
std::vector<std::string> FirewallLinesOfInterest(const std::vector<std::string>& listing,
                                                 int port);

}  // namespace px::cli
