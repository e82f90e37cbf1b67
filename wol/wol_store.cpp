#include "wol/wol_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "protocol/ini_file.h"
#include "protocol/paths.h"
#include "protocol/trace.h"

namespace px {

const char kWolFileRelPath[] = "/res/WOL.ini";
const char kWolInfoGroup[] = "WOLInfo";

namespace {

const char kWolFileName[] = "WOL.ini";  // the file of kWolFileRelPath
const char kCountKey[] = "Count";
const char kLastMacKey[] = "LastMac";
const char kGroupPrefix[] = "WOL";
const char kMacGroupSuffix[] = "SvrMac";
const char kNameKey[] = "SvrName";
const char kAddressKey[] = "SvrIPAddr";
const char kVersionKey[] = "SvrVersion";
const char kInternalModelKey[] = "SvrType";
const char kModelKey[] = "SvrModel";
const char kMacCountKey[] = "SvrMac";

// A hand-edited or damaged file may claim any number of MAC entries; no
// server has anywhere near this many interfaces, and reading stays bounded.
constexpr long kMaxMacEntries = 1024;

std::string DeviceGroup(long index) {
    return std::string(kGroupPrefix) + "-" + std::to_string(index);
}

std::string MacGroup(long index) {
    return DeviceGroup(index) + "-" + kMacGroupSuffix;
}

// Recognises "WOL-<n>" (isMacGroup false) and "WOL-<n>-SvrMac" (true), with
// <n> written the way DeviceGroup writes it.
bool ParseGroupName(const std::string& name, long* index, bool* isMacGroup) {
    const std::string prefix = std::string(kGroupPrefix) + "-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t end = prefix.size();
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    std::string digits = name.substr(prefix.size(), end - prefix.size());
    if (digits.empty() || digits.size() > 18)
        return false;
    long n = std::stol(digits);
    if (std::to_string(n) != digits)
        return false;  // "WOL-01" is nobody's group
    std::string rest = name.substr(end);
    if (rest.empty()) {
        *isMacGroup = false;
    } else if (rest == std::string("-") + kMacGroupSuffix) {
        *isMacGroup = true;
    } else {
        return false;
    }
    *index = n;
    return true;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Makes sure a regular file exists at `path` (creating an empty one) and
// tells whether it may be written (see IsWritableRegularFile).
bool PrepareWritableFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        // Exclusive: a dangling link in the file's place is not followed.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        close(fd);
    }
    return IsWritableRegularFile(path);
}

// The first MAC without a copy (stores of thousands of devices compare it
// for every device added).
const std::string& FirstOf(const std::vector<std::string>& macs) {
    static const std::string kNone;
    return macs.empty() ? kNone : macs.front();
}

}  // namespace

std::string CleanStoreText(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    return out;
}

CWOLDeviceInfo::CWOLDeviceInfo(std::string name, std::string address, std::string version,
                               std::string internalModel, std::string model,
                               std::vector<std::string> macs, bool seen)
    : m_name(std::move(name)),
      m_address(std::move(address)),
      m_version(std::move(version)),
      m_internalModel(std::move(internalModel)),
      m_model(std::move(model)),
      m_macs(std::move(macs)),
      m_seen(seen) {}

std::string CWOLDeviceInfo::GetFirstMac() const {
    return FirstOf(m_macs);
}

CWOLDeviceInfoArray::CWOLDeviceInfoArray() : CWOLDeviceInfoArray(DefaultPath()) {}

CWOLDeviceInfoArray::CWOLDeviceInfoArray(std::string path) : m_path(std::move(path)) {
    m_excludedModels = {"NX-146",  "NX-246", "NX-446", "NX-456U", "NX-156P", "NX-256P",
                        "NX-456P", "NX-147", "NX-247", "NX-447",  "NX-447U", "NX-449U"};
    Load();
}

CWOLDeviceInfoArray::~CWOLDeviceInfoArray() {
    if (!Save())
        Trace("app", "wake-on-LAN store %s not written%s", m_path.c_str(),
              m_partial ? ": it holds more devices than were read" : "");
}

std::string CWOLDeviceInfoArray::DefaultPath() {
    return DataFileForWriting(InstallationFolder(), kWolFileName);
}

bool CWOLDeviceInfoArray::IsExcludedModel(const std::string& internalModel) const {
    for (const auto& m : m_excludedModels)
        if (EqualsNoCase(m, internalModel))
            return true;
    return false;
}

void CWOLDeviceInfoArray::AddOrUpdate(const std::string& name, const std::string& address,
                                      const std::string& version, const std::string& internalModel,
                                      const std::string& model,
                                      const std::vector<std::string>& macs, bool seen, bool save) {
    // Every text may come straight from a discovery reply; a line break in
    // it would otherwise split its line in the store file and inject keys.
    CWOLDeviceInfo incoming(CleanStoreText(name), CleanStoreText(address), CleanStoreText(version),
                            CleanStoreText(internalModel), CleanStoreText(model), {}, seen);
    incoming.m_macs.reserve(macs.size());
    for (const auto& m : macs) incoming.m_macs.push_back(CleanStoreText(m));

    if (IsExcludedModel(incoming.m_internalModel))
        return;

    const std::string first = incoming.GetFirstMac();
    for (auto& dev : m_devices) {
        if (FirstOf(dev->m_macs) != first)
            continue;
        bool differs =
            dev->m_macs != incoming.m_macs || dev->m_name != incoming.m_name ||
            dev->m_address != incoming.m_address || dev->m_version != incoming.m_version ||
            dev->m_internalModel != incoming.m_internalModel || dev->m_model != incoming.m_model;
        dev->m_seen = seen;
        if (differs) {
            *dev = std::move(incoming);
            if (save)
                Save();
        }
        return;
    }
    m_devices.push_back(std::make_unique<CWOLDeviceInfo>(std::move(incoming)));
    if (save)
        Save();
}

void CWOLDeviceInfoArray::RemoveDevice(const std::vector<std::string>& macs, bool save) {
    const std::string first = CleanStoreText(FirstOf(macs));
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (FirstOf((*it)->m_macs) != first)
            continue;
        if (!(*it)->IsSeen()) {
            m_devices.erase(it);
            if (save)
                Save();
        }
        return;
    }
}

void CWOLDeviceInfoArray::RemoveAllUnseen(bool save) {
    for (size_t i = m_devices.size(); i-- > 0;)
        if (!m_devices[i]->IsSeen())
            m_devices.erase(m_devices.begin() + static_cast<long>(i));
    if (save)
        Save();
}

void CWOLDeviceInfoArray::MarkAllUnseen() {
    for (auto& dev : m_devices) dev->m_seen = false;
}

const CWOLDeviceInfo* CWOLDeviceInfoArray::GetAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_devices[static_cast<size_t>(index)].get();
}

void CWOLDeviceInfoArray::Load() {
    IniFile ini;
    if (!ini.Load(m_path))
        return;  // a missing file is an empty store
    // A Count that is missing, negative or not a number cannot say which
    // groups are current: every group that exists is taken then.
    long count = ini.GetInt(kWolInfoGroup, kCountKey, -1);
    const bool countUsable = count >= 0;

    // Only indexes whose group exists can yield a device; taking them from
    // the group names keeps a damaged Count from stalling start-up.
    std::set<long> indexes;
    for (const auto& group : ini.Sections()) {
        long index = 0;
        bool isMacGroup = false;
        if (ParseGroupName(group, &index, &isMacGroup) && !isMacGroup &&
            (!countUsable || index < count))
            indexes.insert(index);
    }
    m_readSpan = indexes.empty() ? 0 : *indexes.rbegin() + 1;
    if (countUsable)
        m_readSpan = std::max(m_readSpan, count);

    for (long i : indexes) {
        if (GetCount() >= kMaxStoreDevices) {
            // The rest stays in the file, which this run then leaves alone.
            m_partial = true;
            break;
        }
        const std::string group = DeviceGroup(i);
        const std::string macGroup = MacGroup(i);
        std::string name = ini.Get(group, kNameKey);
        std::string address = ini.Get(group, kAddressKey);
        std::string version = ini.Get(group, kVersionKey);
        std::string internalModel = ini.Get(group, kInternalModelKey);
        std::string model = ini.Get(group, kModelKey);
        const long macCount = std::min(ini.GetInt(group, kMacCountKey, 0), kMaxMacEntries);
        std::vector<std::string> macs;
        for (long j = 0; j < macCount; ++j) {
            std::string mac = ini.Get(macGroup, std::to_string(j));
            if (!mac.empty())
                macs.push_back(mac);
        }
        if (name.empty() || address.empty() || version.empty() || internalModel.empty() ||
            model.empty() || macs.empty())
            continue;
        AddOrUpdate(name, address, version, internalModel, model, macs, false, false);
    }
}

bool CWOLDeviceInfoArray::Save() {
    if (m_partial || !PrepareWritableFile(m_path))
        return false;
    IniFile ini;
    // Other keys (LastMac) live in the same file and must survive.
    if (!ini.Load(m_path))
        return false;

    // Groups up to the larger of the file's Count and what was read at start
    // belong to this store; groups beyond both are not touched.
    const long oldCount = std::max(ini.GetInt(kWolInfoGroup, kCountKey, 0), m_readSpan);
    const long newCount = GetCount();
    ini.SetInt(kWolInfoGroup, kCountKey, newCount);

    // Rewrite each device's keys from scratch so that a device with fewer
    // MACs than before leaves no stale entries behind; comment lines stay.
    for (long i = 0; i < newCount; ++i) {
        ini.ClearKeys(DeviceGroup(i));
        ini.ClearKeys(MacGroup(i));
    }
    for (long i = 0; i < newCount; ++i) {
        const CWOLDeviceInfo& dev = *m_devices[static_cast<size_t>(i)];
        const std::string group = DeviceGroup(i);
        ini.Set(group, kNameKey, dev.m_name);
        ini.Set(group, kAddressKey, dev.m_address);
        ini.Set(group, kVersionKey, dev.m_version);
        ini.Set(group, kInternalModelKey, dev.m_internalModel);
        ini.Set(group, kModelKey, dev.m_model);
        ini.SetInt(group, kMacCountKey, static_cast<long>(dev.m_macs.size()));
        const std::string macGroup = MacGroup(i);
        for (size_t j = 0; j < dev.m_macs.size(); ++j)
            ini.Set(macGroup, std::to_string(j), dev.m_macs[j]);
    }

    // Groups of devices that no longer exist: indexes newCount .. oldCount - 1.
    for (const auto& group : ini.Sections()) {
        long index = 0;
        bool isMacGroup = false;
        if (ParseGroupName(group, &index, &isMacGroup) && index >= newCount && index < oldCount)
            ini.DeleteSection(group);
    }
    return ini.Save(m_path);
}

std::string ReadLastMac(const std::string& path) {
    IniFile ini;
    if (!ini.Load(path))
        return std::string();
    return ini.Get(kWolInfoGroup, kLastMacKey);
}

bool WriteLastMac(const std::string& path, const std::string& text) {
    if (!PrepareWritableFile(path))
        return false;
    const std::string clean = CleanStoreText(text);
    if (clean.empty())
        return false;
    IniFile ini;
    if (!ini.Load(path))
        return false;
    ini.Set(kWolInfoGroup, kLastMacKey, clean);
    return ini.Save(path);
}

}  // namespace px
