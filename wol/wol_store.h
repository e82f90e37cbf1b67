// The wake-on-LAN device store: servers remembered so that they can be woken
// later, persisted in res/WOL.ini.
//
// File layout (INI):
//   [WOLInfo]        Count=<devices>  LastMac=<text of the wake dialog's MAC field>
//   [WOL-i]          SvrName SvrIPAddr SvrVersion SvrType (internal model) SvrModel
//                    SvrMac=<number of MAC entries>
//   [WOL-i-SvrMac]   0=<MAC> 1=<MAC> ...
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace px {

// Relative location of the store below the working directory.
extern const char kWolFileRelPath[];  // "/res/WOL.ini"
extern const char kWolInfoGroup[];    // "WOLInfo"
// Devices read from the file at most; a few thousand is far more than any
// network holds.
constexpr int kMaxStoreDevices = 4096;

// One remembered device. The first MAC identifies it.
class CWOLDeviceInfo {
public:
    CWOLDeviceInfo() = default;
    CWOLDeviceInfo(std::string name, std::string address, std::string version,
                   std::string internalModel, std::string model, std::vector<std::string> macs,
                   bool seen);
    virtual ~CWOLDeviceInfo() = default;
    CWOLDeviceInfo(const CWOLDeviceInfo&) = default;
    CWOLDeviceInfo(CWOLDeviceInfo&&) = default;
    CWOLDeviceInfo& operator=(const CWOLDeviceInfo&) = default;
    CWOLDeviceInfo& operator=(CWOLDeviceInfo&&) = default;

    const std::string& GetName() const { return m_name; }
    const std::string& GetAddress() const { return m_address; }
    const std::string& GetVersion() const { return m_version; }
    // The server's internal model (key "SvrType").
    const std::string& GetInternalModel() const { return m_internalModel; }
    // The model as the server list shows it (key "SvrModel").
    const std::string& GetModel() const { return m_model; }
    // Upper-case "AA-BB-CC-DD-EE-FF" texts; may be empty.
    const std::vector<std::string>& GetMacs() const { return m_macs; }
    // The first MAC, or an empty text when there is none.
    std::string GetFirstMac() const;
    // True when the server answered the last search of this run.
    bool IsSeen() const { return m_seen; }
    void SetSeen(bool seen) { m_seen = seen; }

private:
    friend class CWOLDeviceInfoArray;
    std::string m_name;
    std::string m_address;
    std::string m_version;
    std::string m_internalModel;
    std::string m_model;
    std::vector<std::string> m_macs;
    bool m_seen = false;
};

// The store: devices in order of addition, loaded at construction and saved
// at destruction. A store file that cannot be written leaves the store
// working in memory only; no failure is reported.
class CWOLDeviceInfoArray {
public:
    // Store at DefaultPath().
    CWOLDeviceInfoArray();
    // Store at `path` (tests and callers with another location).
    explicit CWOLDeviceInfoArray(std::string path);
    // Saves the file.
    virtual ~CWOLDeviceInfoArray();

    CWOLDeviceInfoArray(const CWOLDeviceInfoArray&) = delete;
    CWOLDeviceInfoArray& operator=(const CWOLDeviceInfoArray&) = delete;

    // Working directory + kWolFileRelPath, or the user's copy of an installed
    // program (protocol/paths.h).
    static std::string DefaultPath();
    const std::string& GetPath() const { return m_path; }

    // Ignores excluded internal models (case-insensitive). A device with the
    // same first MAC gets `seen`; its data is replaced, and the file saved
    // when `save` is set, only when something differs. Otherwise the device
    // is appended (and the file saved when `save` is set). Control characters
    // in the texts are replaced by blanks before they are stored.
    void AddOrUpdate(const std::string& name, const std::string& address,
                     const std::string& version, const std::string& internalModel,
                     const std::string& model, const std::vector<std::string>& macs, bool seen,
                     bool save);
    // Finds the first device whose first MAC equals macs[0] (empty texts for
    // empty lists) and deletes it unless it is seen.
    void RemoveDevice(const std::vector<std::string>& macs, bool save);
    // Deletes every device that is not seen.
    void RemoveAllUnseen(bool save);
    void MarkAllUnseen();

    int GetCount() const { return static_cast<int>(m_devices.size()); }
    // Null when `index` is out of range.
    const CWOLDeviceInfo* GetAt(int index) const;

    bool IsExcludedModel(const std::string& internalModel) const;
    const std::vector<std::string>& GetExcludedModels() const { return m_excludedModels; }

    // Adds the file's complete device groups (seen false, without saving).
    // A Count that is missing or damaged does not hide the groups that exist.
    // At most kMaxStoreDevices are read; a file holding more is then never
    // written by this store, so that no unread group is lost.
    void Load();
    // Writes every device; false when the file could not be created or
    // written, or was read only in part (the store is then kept in memory
    // only).
    bool Save();
    // True when the file held more devices than were read.
    bool IsPartial() const { return m_partial; }

private:
    std::string m_path;
    long m_readSpan = 0;     // group indexes below this were the file's at start
    bool m_partial = false;
    std::vector<std::unique_ptr<CWOLDeviceInfo>> m_devices;
    std::vector<std::string> m_excludedModels;
};

// Text with every control character (0x00-0x1F, 0x7F) replaced by a blank,
// so that it stays on its own line in the store file.
std::string CleanStoreText(const std::string& text);

// "LastMac" of the header group; empty when the file or key is missing.
std::string ReadLastMac(const std::string& path);
// Creates the file when missing, then stores `text` as "LastMac" when the
// file is writable and `text` is not empty. True when written.
bool WriteLastMac(const std::string& path, const std::string& text);

}  // namespace px
