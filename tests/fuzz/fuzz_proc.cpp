// Fuzz target: the command-line program's diagnosis reads /proc/net/udp and
// the firewall tools' listings as text; any text gives a bounded answer.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/doctor_checks.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose the port the lines are searched for.
    const int port = (data[0] << 8) | data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    std::vector<unsigned long> inodes = px::cli::UdpPortInodes(text, port);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    fuzz::Check(inodes.size() <= lines);  // the header line counts for none
    for (unsigned long ino : inodes) fuzz::Check(ino != 0);

    std::vector<std::string> listing;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) listing.push_back(line);
    std::vector<std::string> kept = px::cli::FirewallLinesOfInterest(listing, port);
    fuzz::Check(kept.size() <= listing.size());
    return 0;
}
