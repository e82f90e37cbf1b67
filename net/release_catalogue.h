// The release catalogues published by the update servers: the firmware
// available per server model and the versions of this program per platform.
// Each is one process-wide object, filled by a fetching thread and read by the
// user interface after that thread reports completion.
#pragma once

#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace px {

struct FirmwareEntry {
    std::string version, buildNumber, severity, pubDate, downloadURL;
};

struct ModelEntry {
    std::string productName, modelName, internalModelName;
    int source = 0;  // 0: primary server's document, 1: secondary server's
    std::vector<FirmwareEntry> firmware;
};

struct SoftwareRelease {
    std::string version, buildNumber, releaseDate, downloadURL;
};

struct ApplicationEntry {
    std::string applicationName, productName, internalProductName;
    std::vector<SoftwareRelease> releases;  // of its "Linux" platform only
};

class FirmwareCatalogue {
public:
    // Parses one document and appends its models, marked with `source`.
    // A document that does not load or whose root is not docRoot adds
    // nothing and leaves the loaded flag as it was.
    bool Parse(const std::string& document, int source);
    bool Parse(std::istream& in, int source);
    bool IsLoaded() const;
    int Source() const;
    std::vector<ModelEntry> Models() const;  // a copy, in document order
    // First model entry with this exact model name and source.
    std::optional<ModelEntry> FindModel(const std::string& modelName, int source) const;
    // Empties the list and clears the loaded flag.
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<ModelEntry> m_models;
    bool m_loaded = false;
    int m_source = 0;
};

class SoftwareCatalogue {
public:
    // Keeps only applications named "Pelnix" and of them only the releases
    // listed under the platform named "Linux".
    bool Parse(const std::string& document);
    bool Parse(std::istream& in);
    bool IsLoaded() const;
    std::vector<ApplicationEntry> Applications() const;
    // The first release of the first kept application.
    std::optional<SoftwareRelease> FirstRelease() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<ApplicationEntry> m_apps;
    bool m_loaded = false;
};

FirmwareCatalogue& GetFirmwareCatalogue();
bool ParseFirmwareCatalogue(std::istream& in, int source);
SoftwareCatalogue& GetSoftwareCatalogue();
bool ParseSoftwareCatalogue(std::istream& in);
void ClearSoftwareCatalogue();

// Splits a program version at its last "." into release and build
// ("1.1.1.091" gives "1.1.1" and "091"; no dot: the whole text and "").
void SplitProgramVersion(const std::string& version, std::string* release, std::string* build);
// True when `release` is newer than `programVersion`: its version compares
// byte-wise greater than the program's release, or equal with a byte-wise
// greater build number.
bool IsReleaseNewer(const SoftwareRelease& release, const std::string& programVersion);
// The same against the first release of the software catalogue; false when
// there is none. The first form uses this program's version from the settings.
bool IsNewerProgramAvailable();
bool IsNewerProgramAvailable(const std::string& programVersion);

}  // namespace px
