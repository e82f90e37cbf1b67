// Row logic of the main window's server list, kept free of widgets.
#include "list/server_list_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "firmware/firmware_image.h"
#include "firmware/update_list.h"
#include "net/release_catalogue.h"
#include "protocol/server_node.h"

// Marks a text for the message template without translating it here; the
// window translates it when it shows it.
#define N_(text) text

namespace px::app {

// Copies at most 100 bytes and always terminates. A 150-byte text keeps its first 100 bytes, with
// the NUL at index 100.
void SetRowText(char (&field)[kRowTextSize], const std::string& text) {
    size_t n = std::min(text.size(), static_cast<size_t>(kRowTextSize - 1));
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// ---- columns -------------------------------------------------------------

const char* const kColumnHeaders[kColumnCount] = {
    "  ",
    N_("Name"),
    N_("IP Address"),
    N_("Skyrell Device Name"),
    N_("Server Type"),
    N_("Version"),
    N_("MAC Address"),
};

// 20 + 110 + 120 + 150 + 150 + 140 + 125 = 815, which must stay equal to kBaseWidthSum.
const int kColumnBaseWidths[kColumnCount] = {20, 110, 120, 150, 150, 140, 125};

double ColumnScale(int listWidth) {
    // The 20 pixels are left out of the scaled space. For example, listWidth 835 gives 1.0, 1650
    // gives 1630 / 815 = 2.0, and 20 or less falls back to 1.0.
    double scale = static_cast<double>(listWidth - 20) / kBaseWidthSum;
    return scale > 0 ? scale : 1.0;
}

std::array<int, kColumnCount> ColumnWidths(int listWidth) {
    double scale = ColumnScale(listWidth);
    std::array<int, kColumnCount> widths{};
    for (int i = 0; i < kColumnCount; ++i)
        widths[i] = static_cast<int>(kColumnBaseWidths[i] * scale);
    return widths;
}

// ---- cell contents -------------------------------------------------------

// The details dialog shows a cloud name as a device address only when it
// holds the letter "m"; both relay domains carry one, so that a relayed
// name is shown there as well as in the list.
const char kCloudRelaySuffix[] = ".relay.myskyrell.com";
const char kCloudRelayTestSuffix[] = ".relay-test.myskyrell.com";

// Matching uses a lower-cased copy, but the returned prefix comes from the original, so its case
// is kept: "NAS1.Relay.MySkyrell.com" gives "NAS1". The suffix need not end the name, and anything
// after it is dropped.
std::string CloudNameAsShown(const std::string& cloudName) {
    std::string lower = cloudName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* suffix : {kCloudRelaySuffix, kCloudRelayTestSuffix}) {
        size_t pos = lower.find(suffix);
        // A name that is nothing but the suffix names no device.
        if (pos != std::string::npos && pos > 0)
            return cloudName.substr(0, pos);
    }
    return std::string();
}

std::string CatalogueModelName(const std::string& modelName) {
    // Only these four names are shortened, with case ignored, so "nx-156e" gives "nx-156". Every
    // other name comes back unchanged.
    for (const char* variant : {"NX-156P", "NX-156e", "NX-256P", "NX-256e"}) {
        if (strcasecmp(modelName.c_str(), variant) == 0)
            return modelName.substr(0, 6);
    }
    return modelName;
}

RowContent FormatServerRow(const ServerReport& report, const ServerProperties& props,
                           int brandMode) {
    RowContent row;
    // When the brand display name is empty, the raw reported model is shown.
    row.serverType = ModelDisplayName(report.model, brandMode);
    if (row.serverType.empty())
        row.serverType = report.model;
    row.cloudName = CloudNameAsShown(report.cloudName);
    // primaryMac keeps the case it arrived in, while the entries of `macs` are upper-cased and
    // empty slots are skipped.
    row.primaryMac = props.macAddress[0].empty() ? report.mac : props.macAddress[0];
    for (const std::string& mac : props.macAddress) {
        if (mac.empty())
            continue;
        std::string upper = mac;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        row.macs.push_back(upper);
    }
    // Without a "ModelName" property, the reported model is used as it stands.
    row.model = props.hasModelName ? CatalogueModelName(props.modelName) : report.model;
    return row;
}

// ---- sorting -------------------------------------------------------------

uint32_t AddressValue(const char* dotted) {
    unsigned a, b, c, d;
    char tail;
    if (!dotted || std::sscanf(dotted, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4)
        return 0;
    if (a > 255 || b > 255 || c > 255 || d > 255)
        return 0;
    return (a << 24) | (b << 16) | (c << 8) | d;
}

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

const char* FieldOf(const ServerRowRecord& r, int column) {
    switch (column) {
        case kColName:
            return r.name;
        case kColCloudName:
            return r.cloudName;
        case kColServerType:
            return r.serverType;
        case kColVersion:
            return r.version;
        case kColMac:
            return r.mac;
        // The status and address columns have no text field here; the address is compared
        // numerically before this is reached.
        default:
            return nullptr;
    }
}

}  // namespace

int CompareRows(const ServerRowRecord* a, const ServerRowRecord* b, int column) {
    // The null checks come first, so two null rows compare as 1.
    if (!a)
        return 1;
    if (!b)
        return -1;
    if (column == kColAddress) {
        // Unparsable addresses count as 0 and therefore sort before every valid address in
        // ascending order.
        uint32_t x = AddressValue(a->address), y = AddressValue(b->address);
        return (x > y) - (x < y);
    }
    const char* x = FieldOf(*a, column);
    const char* y = FieldOf(*b, column);
    // An unknown column, or column 0, leaves the rows equal.
    if (!x || !y)
        return 0;
    return Sign(std::strcmp(x, y));
}

bool SortState::Click(int column) {
    if (column == -1)
        return false;
    // m_column starts at -1, so the first click on any real column sorts it ascending.
    if (column == m_column) {
        m_ascending = !m_ascending;
    } else {
        m_column = static_cast<int16_t>(column);
        m_ascending = true;
    }
    return true;
}

int SortState::Compare(const ServerRowRecord* a, const ServerRowRecord* b) const {
    int c = CompareRows(a, b, m_column);
    // Negating also moves missing rows to the front when the order is descending.
    return m_ascending ? c : -c;
}

Rgb RowBackground(int index) {
    if (index % 2 != 0)
        return {255, 255, 255};
    return {248, 248, 248};
}

// ---- firmware status -----------------------------------------------------

const char kStatusNotSupported[] = N_("(Not supported)");
const char kStatusFailedToCheck[] = N_("(Failed to check)");
const char kStatusUpToDate[] = N_("(Up-to-date)");
const char kStatusUpdateAvailable[] = N_("(Update available)");

int CatalogueSourceFor(const SERVER_NODE* node) {
    // A server with a region code always uses source 0, whatever its version says.
    if (!node || node->RegionCode != 0)
        return 0;
    std::string fw = node->FirmwareVersion;
    for (char& c : fw) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Any 'u' in the version, in either case, selects source 1; for example, "1.2.3U" with region
    // 0 gives 1.
    return fw.find('u') != std::string::npos ? 1 : 0;
}

FirmwareStatus EvaluateFirmwareStatus(const FirmwareCatalogue& catalogue, bool checkUsable,
                                      const std::string& model, const std::string& versionText,
                                      const SERVER_NODE* node) {
    // The source is found before the usability check, so a failed check still reports "Failed to
    // check" regardless of the catalogue.
    const int variant = CatalogueSourceFor(node);
    if (!checkUsable)
        return {kStatusFailed, kStatusFailedToCheck};
    if (catalogue.IsLoaded()) {
        auto entry = catalogue.FindModel(model, variant);
        if (entry && !entry->firmware.empty()) {
            // Only the first firmware listed for the model is compared. Results 0 and 1 count as
            // up to date, 2 as an update being available, and anything else falls through to "Not
            // supported", as does an unloaded catalogue or a model with no firmware.
            switch (CompareWithCatalogue(versionText, node, entry->firmware.front())) {
                case 0:
                case 1:
                    return {kStatusLatest, kStatusUpToDate};
                case 2:
                    return {kStatusReminder, kStatusUpdateAvailable};
                default:
                    break;
            }
        }
    }
    return {kStatusUnknown, kStatusNotSupported};
}

// ---- action mask ---------------------------------------------------------

const ActionTarget kActionTargets[] = {
    {"IDC_BTN_CONFIG", kActConfigure, nullptr},
    {"IDM_CONFIGURE_SETTINGS", kActConfigure, N_("Settings")},
    {"IDC_BTN_DETAIL", kActDetails, nullptr},
    {"IDM_DEVICE_DETAILS", kActDetails, N_("Servers")},
    {"IDM_RUN_TORMELIN", kActWizard, N_("Settings")},
    {"IDC_BTN_CONNECT", kActConnect, nullptr},
    {"IDM_OPEN_ADMIN_WEB", kActConnect, N_("Settings")},
    {"IDM_OPEN_VIA_BROWSER", kActConnect, N_("Connect")},
    {"IDM_RESTART_DEVICE", kActRestart, N_("Tools")},
    {"IDM_SHUTDOWN_DEVICE", kActShutdown, N_("Tools")},
    {"IDC_BTN_SHAREFOLDER", kActShares, nullptr},
    {"IDM_MAP_NETWORK_DRIVE", kActShares, N_("Tools")},
    {"IDM_OPEN_VIA_FTP", kActShares, N_("Connect")},
    {"IDM_UPDATE_FIRMWARE", kActFirmware, N_("Tools")},
    {"IDM_OPEN_VIA_EXPLORER", kActFileManager, N_("Connect")},
};
const int kActionTargetCount = static_cast<int>(sizeof kActionTargets / sizeof kActionTargets[0]);

std::vector<ControlState> ActionStates(int mask) {
    std::vector<ControlState> states;
    states.reserve(kActionTargetCount);
    // One state per table entry, in table order; entries that share a bit are enabled or disabled
    // together.
    for (const ActionTarget& t : kActionTargets)
        states.push_back({t.name, t.menu, (mask & t.bit) != 0});
    return states;
}

const char* const kActionButtons[4] = {"IDC_BTN_CONNECT", "IDC_BTN_CONFIG", "IDC_BTN_SHAREFOLDER",
                                       "IDC_BTN_DETAIL"};

const char* const kAlwaysSwitchedButtons[6] = {"IDC_BTN_REFRESH",     "IDC_BTN_DETAIL",
                                               "IDC_BTN_SHAREFOLDER", "IDC_BTN_CONFIG",
                                               "IDC_BTN_CONNECT",     "wxID_CANCEL"};

const MenuRef kAlwaysSwitchedMenuItems[4] = {
    {"IDM_REFRESH", N_("Servers")},
    {"wxID_EXIT", N_("Servers")},
    {"IDM_OPEN_SUPPORT_WEB_SITE", N_("Help")},
    {"wxID_ABOUT", N_("Help")},
};

// ---- mnemonics -------------------------------------------------------------

int MnemonicOf(const std::string& label) {
    // The first '&' decides, so "&Refresh" gives 'R'. A label ending in '&' or lacking one gives
    // 0.
    size_t amp = label.find('&');
    if (amp == std::string::npos || amp + 1 >= label.size())
        return 0;
    return std::toupper(static_cast<unsigned char>(label[amp + 1]));
}

bool MnemonicMatches(const std::string& label, int keyCode) {
    // Codes outside 1 to 254 never match. 'r' (114) upper-cases to 'R' and so matches "&Refresh".
    if (keyCode <= 0 || keyCode > 254)
        return false;
    int m = MnemonicOf(label);
    return m != 0 && m == std::toupper(keyCode);
}

}  // namespace px::app
