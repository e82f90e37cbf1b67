// The main window's server list without its widgets: the record each row
// carries, column layout and scaling, sorting, row colours, the cloud name as
// shown, the firmware status of a row and the action mask that decides which
// commands the selected server allows. No GUI header: tests call it directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/actions.h"

namespace px {

class FirmwareCatalogue;
struct SERVER_NODE;

namespace app {

constexpr int kRowTextSize = 101;

// Item data of one list row; texts are cut to 100 characters.
struct ServerRowRecord {
    char name[kRowTextSize];
    char address[kRowTextSize];
    char cloudName[kRowTextSize];
    char version[kRowTextSize];
    char serverType[kRowTextSize];
    char mac[kRowTextSize];
    char model[kRowTextSize];
    char primaryMac[kRowTextSize];
    char statusText[kRowTextSize];
};

// Bounded copy into a record field (always NUL-terminated).
void SetRowText(char (&field)[kRowTextSize], const std::string& text);

// ---- columns -------------------------------------------------------------

enum Column : int {
    kColStatus = 0,
    kColName = 1,
    kColAddress = 2,
    kColCloudName = 3,
    kColServerType = 4,
    kColVersion = 5,
    kColMac = 6,
    kColumnCount = 7,
};

// Untranslated header texts, in column order.
extern const char* const kColumnHeaders[kColumnCount];
// Base widths, in column order; their sum is kBaseWidthSum.
extern const int kColumnBaseWidths[kColumnCount];
constexpr int kBaseWidthSum = 815;

// (listWidth - 20) / 815 when that is above 0, else 1.
double ColumnScale(int listWidth);
// Every column's base width times the scale, truncated toward zero.
std::array<int, kColumnCount> ColumnWidths(int listWidth);

// ---- cell contents -------------------------------------------------------

// Host names of the cloud relay service under which servers publish their
// device name.
extern const char kCloudRelaySuffix[];
extern const char kCloudRelayTestSuffix[];
// The part of `cloudName` before the relay suffix (searched in the lower-cased
// name, the relay suffix first, then the test suffix) when it is found past the
// first character; an empty text means "show the translated '--'".
std::string CloudNameAsShown(const std::string& cloudName);

// What the engine reports about one server through its callback.
struct ServerReport {
    std::string name, address, version, model, mac, cloudName;
};

// What the engine's record adds (read with GetServerProperty); a property the
// record does not have is left empty.
struct ServerProperties {
    std::string macAddress[4];  // "MacAddress1" to "MacAddress4"
    std::string internalModel;  // "InternalModel"
    bool hasModelName = false;  // "ModelName" was present
    std::string modelName;
};

// The contents of one list row.
struct RowContent {
    std::string serverType;         // the model through the brand filter, else the model text
    std::string cloudName;          // as shown; empty means the translated "--"
    std::string primaryMac;         // MacAddress1 when known, else the reported MAC: the row's key
    std::string model;              // catalogue model name (see CatalogueModelName)
    std::vector<std::string> macs;  // every interface MAC, upper case (device store)
};
// `brandMode` is the engine's "No Brand" setting.
RowContent FormatServerRow(const ServerReport& report, const ServerProperties& props,
                           int brandMode);

// Model names whose catalogue entry is the one of their first six characters
// ("NX-156P" uses "NX-156"), compared without regard to case.
std::string CatalogueModelName(const std::string& modelName);

// ---- sorting -------------------------------------------------------------

// Three-way comparison of two rows for `column`: texts byte-wise, the address
// as a 32-bit number, column 0 always equal. A missing `a` counts as greater,
// a missing `b` as smaller.
int CompareRows(const ServerRowRecord* a, const ServerRowRecord* b, int column);

// The dotted address as a host-order number (0 for anything unparsable).
uint32_t AddressValue(const char* dotted);

// Which column the list is sorted by and in which direction.
class SortState {
public:
    // A click on `column`: the same column again flips the direction, another
    // one becomes the sort column, ascending. False for column -1 (ignored).
    bool Click(int column);
    int Column() const { return m_column; }
    bool Ascending() const { return m_ascending; }
    // CompareRows with the direction applied.
    int Compare(const ServerRowRecord* a, const ServerRowRecord* b) const;

private:
    int16_t m_column = -1;
    bool m_ascending = true;
};

struct Rgb {
    uint8_t r, g, b;
};
// Background of row `index` (counted from 0): odd rows white, even rows a
// light grey.
Rgb RowBackground(int index);

// ---- firmware status -----------------------------------------------------

enum StatusImage : int {
    kStatusUnknown = 0,   // res/img/unknown.ico
    kStatusLatest = 1,    // res/img/latest.ico
    kStatusFailed = 2,    // res/img/failed.ico
    kStatusReminder = 3,  // res/img/reminder.ico
};

// Untranslated status texts.
extern const char kStatusNotSupported[];
extern const char kStatusFailedToCheck[];
extern const char kStatusUpToDate[];
extern const char kStatusUpdateAvailable[];

struct FirmwareStatus {
    int image = kStatusUnknown;
    const char* text = kStatusNotSupported;
};

// The catalogue source (FirmwareCatalogue::FindModel) a server takes its
// firmware from: 1, the regional catalogue, for a server without a region
// whose firmware version is marked "u"; else 0. Null counts as 0.
int CatalogueSourceFor(const SERVER_NODE* node);

// Status of one row. `node` is the engine's record of the server (null when
// the engine does not know it); `model` the catalogue model name (see
// CatalogueModelName); `versionText` the row's version text.
FirmwareStatus EvaluateFirmwareStatus(const FirmwareCatalogue& catalogue, bool checkUsable,
                                      const std::string& model, const std::string& versionText,
                                      const SERVER_NODE* node);

// ---- action mask ---------------------------------------------------------

// The bits and the default mask are the engine's (protocol/actions.h).
using px::ActionBit;
using px::kActConfigure;
using px::kActDetails;
using px::kActUnused;
using px::kActWizard;
using px::kActConnect;
using px::kActRestart;
using px::kActShutdown;
using px::kActShares;
using px::kActFirmware;
using px::kActFileManager;
using px::kDefaultActionMask;

// One control enabled by a bit of the mask. `menu` is the untranslated title
// of the menu holding a menu item, null for a panel button.
struct ActionTarget {
    const char* name;
    int bit;
    const char* menu;
};
extern const ActionTarget kActionTargets[];
extern const int kActionTargetCount;

struct ControlState {
    std::string name;
    const char* menu;  // null: button
    bool enabled;
};
// Every action target with its state under `mask`.
std::vector<ControlState> ActionStates(int mask);

// The four action buttons the enable routine switches with the list.
extern const char* const kActionButtons[4];

// Control names the enable routine switches together with its flag: the
// buttons, then menu items given as {name, menu title}.
extern const char* const kAlwaysSwitchedButtons[6];
struct MenuRef {
    const char* name;
    const char* menu;
};
extern const MenuRef kAlwaysSwitchedMenuItems[4];

// ---- mnemonics -------------------------------------------------------------

// The character after the first '&' of a label, upper-cased (0 when none).
int MnemonicOf(const std::string& label);
// True when the key code matches the label's mnemonic, letters compared
// without regard to case.
bool MnemonicMatches(const std::string& label, int keyCode);

}  // namespace app
}  // namespace px
