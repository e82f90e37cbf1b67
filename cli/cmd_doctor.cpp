// pelnix-cli doctor: why a search finds nothing, with plain advice.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/doctor_checks.h"
#include "protocol/broadcast_socket.h"
#include "protocol/datagram.h"

namespace px::cli {

namespace {

// Printed for --help, which exits with 0 before any check runs.
const char kDoctorHelp[] =
    "Usage: pelnix-cli doctor [--timeout S] [--json]\n"
    "\n"
    "Looks for the usual reasons why a search finds no server: local IPv4\n"
    "addresses and whether an endpoint opens on each, another process holding\n"
    "UDP 8097, a missing route for 255.255.255.255, whether the search leaves\n"
    "each interface, firewall rules for UDP 8097 (where they can be read), and\n"
    "replies that arrive but are set aside (this computer's own, other clients'\n"
    "\"Cl\" requests, zero MAC, malformed). Each finding comes with advice.\n"
    "\n"
    "  --timeout S   length of the test search (default 2)\n"
    "  --json        the findings as one JSON object\n"
    "\n"
    "Exit status: 0 nothing wrong found, 1 problems found, 2 error.\n";

// id is the stable key in JSON and the bracketed tag in text. Each "problem" finding makes the
// exit status 1. Empty advice prints no arrow line.
struct Finding {
    std::string id, level, text, advice;  // level: ok, note, problem
};

// error holds errno right after the endpoint was built. txBefore and txAfter stay -1 until they
// are read, or when the counter cannot be read; such entries are skipped by the not-leaving check.
struct EndpointCheck {
    LocalAddress local;
    bool opened = false;
    bool bound = false;
    int error = 0;
    long long txBefore = -1, txAfter = -1;
};

// Example: "pid 812 (nasd), pid 913 (tool)".
std::string HolderText(const std::vector<PortHolder>& holders) {
    std::string s;
    for (const auto& h : holders)
        s += (s.empty() ? "" : ", ") + std::string("pid ") + std::to_string(h.pid) + " (" +
             h.name + ")";
    return s;
}

}  // namespace

int RunDoctor(const CommandArgs& argv) {
    Args args;
    std::string error;
    if (!args.Parse(argv, {"--timeout"}, {"--json", "--help"}, &error))
        return Fail("doctor", error, kExitError);
    if (args.Has("--help")) {
        std::fputs(kDoctorHelp, stdout);
        return kExitOk;
    }
    SearchOptions options;
    options.timeoutMs = 2000;
    // Default of 2 s, parsed by the same seconds rule as the other commands.
    if (args.Has("--timeout") && !ParseSeconds(args.Value("--timeout"), &options.timeoutMs))
        return Fail("doctor", "--timeout needs a number of seconds", kExitError);

    std::vector<Finding> findings;
    // Findings print and appear in JSON in the order they are added here.
    auto add = [&](const char* id, const char* level, std::string text, std::string advice) {
        findings.push_back({id, level, std::move(text), std::move(advice)});
    };

    // Who holds the port is read before this program opens it itself.
    std::vector<PortHolder> holders;
    // sockets counts every inode on the port, even those whose process cannot be named. So
    // port_held is still reported when holders is empty.
    size_t sockets = 0;  // sockets on the port, seen or not
    {
        std::string table;
        // The whole table is read in 4 KiB chunks. A file that cannot be opened leaves the table
        // empty, giving zero sockets.
        if (FILE* f = std::fopen("/proc/net/udp", "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) table.append(buf, n);
            std::fclose(f);
        }
        std::vector<unsigned long> inodes = UdpPortInodes(table, kServerPort);
        sockets = inodes.size();
        holders = ProcessesHolding(inodes);
    }

    std::vector<LocalAddress> addrs;
    EnumerateLocalAddresses(&addrs);
    std::vector<EndpointCheck> endpoints;
    int opened = 0;
    for (const auto& a : addrs) {
        EndpointCheck c;
        c.local = a;
        // errno is cleared so the stored value comes from this constructor only. Each address gets
        // its own endpoint, whose scope ends with the iteration.
        errno = 0;
        CBroadcastSocket ep(a, kServerPort);
        c.error = errno;
        c.opened = ep.IsOk();
        c.bound = ep.BoundToDevice();
        if (c.opened) ++opened;
        endpoints.push_back(c);
    }
    // Exactly one of the three address findings is added. The no_endpoint advice depends on
    // whether another socket holds the port.
    if (addrs.empty()) {
        add("no_address", "problem", "No interface that is up has an IPv4 address.",
            "Connect the network cable or Wi-Fi, or give the interface an address.");
    } else if (opened == 0) {
        add("no_endpoint", "problem", "No endpoint could be opened on UDP 8097.",
            sockets == 0 ? "Check that this program may open UDP port 8097."
                         : "Another program holds UDP 8097 (see below); close it and "
                           "search again.");
    } else {
        std::string text = std::to_string(opened) + " of " + std::to_string(addrs.size()) +
                           " local IPv4 addresses opened an endpoint on UDP 8097.";
        // "ok" only when every address opened; for example, 1 of 2 makes it a problem with advice.
        add("endpoints", opened == static_cast<int>(addrs.size()) ? "ok" : "problem", text,
            opened == static_cast<int>(addrs.size())
                ? ""
                : "Servers on the interfaces without an endpoint cannot be found.");
    }
    if (sockets > 0) {
        std::string who = holders.empty()
                              ? std::string("a process this user cannot see (run as root to name it)")
                              : HolderText(holders);
        // Sharing the port counts as a problem only when none of this program's endpoints opened;
        // otherwise it is a note.
        add("port_held", opened == 0 ? "problem" : "note",
            "UDP 8097 is held by another process: " + who + ".",
            opened == 0 ? "End that program (another management tool, or a second copy of "
                          "this one) and search again."
                        : "It shares the port; if servers go missing, end that program.");
    }

    // A non-zero result is an errno-style code, shown through strerror in the finding.
    int routeError = BroadcastRouteError(kServerPort);
    if (routeError != 0) {
        add("no_broadcast_route", "problem",
            std::string("This computer has no route for 255.255.255.255 (") +
                std::strerror(routeError) + ").",
            "Add a default route, or one for the broadcast: "
            "ip route add 255.255.255.255 dev <interface>.");
    }

    FirewallReport fw = ReadFirewall(kServerPort);
    if (!fw.readable) {
        add("firewall_unreadable", "note", "The firewall rules could not be read.",
            "Run as root with nft or iptables installed to check them, or make sure UDP 8097 "
            "is allowed in and out.");
    } else if (!fw.lines.empty()) {
        bool drops = false;
        // The rule lines are matched by substring, in lower or upper case. Any drop or reject
        // makes the finding a problem; otherwise the rules are listed as a note.
        for (const auto& l : fw.lines)
            drops = drops || l.find("drop") != std::string::npos ||
                    l.find("DROP") != std::string::npos || l.find("reject") != std::string::npos ||
                    l.find("REJECT") != std::string::npos;
        std::string text = "Firewall rules (" + fw.tool + ") that concern UDP 8097:";
        for (const auto& l : fw.lines) text += "\n    " + l;
        add("firewall_rules", drops ? "problem" : "note", text,
            "Allow UDP 8097 in both directions (replies come from the servers' port 8097).");
    } else {
        add("firewall_clear", "ok", "No " + fw.tool + " rule drops UDP 8097.", "");
    }

    Vide_VID_Dll::DatagramCounts counts;
    int servers = 0;
    // The test search runs only when some endpoint opened. Otherwise counts stay zero, servers
    // stays 0, and no finding based on the search is added.
    if (opened > 0) {
        // Transmit counters are read just before and just after the whole search, per interface.
        for (auto& c : endpoints) c.txBefore = InterfaceTxPackets(c.local.ifname);
        Vide_VID_Dll engine;
        PrepareEngine(&engine);
        SearchResult r = Search(&engine, options);
        if (r.rc == RC_OK) {
            servers = engine.GetServerCount();
            counts = engine.GetDatagramCounts();
        }
        engine.CloseSockets();
        for (auto& c : endpoints) c.txAfter = InterfaceTxPackets(c.local.ifname);
        for (const auto& c : endpoints) {
            if (!c.opened || c.txBefore < 0 || c.txAfter < 0) continue;
            // An interface whose transmit counter did not grow is reported. Entries that did not
            // open, or whose counter could not be read, were skipped above.
            if (c.txAfter > c.txBefore) continue;
            add("broadcast_not_leaving", "problem",
                "The search did not leave interface " + c.local.ifname + " (" + c.local.text + ").",
                "Check the interface's link and routes.");
        }
        // Only when a broadcast route exists, since without one the missing route already explains
        // the silence.
        if (counts.own == 0 && routeError == 0)
            add("own_not_back", "note",
                "This computer's own search request did not come back to it.",
                "Usually it does; the broadcast may be filtered on this host.");
        if (servers > 0)
            add("servers_found", "ok", std::to_string(servers) + " server(s) answered.", "");
        if (counts.clientOrigin > 0)
            add("rejected_client", "note",
                std::to_string(counts.clientOrigin) +
                    " request(s) of other clients (origin \"Cl\") were set aside.",
                "Another management program searches on this network; that is harmless.");
        if (counts.zeroMac > 0)
            add("rejected_zero_mac", "problem",
                std::to_string(counts.zeroMac) + " reply(ies) with an all-zero MAC were set aside.",
                "A server without a MAC address answers; restart it or reset its network "
                "settings.");
        if (counts.malformed > 0)
            add("rejected_malformed", "problem",
                std::to_string(counts.malformed) +
                    " malformed reply(ies) (shorter than a header) were set aside.",
                "A device on UDP 8097 answers in another format; find it by its address.");
        // no_reply only when nothing came back at all. Zero-MAC and malformed replies already have
        // findings of their own.
        if (servers == 0 && counts.discovery == 0 && counts.zeroMac == 0 &&
            counts.malformed == 0)
            add("no_reply", "problem", "No server answered the search.",
                "Check that the servers are on and on this network segment; for servers "
                "behind a router use: pelnix-cli discover --to <subnet>/<prefix>.");
    }

    int problems = 0;
    // Each "problem" finding counts; notes and ok findings leave the exit status at 0.
    for (const auto& f : findings)
        if (f.level == "problem") ++problems;

    if (args.Has("--json")) {
        nlohmann::json j;
        nlohmann::json eps = nlohmann::json::array();
        for (const auto& c : endpoints)
            eps.push_back({{"interface", c.local.ifname},
                           {"address", c.local.text},
                           {"opened", c.opened},
                           {"bound_to_device", c.bound}});
        nlohmann::json hs = nlohmann::json::array();
        for (const auto& h : holders) hs.push_back({{"pid", h.pid}, {"name", h.name}});
        nlohmann::json fs = nlohmann::json::array();
        for (const auto& f : findings)
            fs.push_back({{"id", f.id}, {"level", f.level}, {"text", f.text}, {"advice", f.advice}});
        j["endpoints"] = eps;
        j["port_holders"] = hs;
        j["servers_found"] = servers;
        j["datagrams"] = {{"discovery", counts.discovery},
                          {"own", counts.own},
                          {"client_origin", counts.clientOrigin},
                          {"zero_mac", counts.zeroMac},
                          {"malformed", counts.malformed}};
        j["findings"] = fs;
        // Same dump settings as discover's JSON: indent 2, non-ASCII kept, invalid UTF-8 replaced.
        std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::printf("Local IPv4 endpoints on UDP %d:\n", kServerPort);
        for (const auto& c : endpoints)
            std::printf("  %-10s %-15s %s\n", c.local.ifname.c_str(), c.local.text.c_str(),
                        c.opened ? (c.bound ? "opened" : "opened (not tied to the interface)")
                                 : ("not opened: " + std::string(std::strerror(c.error))).c_str());
        std::printf("Replies: %llu discovery, %llu own, %llu \"Cl\", %llu zero MAC, %llu "
                    "malformed\n\n",
                    static_cast<unsigned long long>(counts.discovery),
                    static_cast<unsigned long long>(counts.own),
                    static_cast<unsigned long long>(counts.clientOrigin),
                    static_cast<unsigned long long>(counts.zeroMac),
                    static_cast<unsigned long long>(counts.malformed));
        for (const auto& f : findings) {
            // Tags are padded to seven characters so the texts line up, and advice is indented
            // beneath them.
            const char* tag = f.level == "ok" ? "OK     " : f.level == "note" ? "NOTE   " : "PROBLEM";
            std::printf("%s %s [%s]\n", tag, f.text.c_str(), f.id.c_str());
            if (!f.advice.empty()) std::printf("        -> %s\n", f.advice.c_str());
        }
    }
    // Exit 1 when any problem was found, else 0, whichever output form was chosen.
    return problems == 0 ? kExitOk : kExitNegative;
}

}  // namespace px::cli
