/*
 * Builds details-reply datagrams for the tests. DetailsReply lets a callback fill an ItemList,
 * serialises it into a payload buffer, and wraps it in a packet whose 8-byte header is the six MAC
 * bytes followed by 'N' and 'S'. AddAddress, AddMac and the local AddByte each add one item. The
 * three canned replies combine them into complete servers, each using a MAC that matches its own
 * first MAC item.
 */
#include "detail_replies.h"

#include <cstdio>
#include <cstring>

namespace px::test {

std::vector<uint8_t> DetailsReply(const std::function<void(ItemList&)>& fill,
                                  const uint8_t mac[6]) {
    // Used when the caller passes no MAC, which is the header's default.
    static const uint8_t kDefaultMac[6] = {0x00, 0x1b, 0x2c, 0x11, 0x22, 0x33};
    if (!mac)
        mac = kDefaultMac;
    ItemList items;
    fill(items);
    // Serialise returns the number of bytes it wrote (n), and only those n bytes are handed to
    // BuildPacket.
    std::vector<uint8_t> payload(kMaxDatagramSize);
    size_t n = items.Serialise(payload.data(), payload.size());
    uint8_t header[8] = {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], 'N', 'S'};
    // The buffer is allocated for the header plus a full payload, then shrunk to the length
    // BuildPacket returns.
    std::vector<uint8_t> d(kMaxDatagramSize + kHeaderSize);
    d.resize(BuildPacket(d.data(), d.size(), header, CMD_DETAILS, 3, 0, payload.data(), n));
    // Runs after BuildPacket, so it replaces whatever the builder put in bytes 14 and 15, written
    // little-endian. The packet therefore has to be at least 16 bytes long.
    WriteLe16(&d[14], 1061);
    return d;
}

void AddAddress(ItemList& items, uint32_t tag, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t v[4] = {a, b, c, d};
    // A tag above 255 cannot go through AddBytes, which takes a one-byte tag, so it is written
    // with AddExtBytes. For example, tag 481 takes the extended path and tag 43 takes the plain
    // one.
    if (tag > 255)
        items.AddExtBytes(tag, v, 4);
    else
        items.AddBytes(static_cast<uint8_t>(tag), v, 4);
}

void AddMac(ItemList& items, uint32_t tag, const std::string& macText) {
    unsigned m[6] = {};
    // Reads six hexadecimal fields separated by hyphens. Any field that does not match stays 0
    // because m starts zeroed.
    std::sscanf(macText.c_str(), "%x-%x-%x-%x-%x-%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
    // The item is 8 bytes long: the six MAC bytes followed by two zero bytes. The tag is passed as
    // one byte, and every tag used here (12, 27, 190, 191) fits.
    uint8_t v[8] = {};
    for (int i = 0; i < 6; ++i) v[i] = static_cast<uint8_t>(m[i]);
    items.AddBytes(static_cast<uint8_t>(tag), v, 8);
}

namespace {

void AddByte(ItemList& items, uint8_t tag, uint8_t value) {
    items.AddBytes(tag, &value, 1);
}

}  // namespace

// The MAC under tag 12 has the same bytes as the default header MAC, 00-1B-2C-11-22-33.
std::vector<uint8_t> SingleInterfaceReply() {
    return DetailsReply([](ItemList& it) {
        const uint8_t ver[2] = {0x42, 0x03};
        it.AddText(1, "Office NAS");
        it.AddBytes(2, ver, 2);
        AddMac(it, 12, "00-1B-2C-11-22-33");
        AddByte(it, 8, 1);
        AddAddress(it, 5, 192, 168, 1, 20);
        AddAddress(it, 7, 255, 255, 255, 0);
        AddAddress(it, 6, 192, 168, 1, 1);
        AddAddress(it, 43, 192, 168, 1, 1);
        AddAddress(it, 44, 0, 0, 0, 0);
        it.AddText(38, "Disk 1");
        it.AddText(39, "2 TB, healthy");
        it.AddText(76, "SN12345");
    });
}

std::vector<uint8_t> FourPortTrunkReply() {
    // Matches the text of the tag-12 MAC item, 02-4F-7D-00-00-01.
    static const uint8_t kMac[6] = {0x02, 0x4f, 0x7d, 0x00, 0x00, 0x01};
    return DetailsReply(
        [](ItemList& it) {
            const uint8_t ver[8] = {0x40, 254, 'R', '2', 0, 0, 0, 0};
            it.AddText(1, "Rack");
            it.AddBytes(2, ver, 8);
            it.AddText(45, "1234");
            it.AddInt(70, 4);
            it.AddInt(71, 14);
            it.AddInt(74, 1);
            AddMac(it, 12, "02-4F-7D-00-00-01");
            AddMac(it, 27, "02-4F-7D-00-00-02");
            AddMac(it, 190, "02-4F-7D-00-00-03");
            AddMac(it, 191, "02-4F-7D-00-00-04");
            AddByte(it, 8, 0);
            AddAddress(it, 5, 10, 0, 0, 5);
            AddAddress(it, 7, 255, 0, 0, 0);
            AddAddress(it, 6, 10, 0, 0, 1);
            AddByte(it, 26, 1);
            AddAddress(it, 23, 0, 0, 0, 0);
            AddAddress(it, 25, 255, 255, 255, 0);
            AddAddress(it, 24, 0, 0, 0, 0);
            AddByte(it, 180, 0);
            AddAddress(it, 150, 10, 0, 1, 9);
            AddAddress(it, 170, 255, 255, 0, 0);
            AddAddress(it, 160, 10, 0, 0, 1);
        },
        kMac);
}

std::vector<uint8_t> InterfaceRecordReply() {
    static const uint8_t kMac[6] = {0x02, 0x4f, 0x7d, 0x0a, 0x0b, 0x0c};
    return DetailsReply(
        [](ItemList& it) {
            const uint8_t ver[2] = {0x45, 0x01};
            it.AddText(1, "Edge");
            it.AddBytes(2, ver, 2);
            it.AddInt(70, 2);  // the records take precedence over the classic items
            it.AddExtInt(400, 1);
            it.AddExtInt(401, 3);
            // Fills a 48-byte record: the name from offset 0, the MAC at 17 to 22, single bytes at
            // 24 to 27 and at 34, three 4-byte addresses at 35 to 46, and one byte at 47.
            uint8_t bond[48] = {};
            std::memcpy(bond, "bond0", 5);
            const uint8_t bondMac[6] = {0x02, 0x4f, 0x7d, 0x0a, 0x0b, 0x0c};
            std::memcpy(bond + 17, bondMac, 6);
            bond[24] = 14;
            bond[25] = 2;
            bond[26] = 0;
            bond[27] = 1;
            bond[34] = 0;
            const uint8_t a1[12] = {192, 168, 5, 10, 255, 255, 255, 0, 192, 168, 5, 1};
            std::memcpy(bond + 35, a1, 12);
            bond[47] = 1;
            it.AddExtBytes(402, bond, 48);
            // An all-zero record under tag 403 sits between bond0 (402) and eth2 (404).
            uint8_t unused[48] = {};
            it.AddExtBytes(403, unused, 48);
            uint8_t eth[48] = {};
            std::memcpy(eth, "eth2", 4);
            const uint8_t ethMac[6] = {0x02, 0x4f, 0x7d, 0x0a, 0x0b, 0x0e};
            std::memcpy(eth + 17, ethMac, 6);
            eth[24] = 0;
            eth[25] = 1;
            eth[26] = 2;
            eth[34] = 1;
            const uint8_t a2[12] = {0, 0, 0, 0, 255, 255, 0, 0, 10, 1, 1, 1};
            std::memcpy(eth + 35, a2, 12);
            it.AddExtBytes(404, eth, 48);
            it.AddExtInt(452, 1);
            // Tags 481 and 482 are above 255, so AddAddress writes them as extended items, while
            // tag 43 stays a plain item.
            AddAddress(it, 481, 8, 8, 8, 8);
            AddAddress(it, 482, 8, 8, 4, 4);
            AddAddress(it, 43, 1, 1, 1, 1);
        },
        kMac);
}

}  // namespace px::test
