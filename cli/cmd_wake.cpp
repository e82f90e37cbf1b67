// pelnix-cli wake: magic packets for MACs or remembered devices, and the
// wait for the servers to answer a search again.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "wol/magic_packet.h"
#include "wol/wol_store.h"

namespace px::cli {

namespace {

const char kWakeHelp[] =
    "Usage: pelnix-cli wake <MAC|NAME>... [--wait S]\n"
    "\n"
    "Sends a wake-on-LAN magic packet (UDP 40000, 255.255.255.255) for each MAC,\n"
    "or for every MAC of a device remembered by the desktop program under that\n"
    "name (its WOL.ini, only read; see pelnix-cli(1), FILES).\n"
    "\n"
    "  --wait S   search until every woken server answers, at most S seconds,\n"
    "             and say which came back\n"
    "\n"
    "Exit status: 0 sent (with --wait: every server came back), 1 not every\n"
    "server came back, 2 error (unknown name, packets not sent).\n";

// There is one Target per operand, in the order given. back is set once any of its MACs answers a
// search, and it is never cleared.
struct Target {
    std::string label;              // what the user named
    // These MACs are in NormaliseMac's form, which Answers compares exactly against FormatMacText
    // output.
    std::vector<std::string> macs;  // normalised
    bool back = false;
    std::string backAs;  // name and address once it answered
};

// The remembered devices, read from a private copy of the store so that the
// store's save on destruction never touches the desktop program's file.
std::vector<CWOLDeviceInfo> ReadStore(const std::string& path) {
    std::vector<CWOLDeviceInfo> devices;
    // A missing or unreadable file yields an empty list, which makes every name lookup below fail.
    std::ifstream in(path, std::ios::binary);
    if (!in) return devices;
    std::stringstream content;
    content << in.rdbuf();
    const char* dir = std::getenv("TMPDIR");
    // TMPDIR is used when it is set and non-empty, otherwise /tmp. mkstemp replaces the XXXXXX and
    // creates the file exclusively.
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/pelnix-cli-wol-XXXXXX";
    std::vector<char> tmp(pattern.begin(), pattern.end());
    tmp.push_back('\0');
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return devices;
    std::string text = content.str();
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // After a short write the copy is not parsed. The store's scope closes before unlink, so
    // whatever it saves on destruction lands in the copy that is then removed.
    if (written) {
        CWOLDeviceInfoArray store(tmp.data());
        for (int i = 0; i < store.GetCount(); ++i) devices.push_back(*store.GetAt(i));
    }
    ::unlink(tmp.data());
    return devices;
}

bool Answers(const SERVER_NODE& n, const std::string& mac) {
    // The server's own MAC text is compared case-insensitively. Each of the kMacSlots formatted
    // slots is compared exactly, since the wanted MAC is already normalised.
    if (strcasecmp(n.MacText, mac.c_str()) == 0) return true;
    for (int i = 0; i < kMacSlots; ++i)
        if (FormatMacText(n.MacAddress[i]) == mac) return true;
    return false;
}

}  // namespace

int RunWake(const CommandArgs& argv) {
    Args args;
    std::string error;
    if (!args.Parse(argv, {"--wait"}, {"--help"}, &error)) return Fail("wake", error, kExitError);
    if (args.Has("--help")) {
        std::fputs(kWakeHelp, stdout);
        return kExitOk;
    }
    if (args.Operands().empty()) return Fail("wake", "name at least one MAC or device", kExitError);
    int waitMs = 0;
    if (args.Has("--wait") && !ParseSeconds(args.Value("--wait"), &waitMs))
        return Fail("wake", "--wait needs a number of seconds", kExitError);

    std::vector<CWOLDeviceInfo> devices;
    bool storeRead = false;
    std::vector<Target> targets;
    for (const auto& key : args.Operands()) {
        Target t;
        t.label = key;
        std::string mac = NormaliseMac(key);
        // An operand is taken as a MAC first. Only if it does not parse as one is WOL.ini read, at
        // most once for all operands.
        if (!mac.empty()) {
            t.macs.push_back(mac);
        } else {
            if (!storeRead) {
                devices = ReadStore(DataFile("WOL.ini"));
                storeRead = true;
            }
            for (const auto& d : devices) {
                // The first device whose name matches case-insensitively is used. Its MACs that do
                // not normalise are dropped, and a device left with none fails the whole command
                // before any packet is sent.
                if (strcasecmp(d.GetName().c_str(), key.c_str()) != 0) continue;
                for (const auto& m : d.GetMacs()) {
                    std::string n = NormaliseMac(m);
                    if (!n.empty()) t.macs.push_back(n);
                }
                break;
            }
            if (t.macs.empty())
                return Fail("wake", "no remembered device named " + key + " with a MAC",
                            kExitError);
        }
        targets.push_back(t);
    }

    std::vector<std::string> all;
    for (const auto& t : targets) all.insert(all.end(), t.macs.begin(), t.macs.end());
    // All MACs go out in one call, without removing duplicates: a MAC named twice gets two
    // packets.
    int sent = SendMagicPackets(all);
    // If fewer packets were sent than MACs collected, the command exits 2 before any "sent" line
    // is printed.
    if (sent < static_cast<int>(all.size()))
        return Fail("wake", "the magic packets could not be sent (UDP 40000)", kExitError);
    for (const auto& t : targets) {
        std::string macs;
        for (const auto& m : t.macs) macs += (macs.empty() ? "" : ", ") + m;
        std::printf("Magic packet sent to %s (%s).\n", t.label.c_str(), macs.c_str());
    }
    // Without --wait, or with a wait of zero, the command ends after sending.
    if (waitMs <= 0) return kExitOk;

    Vide_VID_Dll engine;
    PrepareEngine(&engine);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto pending = [&] {
        return std::any_of(targets.begin(), targets.end(), [](const Target& t) { return !t.back; });
    };
    while (pending()) {
        // Each round searches for at most 2 s or the time left. For example, --wait 5 gives
        // searches of about 2000, 2000 and 1000 ms, unless every target answers sooner.
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) break;
        SearchOptions options;
        options.timeoutMs = std::min(left, 2000);
        SearchResult r = Search(&engine, options);
        // A failing search ends the wait with exit 2, without reporting which targets came back.
        if (r.rc != RC_OK) return Fail("wake", ResultText(r.rc), kExitError, r.rc);
        int count = engine.GetServerCount();
        for (int i = 0; i < count; ++i) {
            SERVER_NODE n;
            if (!engine.GetServer(i, &n)) continue;
            for (auto& t : targets) {
                if (t.back) continue;
                for (const auto& m : t.macs) {
                    // A target counts as back when any one of its MACs answers, and one server can
                    // satisfy several targets.
                    if (!Answers(n, m)) continue;
                    t.back = true;
                    t.backAs = std::string(n.ServerName) + ", " + FormatIp(n.IpAddress);
                    break;
                }
            }
        }
    }
    engine.CloseSockets();
    int back = 0;
    for (const auto& t : targets) {
        if (t.back) {
            ++back;
            std::printf("%s is back (%s).\n", t.label.c_str(), t.backAs.c_str());
        } else {
            std::printf("%s did not answer.\n", t.label.c_str());
        }
    }
    // Exit 0 only if every target came back; otherwise exit 1.
    return back == static_cast<int>(targets.size()) ? kExitOk : kExitNegative;
}

}  // namespace px::cli
