// Management requests: one operation per action on a server, each a single
// request/reply exchange through Transact followed by its result rule.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine.h"
#include "requests.h"

namespace px {

namespace {

constexpr size_t kLoginUserChars = 16;
constexpr size_t kLoginPasswordChars = 64;
constexpr size_t kInterfaceRecordSize = 48;

// Servers of this model restart without answering the restart request.
constexpr const char* kSilentRestartModel = "MPX-7000";

// Preparation of the update area on not yet set up servers of one model
// whose firmware lacks it.
constexpr const char* kRamDiskModel = "NX-546";
constexpr int32_t kRamDiskProtocolVersion = 50397586;  // 0x3010192
constexpr const char* kRamDiskCommand1 =
    "/bin/mkdir -p /mnt/DATA_ROOT/update; /sbin/mke2fs /dev/ram2; /bin/mount /dev/ram2 "
    "/mnt/DATA_ROOT/update";
constexpr const char* kRamDiskCommand2 = "/bin/ln -sf /mnt/DATA_ROOT/update /mnt/update";

constexpr const char* kStandardModeOn = "/bin/touch /mnt/DATA_ROOT/.std";
constexpr const char* kStandardModeOff = "/bin/rm /mnt/DATA_ROOT/.std";

constexpr const char* kUploadVersion = "4.2.0";
constexpr const char* kUploadBuild = "20150824";

// Adds the administrator name and password stored for the server. Operations that change something
// send them with the request; GetServerDetails and GetServerAddress send none.
void AddCredentials(ItemList* items, const SERVER_NODE& node) {
    items->AddText(ITEM_USER, node.AdminUser);
    items->AddText(ITEM_PASSWORD, node.AdminPassword);
}

// Absent means the reply has no item 255, Read means a full four-byte value was taken, and Cut
// means the item is there but shorter than four bytes.
enum class ResultItem { Absent, Read, Cut };

// Item 255 as a signed 4-byte value. An item of fewer bytes (a reply cut
// short inside it) is no result at all: reading what is there would turn a
// broken -1 into 255, or into 0, which means success.
ResultItem ReadResultItem(const uint8_t* reply, size_t len, int32_t* value) {
    // FindItem fills this with the item's bytes only when it reports the item found.
    std::vector<uint8_t> raw;
    if (!FindItem(reply, len, ITEM_RESULT, &raw))
        return ResultItem::Absent;
    if (raw.size() < 4)
        return ResultItem::Cut;
    *value = static_cast<int32_t>(ReadLe32(raw.data()));
    return ResultItem::Read;
}

void AddAddress(ItemList* items, uint8_t tag, const uint8_t address[4]) {
    items->AddBytes(tag, address, 4);
}

}  // namespace

// ---- pure pieces -------------------------------------------------------

int ApplyResultRule(ResultRule rule, const uint8_t* reply, size_t len, int status,
                    int32_t* item255) {
    // A value that is Absent or Cut leaves both this local and the caller's *item255 untouched.
    int32_t value = 0;
    const ResultItem found = ReadResultItem(reply, len, &value);
    // A cut item makes the whole reply unknown whatever the rule, since no rule can be applied to
    // half a value.
    if (found == ResultItem::Cut)
        return RC_UNKNOWN;
    // A readable item 255 decides alone and the header status is ignored. With
    // NonzeroStatusSucceeds, a reply with status 0 and item 255 = 0 is therefore RC_OK, and status
    // 1 with item 255 = 5 is RC_FAILED.
    if (found == ResultItem::Read) {
        // The value is handed out before the refusal test, so a caller also sees the -2 of a
        // refused request.
        if (item255)
            *item255 = value;
        if (value == -2)
            return RC_REFUSED;
        if (rule == ResultRule::AnythingButRefusalSucceeds)
            return RC_OK;
        return value == 0 ? RC_OK : RC_FAILED;
    }
    // Without item 255 the rule alone reads the header status. Example: status 3 gives RC_FAILED
    // under ZeroStatusSucceeds and RC_OK under NonzeroStatusSucceeds.
    switch (rule) {
        case ResultRule::ZeroStatusSucceeds:
            return status == 0 ? RC_OK : RC_FAILED;
        case ResultRule::NonzeroStatusSucceeds:
            return status != 0 ? RC_OK : RC_FAILED;
        case ResultRule::ResultItemRequired:
            return RC_FAILED;
        case ResultRule::AnythingButRefusalSucceeds:
            return RC_OK;
    }
    // Reached only for a rule value outside the enumeration.
    return RC_FAILED;
}

uint16_t UploadPortCommand(const char* firmwareVersion, const char* firmwareBuild) {
    // Versions are compared character by character with strcmp, and a missing version counts as
    // empty, which ranks below any version. Example: "4.3.0" gets CMD_OPEN_UPLOAD; "4.2.0" with
    // build "20160101" also gets it; "4.2.0" with build "20150824" itself gets the old command.
    int v = strcmp(firmwareVersion ? firmwareVersion : "", kUploadVersion);
    if (v > 0)
        return CMD_OPEN_UPLOAD;
    if (v == 0 && strcmp(firmwareBuild ? firmwareBuild : "", kUploadBuild) > 0)
        return CMD_OPEN_UPLOAD;
    return CMD_OPEN_UPLOAD_OLD;
}

// ---- shared steps ------------------------------------------------------

int Vide_VID_Dll::PrepareRequest(const char* macText, SERVER_NODE* node) {
    // Yields the server's list index, or an error code that callers tell apart by its sign and
    // return unchanged. `node` receives the server's record for its credentials and model data.
    int index = FindServer(macText, node);
    if (index < 0)
        return RC_UNKNOWN;
    if (!OpenSockets(false))
        return RC_NO_ENDPOINT;
    return index;
}

// The shared path of most requests: a Transact exchange with the configured tries and step, then a
// header check, then the result rule. Transport and header errors are returned before any rule is
// applied.
int Vide_VID_Dll::RuleRequest(const char* macText, int index, uint16_t command,
                              const ItemList& items, int timeoutMs, const ProgressLink* link,
                              ResultRule rule, int32_t* item255, std::vector<uint8_t>* reply) {
    std::vector<uint8_t> data;
    int rc = Transact(macText, index, command, &items, link, timeoutMs, m_timing.tries,
                      m_timing.stepMs, &data);
    if (rc != RC_OK)
        return rc;
    int status = 0;
    rc = CheckReplyHeader(data.data(), data.size(), &status);
    if (rc != RC_OK)
        return rc;
    rc = ApplyResultRule(rule, data.data(), data.size(), status, item255);
    // The reply is handed out whenever its header was valid, even when the rule reports failure,
    // so callers must test rc before reading it.
    if (reply)
        *reply = std::move(data);
    return rc;
}

// Verifies a name and password without applying a ResultRule: only the header status and a -2 in
// item 255 count. A cut item 255 is not read as a refusal here.
int Vide_VID_Dll::CheckCredentials(const char* macText, int index, const std::string& user,
                                   const std::string& password) {
    ItemList items;
    // Name and password are cut to 16 and 64 characters before sending.
    items.AddText(ITEM_USER, user.substr(0, kLoginUserChars));
    items.AddText(ITEM_PASSWORD, password.substr(0, kLoginPasswordChars));
    std::vector<uint8_t> reply;
    int rc = Transact(macText, index, CMD_CHECK_LOGIN, &items, nullptr, m_timing.shortMs,
                      m_timing.tries, m_timing.stepMs, &reply);
    if (rc != RC_OK)
        return rc;
    int status = 0;
    rc = CheckReplyHeader(reply.data(), reply.size(), &status);
    if (rc != RC_OK)
        return rc;
    // The check answers with the header status; a server that also reports
    // the refusal in item 255 is not taken as accepting.
    int32_t value = 0;
    bool refused =
        status != 0 || (ReadResultItem(reply.data(), reply.size(), &value) == ResultItem::Read && value == -2);
    if (refused) {
        // The refusal notice is shown only when a login handler is set; the return code is
        // RC_REFUSED either way.
        if (m_login)
            m_login->ShowLoginRefused(m_parent);
        return RC_REFUSED;
    }
    return RC_OK;
}

// ---- request operations -----------------------------------------------

int Vide_VID_Dll::CheckLogin(const char* macText) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    // Checks the credentials stored for the server, taken from the record PrepareRequest just
    // read.
    return CheckCredentials(macText, index, node.AdminUser, node.AdminPassword);
}

int Vide_VID_Dll::GetServerDetails(const char* macText, uint8_t* buffer, int size, int* length,
                                   const ProgressLink* link) {
    // Zeroed first, so every failure path leaves the caller a length of 0.
    if (length)
        *length = 0;
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    // The busy mark is held for the whole exchange and released after it on every path, since
    // nothing in between returns early.
    AcquireBusy(m_detailsBusy, link);
    std::vector<uint8_t> reply;
    int rc = Transact(macText, index, CMD_DETAILS, nullptr, link, m_timing.shortMs, m_timing.tries,
                      m_timing.stepMs, &reply);
    if (rc == RC_OK) {
        // A negative size counts as 0. Example: a 300-byte reply into size 256 copies 256 bytes
        // and reports length 256.
        size_t n = std::min(reply.size(), static_cast<size_t>(std::max(size, 0)));
        if (buffer && n > 0)
            memcpy(buffer, reply.data(), n);
        if (length)
            *length = static_cast<int>(n);
    }
    ReleaseBusy(m_detailsBusy);
    return rc;
}

int Vide_VID_Dll::SendHostName(const char* macText, const std::string& hostName,
                               const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    // The host name travels in the address item. Under ResultItemRequired a reply without item 255
    // fails whatever its status says.
    items.AddText(ITEM_ADDRESS, hostName);
    AddCredentials(&items, node);
    return RuleRequest(macText, index, CMD_HOST_NAME, items, m_timing.hostNameMs, link,
                       ResultRule::ResultItemRequired);
}

int Vide_VID_Dll::SetServerFlag(const char* macText, int32_t value, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    items.AddInt(ITEM_FLAG, value);
    // The flag marks the server as set up: a refusal (item 255 -1, or -2 for
    // the credentials) or a failure status is no success.
    return RuleRequest(macText, index, CMD_SERVER_FLAG, items, m_timing.shortMs, link,
                       ResultRule::ZeroStatusSucceeds);
}

// Uses the same command as SetServerFlag but without the flag item, and reads the disk status from
// the reply instead of applying a rule.
int Vide_VID_Dll::GetDiskInfo(const char* macText, int32_t* values, int sizeBytes, int* status,
                              const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    std::vector<uint8_t> reply;
    int rc = Transact(macText, index, CMD_SERVER_FLAG, &items, link, m_timing.shortMs,
                      m_timing.tries, m_timing.stepMs, &reply);
    if (rc != RC_OK)
        return rc;
    int header = 0;
    rc = CheckReplyHeader(reply.data(), reply.size(), &header);
    if (rc != RC_OK)
        return rc;
    if (values && sizeBytes > 0) {
        // Each whole 4-byte slot is preset to 255, so slots the reply's disk item does not reach
        // keep that value. Example: sizeBytes 16 presets four slots.
        int slots = sizeBytes / static_cast<int>(sizeof(int32_t));
        for (int i = 0; i < slots; ++i) values[i] = 255;
        GetItem(reply.data(), reply.size(), ITEM_DISK_STATUS, values,
                static_cast<size_t>(sizeBytes));
    }
    int32_t value = 0;
    const ResultItem found = ReadResultItem(reply.data(), reply.size(), &value);
    // The values above are already filled when a cut item 255 makes the call RC_UNKNOWN.
    if (found == ResultItem::Cut)
        return RC_UNKNOWN;
    // The status is item 255 when it was readable, else the header status. RC_OK only says the
    // exchange worked, not that the disks are fine.
    if (status)
        *status = found == ResultItem::Read ? value : header;
    return RC_OK;
}

int Vide_VID_Dll::SetServerName(const char* macText, const std::string& name,
                                const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    items.AddText(ITEM_NAME, name);
    return RuleRequest(macText, index, CMD_SET_NAME, items, m_timing.requestMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::ChangePassword(const char* macText, const std::string& newUser,
                                 const std::string& newPassword, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    // The new account goes in the user and password items, and the current stored account goes in
    // the old-account items so the server can authenticate the change.
    items.AddText(ITEM_USER, newUser);
    items.AddText(ITEM_PASSWORD, newPassword);
    items.AddText(ITEM_OLD_USER, node.AdminUser);
    items.AddText(ITEM_OLD_PASSWORD, node.AdminPassword);
    int rc = RuleRequest(macText, index, CMD_CHANGE_ACCOUNT, items, m_timing.requestMs, link,
                         ResultRule::NonzeroStatusSucceeds);
    if (rc != RC_OK)
        return rc;
    // Only the account the program logs in with keeps its new password; a
    // change for another user leaves the stored one alone. The record is
    // looked up again since the list may have been refreshed meanwhile.
    int now = FindServerIndex(macText);
    if (now >= 0) {
        m_servers.Update(now, [&](SERVER_NODE& n) {
            // The name is matched without regard to case, so changing "admin" updates a record
            // stored as "Admin".
            if (strcasecmp(newUser.c_str(), n.AdminUser) == 0)
                CopyText(n.AdminPassword, sizeof n.AdminPassword, newPassword.c_str());
        });
    }
    return RC_OK;
}

int Vide_VID_Dll::SetDateTime(const char* macText, int32_t zoneIndex, bool manual,
                              const std::string& date, const std::string& time, bool useTimeServer,
                              const std::string& timeServer, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    items.AddInt(ITEM_TIME_ZONE, zoneIndex);
    // Date and time are sent only for a manual setting; otherwise the server keeps its clock apart
    // from the zone and time-server items.
    if (manual) {
        items.AddText(ITEM_DATE, date);
        items.AddText(ITEM_TIME, time);
    }
    if (useTimeServer) {
        // The time-server switch is sent as the text TRUE or FALSE, and a server name is added
        // only when it is on.
        items.AddText(ITEM_USE_TIME_SERVER, "TRUE");
        items.AddText(ITEM_TIME_SERVER, timeServer);
    } else {
        items.AddText(ITEM_USE_TIME_SERVER, "FALSE");
    }
    AddCredentials(&items, node);
    return RuleRequest(macText, index, CMD_SET_TIME, items, m_timing.longMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::SetLanguage(const char* macText, const std::string& text,
                              const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    items.AddText(ITEM_LANGUAGE, text);
    return RuleRequest(macText, index, CMD_SET_LANGUAGE, items, m_timing.requestMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::SetNetwork(const char* macText, const NetworkSingle& n,
                             const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    // Only mode 1 means DHCP; every other mode byte is sent as 2, a fixed address. Example: mode 3
    // goes out as 2 together with the three addresses.
    bool fixed = n.iface.mode != 1;
    uint8_t mode = fixed ? 2 : 1;
    items.AddBytes(ITEM_DHCP, &mode, 1);
    if (fixed) {
        AddAddress(&items, ITEM_ADDRESS, n.iface.address);
        AddAddress(&items, ITEM_NETMASK, n.iface.second);
        AddAddress(&items, ITEM_GATEWAY, n.iface.third);
    }
    items.AddExtInt(ITEM_DNS_MODE, n.dnsMode);
    // DNS addresses are sent only for DNS mode 0; any other mode sends the mode alone.
    if (n.dnsMode == 0) {
        AddAddress(&items, ITEM_DNS_1, n.dns1);
        AddAddress(&items, ITEM_DNS_2, n.dns2);
    }
    AddCredentials(&items, node);
    return RuleRequest(macText, index, CMD_SET_NETWORK, items, m_timing.longMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::SetNetwork(const char* macText, const NetworkMulti& n, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    items.AddInt(ITEM_INTERFACE_MODE, n.interfaceMode);
    // The mode parameter goes out only for a nonzero interface mode. Unlike the single form, this
    // form always sends item 75 and both DNS addresses.
    if (n.interfaceMode != 0)
        items.AddBytes(ITEM_MODE_PARAM, n.modeParam, 4);
    items.AddBytes(ITEM_NETWORK_75, n.item75, 4);
    for (size_t i = 0; i < n.interfaces.size(); ++i) {
        const NetInterface& f = n.interfaces[i];
        // Interface 1 and 2 have tags of their own; from the third on the
        // families 148/158/168/178 + (number - 1) follow.
        uint8_t modeTag, addrTag, secondTag, thirdTag;
        if (i == 0) {
            modeTag = ITEM_DHCP, addrTag = ITEM_ADDRESS, secondTag = ITEM_NETMASK,
            thirdTag = ITEM_GATEWAY;
        } else if (i == 1) {
            modeTag = ITEM_DHCP_2, addrTag = ITEM_ADDRESS_2, secondTag = ITEM_NETMASK_2,
            thirdTag = ITEM_GATEWAY_2;
        } else {
            // Index 7 is the eighth interface; any further entries in the vector are dropped
            // without notice.
            if (i > 7)
                break;  // the families have room for eight interfaces
            // The tag is the family base plus the zero-based index. Example: the third interface
            // (i = 2) uses ITEM_DHCP_N + 2.
            uint8_t k = static_cast<uint8_t>(i);
            modeTag = ITEM_DHCP_N + k, addrTag = ITEM_ADDRESS_N + k, secondTag = ITEM_NETMASK_N + k,
            thirdTag = ITEM_GATEWAY_N + k;
        }
        items.AddBytes(modeTag, &f.mode, 1);
        // As in the single form, only mode 1 omits the addresses. Here the mode byte is sent as
        // given, not turned into 2.
        if (f.mode != 1) {
            AddAddress(&items, addrTag, f.address);
            AddAddress(&items, secondTag, f.second);
            AddAddress(&items, thirdTag, f.third);
        }
    }
    AddAddress(&items, ITEM_DNS_1, n.dns1);
    AddAddress(&items, ITEM_DNS_2, n.dns2);
    AddCredentials(&items, node);
    return RuleRequest(macText, index, CMD_SET_NETWORK, items, m_timing.longMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::SetNetwork(const char* macText, const NetworkRecords& n,
                             const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    items.AddBytes(ITEM_NETWORK_75, n.item75, 4);
    items.AddExtInt(ITEM_DNS_MODE, n.dnsMode);
    if (n.dnsMode == 0) {
        AddAddress(&items, ITEM_DNS_1, n.dns1);
        AddAddress(&items, ITEM_DNS_2, n.dns2);
    }
    AddCredentials(&items, node);
    // Layout, count, mode and records are sent only when there is at least one record.
    if (!n.records.empty()) {
        items.AddExtInt(ITEM_RECORD_LAYOUT, 1);
        items.AddExtInt(ITEM_RECORD_COUNT, static_cast<int32_t>(n.records.size()));
        items.AddExtInt(ITEM_RECORD_MODE, n.modeValue);
        for (size_t i = 0; i < n.records.size(); ++i) {
            // Each record is sent as exactly 48 bytes: a shorter one is padded with zeros and a
            // longer one is cut. Record i gets tag ITEM_RECORD_FIRST + i.
            uint8_t record[kInterfaceRecordSize] = {};
            memcpy(record, n.records[i].data(),
                   std::min(n.records[i].size(), kInterfaceRecordSize));
            items.AddExtBytes(ITEM_RECORD_FIRST + static_cast<uint32_t>(i), record, sizeof record);
        }
    }
    // This form reports only whether the server answered.
    return Transact(macText, index, CMD_SET_NETWORK, &items, link, m_timing.longMs, m_timing.tries,
                    m_timing.stepMs);
}

int Vide_VID_Dll::SetupDisks(const char* macText, int32_t option, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    items.AddInt(ITEM_DISK_OPTION, option);
    AddCredentials(&items, node);
    return RuleRequest(macText, index, CMD_SETUP_DISKS, items, m_timing.requestMs, link,
                       ResultRule::ZeroStatusSucceeds);
}

// Sends the restart and, when waitMs is positive, waits for the server to announce itself again.
int Vide_VID_Dll::RestartServer(const char* macText, int waitMs, bool restartFlag,
                                const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    if (restartFlag)
        items.AddInt(ITEM_FLAG, 1);
    std::vector<uint8_t> reply;
    // A server that never answers is sent the request once: a repeat could
    // only restart it again.
    const bool silent = strcmp(node.ModelName, kSilentRestartModel) == 0;
    // Such a server may be back before the wait for its reply runs out: its
    // announcement is caught from the moment the request goes out.
    WaitSlot back;
    // Armed before the request goes out, so an announcement that arrives while Transact is still
    // waiting for a reply is not lost.
    if (silent)
        ArmWait(&back, CMD_DISCOVERY, node.PacketHeader);
    int rc = Transact(macText, index, CMD_RESTART, &items, link, m_timing.requestMs,
                      silent ? 1 : m_timing.tries, m_timing.stepMs, &reply);
    // A zero-time check of the armed slot that also disarms it, so it is run even when Transact
    // failed.
    const bool cameBack = silent && AwaitArmed(&back, 0, nullptr) == RC_OK;  // disarms
    // The silent model's missing reply is the restart taken: a failure here
    // would have the caller send it again, restarting the server again.
    if (rc == RC_TIMEOUT && silent) {
        // With no wait requested, or with the announcement already caught, the silent restart
        // counts as done.
        if (waitMs <= 0 || cameBack)
            return RC_OK;
        return WaitServerBack(macText, waitMs, link);
    }
    if (rc != RC_OK)
        return rc;
    int status = 0;
    rc = CheckReplyHeader(reply.data(), reply.size(), &status);
    if (rc != RC_OK)
        return rc;
    // Other models must answer: item 255 decides when present, else status 0 is success. The wait
    // follows only after success.
    rc = ApplyResultRule(ResultRule::ZeroStatusSucceeds, reply.data(), reply.size(), status);
    if (rc != RC_OK || waitMs <= 0)
        return rc;
    return WaitServerBack(macText, waitMs, link);
}

// Returns RC_UNKNOWN if the server has dropped out of the list, because PrepareRequest is run
// afresh here.
int Vide_VID_Dll::WaitServerBack(const char* macText, int waitMs, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    // The server is back when it answers discovery again; its answer ends the
    // wait at once.
    uint8_t mac[6];
    // The first six bytes of the stored packet header are the address WaitReply matches
    // announcements against.
    memcpy(mac, node.PacketHeader, sizeof mac);
    int last = RC_TIMEOUT;
    // The wait is split into six slices. Example: waitMs 60000 gives six waits of 10000 ms.
    // Discovery is sent only after the sixth slice fails, just before the details request.
    for (int i = 0; i < 6; ++i) {
        last = WaitReply(waitMs / 6, CMD_DISCOVERY, mac, link);
        if (last == RC_OK || last == RC_CANCELLED)
            break;
        if (i == 5)
            SendDiscovery();
    }
    // Cancellation ends the wait at once and skips the details request.
    if (last == RC_OK || last == RC_CANCELLED)
        return last;
    uint8_t details[kMaxDatagramSize];
    int length = 0;
    // As a last check, a server that answers a details request counts as back even without an
    // announcement; otherwise the last wait's code is returned.
    if (GetServerDetails(macText, details, sizeof details, &length, link) == RC_OK)
        return RC_OK;
    return last;
}

int Vide_VID_Dll::ShutdownServer(const char* macText, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    items.AddInt(ITEM_SHUTDOWN, 1);
    // Shutdown uses the restart command, marked by a shutdown item set to 1.
    return RuleRequest(macText, index, CMD_RESTART, items, m_timing.requestMs, link,
                       ResultRule::ZeroStatusSucceeds);
}

int Vide_VID_Dll::OpenUploadPort(const char* macText, int port, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    // The update area is prepared only when a port is being opened, for a server not yet set up,
    // of the named model, with a protocol version at or below the limit.
    if (port != 0 && node.Initialized != 1 && strcmp(node.ModelName, kRamDiskModel) == 0 &&
        node.ProtocolVersion <= kRamDiskProtocolVersion) {
        // Their outcome does not matter: the port request below tells.
        RunRemoteCommand(macText, kRamDiskCommand1, link);
        RunRemoteCommand(macText, kRamDiskCommand2, link);
        // The list may have changed during the two remote commands, so the index and record are
        // read again before they are used.
        index = PrepareRequest(macText, &node);
        if (index < 0)
            return index;
    }
    ItemList items;
    AddCredentials(&items, node);
    // The port goes as decimal text here, while OpenUploadPortEx sends it as an integer item.
    items.AddText(ITEM_PORT, std::to_string(port));
    uint16_t command = UploadPortCommand(node.FirmwareVersion, node.FirmwareBuild);
    return RuleRequest(macText, index, command, items, m_timing.requestMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::SetServerAddress(const char* macText, const std::string& address,
                                   const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    items.AddText(ITEM_ADDRESS, address);
    return RuleRequest(macText, index, CMD_SET_ADDRESS, items, m_timing.requestMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::GetStatusValue(const char* macText, int32_t* value, const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    // The value comes back in item 255; without it the caller's stays as it is.
    return RuleRequest(macText, index, CMD_STATUS_VALUE, items, m_timing.shortMs, link,
                       ResultRule::AnythingButRefusalSucceeds, value);
}

int Vide_VID_Dll::GetServerAddress(const char* macText, uint8_t address[4],
                                   const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    // The address query carries no items at all, not even credentials.
    ItemList none;
    std::vector<uint8_t> reply;
    int rc = RuleRequest(macText, index, CMD_GET_ADDRESS, none, m_timing.requestMs, link,
                         ResultRule::NonzeroStatusSucceeds, nullptr, &reply);
    if (rc == RC_OK && address) {
        // Starts zeroed, so whatever GetItem leaves unwritten reaches the caller as zero bytes.
        uint8_t raw[4] = {};
        GetItem(reply.data(), reply.size(), ITEM_ADDRESS, raw, sizeof raw);
        memcpy(address, raw, sizeof raw);
    }
    return rc;
}

int Vide_VID_Dll::OpenUploadPortEx(const char* macText, int32_t port, int32_t value,
                                   const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    ItemList items;
    AddCredentials(&items, node);
    items.AddInt(ITEM_PORT, port);
    items.AddInt(ITEM_PORT_VALUE, value);
    return RuleRequest(macText, index, CMD_OPEN_UPLOAD_EX, items, m_timing.requestMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::RunRemoteCommand(const char* macText, const std::string& commandLine,
                                   const ProgressLink* link) {
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    // A command line that does not fit its item would go out as a request
    // without it, which a server may well report as done.
    if (commandLine.size() + 1 > static_cast<size_t>(kMaxItemValue))
        return RC_UNKNOWN;
    ItemList items;
    AddCredentials(&items, node);
    items.AddText(ITEM_COMMAND_LINE, commandLine);
    return RuleRequest(macText, index, CMD_REMOTE_COMMAND, items, m_timing.requestMs, link,
                       ResultRule::NonzeroStatusSucceeds);
}

int Vide_VID_Dll::SetStandardMode(const char* macText, const std::string& mode,
                                  const ProgressLink* link) {
    SERVER_NODE node;
    // Only the record is needed here; RunRemoteCommand below does its own PrepareRequest, which
    // opens the sockets.
    if (FindServer(macText, &node) < 0)
        return RC_UNKNOWN;
    if (node.ProtocolVersion < kRestartProtocolVersion)
        return RC_UNSUPPORTED;
    // An empty mode or "std" in any case sets the marker file; any other text removes it.
    bool standard = mode.empty() || strcasecmp(mode.c_str(), "std") == 0;
    return RunRemoteCommand(macText, standard ? kStandardModeOn : kStandardModeOff, link);
}

}  // namespace px
