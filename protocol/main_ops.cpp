// Operations behind the main window's actions: protocol-version gates, the
// administrator login, the desktop addresses and the dialogs the actions open.
#include <cstdio>
#include <cstring>

#include "engine.h"
#include "actions.h"
#include "requests.h"

namespace px {

namespace {

// Servers whose ProtocolVersion is at or below this value count as old. They get no restart,
// shutdown or firmware bits in CapabilityMask, and those operations return RC_UNSUPPORTED for
// them.
constexpr int32_t kLastOldProtocol = 0x2FFFFFF;
// This is 120000 ms, two minutes, passed to RestartServer as its wait.
constexpr int kRestartWaitMs = 120000;
// Serves as the web port for the two setup-port models when the record reports WebPort 0, and for
// the setup page of servers too old for the wizard.
constexpr int kWizardWebPort = 6000;
// Used in the FTP address when the record reports FtpPort 0.
constexpr int kDefaultFtpPort = 21;
constexpr const char* kWizardTitle = "Quick Setup Wizard";

// The models the wizard admits: those for which it has a disk page (a first
// set-up never leaves the disks unprepared). The others are set up in their
// own web pages.
const char* const kWizardModels[] = {"NX-238", "NX-138", "NX-446"};

// An exact, case-sensitive comparison; both texts must end with a NUL.
bool IsModel(const char* model, const char* name) {
    return strcmp(model, name) == 0;
}

// Models whose web administration runs on its own port when the server
// reports none.
bool HasSetupPort(const SERVER_NODE& node) {
    return IsModel(node.ModelName, "NX-138") || IsModel(node.ModelName, "NX-238");
}

std::string AddressText(uint32_t ip) {
    char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF,
             (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

bool IsSetUp(const SERVER_NODE& node) {
    return node.Initialized != 0;
}

}  // namespace

// ---- pure pieces -------------------------------------------------------

int CapabilityMask(const SERVER_NODE& node, const EngineSettings& settings) {
    // Bits are only added to the default mask, never removed. For example, a set-up server with
    // ProtocolVersion 0 under default settings gains configure, shares and file manager, but not
    // the wizard, restart or shutdown.
    int mask = kDefaultActionMask;
    bool setUp = IsSetUp(node);
    if (setUp)
        mask |= kActConfigure;
    // The wizard bit needs a non-zero protocol version, or the version check switched off. It also
    // needs a server that is not yet set up, unless wizard reinstall is allowed.
    if ((settings.ignoreProtocolVersion || node.ProtocolVersion > 0) &&
        (!setUp || settings.allowWizardReinstall))
        mask |= kActWizard;
    if (settings.ignoreProtocolVersion || node.ProtocolVersion > kLastOldProtocol) {
        mask |= kActRestart | kActShutdown;
        // The two models named here never get the firmware bit, even when their protocol is new
        // enough.
        if (!IsModel(node.ModelName, "MPX-7000") && !IsModel(node.ModelName, "MPX-7000P"))
            mask |= kActFirmware;
    }
    if (setUp)
        mask |= kActShares | kActFileManager;
    return mask;
}

// Only RFC 3986 unreserved characters stay as they are. Every other byte, each UTF-8 byte
// included, becomes %XX in upper-case hex: "a b@c" gives "a%20b%40c".
std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string WebAdminUrl(const SERVER_NODE& node, const char* path) {
    // A WebPort reported by the record always wins. Otherwise only the setup-port models fall back
    // to kWizardWebPort, and any other model gets an empty string, which OpenWebAdmin treats as
    // nothing to open.
    int port = HasSetupPort(node) ? kWizardWebPort : 0;
    if (node.WebPort != 0)
        port = node.WebPort;
    if (port == 0)
        return std::string();
    std::string base = "http://" + AddressText(node.IpAddress) + ":" + std::to_string(port) + "/";
    if (node.WebPort != 0 && IsSetUp(node) && !path)
        return base + "index.html";
    return base + (path ? path : "");
}

std::string FtpUrl(const SERVER_NODE& node) {
    // The user name comes from the network: encoded, it cannot change the
    // host or the path of the address.
    int port = node.FtpPort != 0 ? node.FtpPort : kDefaultFtpPort;
    return "ftp://" + PercentEncode(node.AdminUser) + "@" + AddressText(node.IpAddress) + ":" +
           std::to_string(port) + "/";
}

// Matches the internal model, not the display name, against the wizard list.
bool IsWizardModel(const char* internalModel) {
    for (const char* m : kWizardModels)
        if (IsModel(internalModel, m))
            return true;
    return false;
}

// ---- operations --------------------------------------------------------

void Vide_VID_Dll::UseMainWindow() {
    // With no main window the current parent stays as it is.
    if (m_mainWindow)
        SetParentWindow(m_mainWindow);
}

// With skipPasswordCheck set this returns RC_OK without asking anything. Without a login service
// it returns RC_CANCELLED, and an unknown server yields PrepareRequest's negative code.
int Vide_VID_Dll::Login(const char* macText) {
    UseMainWindow();
    if (m_settings.skipPasswordCheck)
        return RC_OK;
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    if (!m_login)
        return RC_CANCELLED;
    std::string user = node.AdminUser;
    std::string password;
    // The dialog opens with the stored admin user filled in. An empty user name asks again, so
    // only a cancel or a non-empty name leaves the loop.
    do {
        if (!m_login->AskLogin(m_parent, node.ServerName, &user, &password))
            return RC_CANCELLED;
    } while (user.empty());
    // Any refusal is returned unchanged, and the credentials are then not stored.
    int rc = CheckCredentials(macText, index, user, password);
    if (rc != RC_OK)
        return rc;
    // What the server accepted is what was sent.
    SetServerCredentials(macText, user.substr(0, 16).c_str(), password.substr(0, 64).c_str());
    return RC_OK;
}

int Vide_VID_Dll::RestartFromList(const char* macText) {
    UseMainWindow();
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0)
        return RC_UNKNOWN;
    if (!m_settings.ignoreProtocolVersion && node.ProtocolVersion <= kLastOldProtocol)
        return RC_UNSUPPORTED;
    int rc = Login(macText);
    if (rc == RC_OK)
        rc = RestartServer(macText, kRestartWaitMs, false, nullptr);
    // Runs whether the login or the restart succeeded or not; only the early RC_UNKNOWN and
    // RC_UNSUPPORTED returns skip it.
    ReleasePortIfAsked();
    return rc;
}

int Vide_VID_Dll::ShutdownFromList(const char* macText) {
    UseMainWindow();
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0)
        return RC_UNKNOWN;
    // Old servers cannot be shut down from here, whatever the settings say.
    if (node.ProtocolVersion <= kLastOldProtocol)
        return RC_UNSUPPORTED;
    int rc = Login(macText);
    if (rc == RC_OK)
        rc = ShutdownServer(macText, nullptr);
    ReleasePortIfAsked();
    return rc;
}

// Returns 1 or 0 rather than an RC code. It returns 0 for an unknown server, an empty address, a
// missing URL service or a failed open.
int Vide_VID_Dll::OpenWebAdmin(const char* macText, const char* path) {
    UseMainWindow();
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0)
        return 0;
    std::string url = WebAdminUrl(node, path);
    if (url.empty() || !m_urls)
        return 0;
    return m_urls->OpenUrl(url) ? 1 : 0;
}

void Vide_VID_Dll::OpenFtp(const char* macText) {
    UseMainWindow();
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0 || !m_urls)
        return;
    // The result of opening the address is not checked.
    m_urls->OpenUrl(FtpUrl(node));
}

int Vide_VID_Dll::GetInitializedFlag(const char* macText, int* flag) const {
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0)
        return RC_UNKNOWN;
    // The flag is written only when the server is found; a null pointer is allowed.
    if (flag)
        *flag = node.Initialized;
    return RC_OK;
}

std::string Vide_VID_Dll::GetAdminUser(const char* macText, bool* found) const {
    SERVER_NODE node;
    bool ok = FindServer(macText, &node) >= 0;
    // A known server with an empty admin user also yields an empty string, so only `found` tells
    // that apart from an unknown server.
    if (found)
        *found = ok;
    return ok ? std::string(node.AdminUser) : std::string();
}

int Vide_VID_Dll::GetServerCapabilities(const char* macText, int* mask) const {
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0)
        return RC_UNKNOWN;
    if (mask)
        *mask = CapabilityMask(node, m_settings);
    return RC_OK;
}

int Vide_VID_Dll::OpenConfigDialog(const char* macText) {
    UseMainWindow();
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    int rc = Login(macText);
    if (rc == RC_OK) {
        // The login may have changed the stored credentials.
        index = PrepareRequest(macText, &node);
        rc = index < 0 ? index : RC_OK;
    }
    if (rc == RC_OK) {
        ItemList items;
        items.AddText(ITEM_USER, node.AdminUser);
        items.AddText(ITEM_PASSWORD, node.AdminPassword);
        rc = Transact(macText, index, CMD_READ_CONFIG, &items, nullptr, m_timing.shortMs,
                      m_timing.tries, m_timing.stepMs);
    }
    if (rc == RC_OK) {
        // Without a dialog service the outcome counts as a cancel.
        int result = m_dialogs ? m_dialogs->ShowConfigDialog(m_parent, node) : kDialogCancel;
        UseMainWindow();
        rc = result == kDialogOk ? RC_OK : RC_CANCELLED;
    }
    ReleasePortIfAsked();
    return rc;
}

int Vide_VID_Dll::ShowServerDetails(const char* macText) {
    UseMainWindow();
    // The buffer starts at the largest datagram size and is cut to the length reported before it
    // is handled.
    std::vector<uint8_t> reply(kMaxDatagramSize);
    int length = 0;
    int rc =
        GetServerDetails(macText, reply.data(), static_cast<int>(reply.size()), &length, nullptr);
    if (rc == RC_OK) {
        reply.resize(static_cast<size_t>(length));
        // The reply is handled before the record is looked up, so the dialog gets the record as it
        // stands after that handling.
        HandleDetailsReply(reply.data(), reply.size());
        SERVER_NODE node;
        if (FindServer(macText, &node) < 0)
            rc = RC_UNKNOWN;
        else if (m_dialogs)
            m_dialogs->ShowDetailsDialog(m_parent, reply, node);
    }
    ReleasePortIfAsked();
    return rc;
}

// Uses no network and releases no port. A stored details reply takes precedence, the last
// discovery datagram is the fallback, and RC_UNKNOWN is returned when neither exists.
int Vide_VID_Dll::ShowLastServerDetails(const char* macText) {
    UseMainWindow();
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0) return RC_UNKNOWN;
    std::vector<uint8_t> reply;
    {
        // The lock is held only while the reply is copied; the dialog is shown after it is
        // released.
        std::lock_guard<std::mutex> lock(m_detailsMutex);
        auto d = m_details.find(node.MacText);
        if (d != m_details.end() && !d->second.reply.empty()) {
            reply = d->second.reply;
        } else {
            auto r = m_lastDiscovery.find(node.MacText);
            if (r == m_lastDiscovery.end()) return RC_UNKNOWN;
            reply = r->second;
        }
    }
    if (m_dialogs) m_dialogs->ShowDetailsDialog(m_parent, reply, node);
    return RC_OK;
}

int Vide_VID_Dll::RunSetupWizard(const char* macText, WIZARD_SETUP_PLAN* plan, bool askLogin) {
    UseMainWindow();
    SERVER_NODE node;
    int index = PrepareRequest(macText, &node);
    if (index < 0)
        return index;
    int rc;
    // A non-zero protocol, or the check switched off, leads to the program's wizard or the web
    // pages. Protocol 0 leads to the port-6000 page for setup-port models and to RC_UNSUPPORTED
    // for the rest.
    if (m_settings.ignoreProtocolVersion || node.ProtocolVersion != 0) {
        if (!IsWizardModel(node.InternalModel)) {
            // Models without the program's wizard are set up in their web pages.
            OpenWebAdmin(macText);
            // RC_OK is returned even when the web pages could not be opened, since OpenWebAdmin's
            // result is not checked.
            rc = RC_OK;
        } else {
            rc = askLogin ? Login(macText) : RC_OK;
            // The record is read again so the wizard gets the credentials Login may have just
            // stored.
            if (rc == RC_OK && FindServer(macText, &node) < 0)
                rc = RC_UNKNOWN;
            if (rc == RC_OK) {
                bool mapShare = false;
                int result = m_dialogs ? m_dialogs->RunSetupWizard(m_parent, node, kWizardTitle,
                                                                   plan, &mapShare)
                                       : kDialogCancel;
                UseMainWindow();
                if (result == kDialogOk) {
                    // A server that is no longer known after the wizard gives RC_UNKNOWN, even
                    // though the wizard reported OK.
                    if (FindServer(macText, &node) < 0) {
                        rc = RC_UNKNOWN;
                    } else {
                        if (mapShare && m_dialogs)
                            m_dialogs->ShowMapShareDialog(AddressText(node.IpAddress),
                                                          node.ServerName);
                        rc = RC_OK;
                    }
                } else {
                    // Any result other than OK or Cancel maps to RC_UNKNOWN.
                    rc = result == kDialogCancel ? RC_CANCELLED : RC_UNKNOWN;
                }
            }
        }
    } else if (HasSetupPort(node)) {
        // Servers too old to speak the setup protocol have a setup page of their own.
        std::string url =
            "http://" + AddressText(node.IpAddress) + ":" + std::to_string(kWizardWebPort) + "/";
        rc = (m_urls && m_urls->OpenUrl(url)) ? RC_OK : RC_UNKNOWN;
    } else {
        rc = RC_UNSUPPORTED;
    }
    ReleasePortIfAsked();
    return rc;
}

int Vide_VID_Dll::OpenFirmwareUpdateDialog(const char* macText) {
    UseMainWindow();
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0)
        return RC_UNKNOWN;
    if (!m_settings.ignoreProtocolVersion && node.ProtocolVersion <= kLastOldProtocol)
        return RC_UNSUPPORTED;
    int rc = Login(macText);
    if (rc == RC_OK && FindServer(macText, &node) < 0)
        rc = RC_UNKNOWN;
    if (rc == RC_OK)
        rc = m_dialogs ? m_dialogs->ShowFirmwareUpdateDialog(m_parent, node) : RC_CANCELLED;
    UseMainWindow();
    ReleasePortIfAsked();
    return rc;
}

// Needs no login and leaves the parent window as it is. Any result other than OK, a cancel
// included, gives RC_UNKNOWN.
int Vide_VID_Dll::MapServerShare(const char* macText) {
    SERVER_NODE node;
    if (FindServer(macText, &node) < 0 || !m_dialogs)
        return RC_UNKNOWN;
    int result = m_dialogs->ShowMapShareDialog(AddressText(node.IpAddress), node.ServerName);
    return result == kDialogOk ? RC_OK : RC_UNKNOWN;
}

}  // namespace px
