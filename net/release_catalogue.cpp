/*
 * Reads firmware and software catalogues from XML documents of at most 8 MiB into two process-wide
 * catalogues, and answers whether a newer program release exists. Parse reads a stream with
 * ReadStream, checks the root element with LoadCatalogue, and builds entries with ReadModel or
 * ReadApplication without holding the catalogue's mutex. It then takes the mutex only to append
 * the entries, so readers on other threads wait just for the append. Entries from successive
 * parses accumulate until Clear. IsNewerProgramAvailable takes the first release of the first
 * application and compares it with the running program's version.
 */
#include "net/release_catalogue.h"

#include <iterator>

#include "net/xml_reader.h"
#include "protocol/settings.h"

namespace px {

namespace {

// Shared by ReadStream and the XML parser, so both cut off at the same size.
constexpr size_t kMaxDocumentBytes = 8u * 1024u * 1024u;

// Reads at most one byte past the document limit, so that an endless stream
// costs no more memory than the largest document accepted.
bool ReadStream(std::istream& in, std::string* out) {
    out->clear();
    char buf[16384];
    while (in && out->size() <= kMaxDocumentBytes) {
        in.read(buf, sizeof buf);
        out->append(buf, static_cast<size_t>(in.gcount()));
    }
    // An empty stream gives true with an empty document, which is left to the parser.
    return out->size() <= kMaxDocumentBytes;
}

std::unique_ptr<XmlNode> LoadCatalogue(const std::string& document) {
    XmlLimits limits;
    limits.maxBytes = kMaxDocumentBytes;
    auto root = ParseXml(document, limits);
    // Both a parse failure and any root name other than docRoot give null.
    if (!root || root->name != "docRoot")
        return nullptr;
    return root;
}

// Copies the text only when the name matches, so among several matching children the last one
// wins.
void TakeText(const XmlNode& node, const char* name, std::string* field) {
    if (node.name == name)
        *field = node.text;
}

ModelEntry ReadModel(const XmlNode& model, int source) {
    ModelEntry m;
    m.source = source;
    for (const auto& c : model.children) {
        TakeText(*c, "productName", &m.productName);
        TakeText(*c, "modelName", &m.modelName);
        TakeText(*c, "internalModelName", &m.internalModelName);
        // Every firmware child adds one entry, even when none of its fields are present.
        if (c->name == "firmware") {
            FirmwareEntry f;
            for (const auto& g : c->children) {
                TakeText(*g, "version", &f.version);
                TakeText(*g, "buildNumber", &f.buildNumber);
                TakeText(*g, "severity", &f.severity);
                TakeText(*g, "pubDate", &f.pubDate);
                TakeText(*g, "downloadURL", &f.downloadURL);
            }
            m.firmware.push_back(std::move(f));
        }
    }
    return m;
}

ApplicationEntry ReadApplication(const XmlNode& app) {
    ApplicationEntry a;
    for (const auto& c : app.children) {
        TakeText(*c, "applicationName", &a.applicationName);
        TakeText(*c, "productName", &a.productName);
        TakeText(*c, "internalProductName", &a.internalProductName);
    }
    // Second pass: only platform children whose platformName child reads Linux contribute, and
    // each software child beneath one adds a release.
    for (const auto& c : app.children) {
        if (c->name != "platform")
            continue;
        const XmlNode* platformName = c->Child("platformName");
        if (!platformName || platformName->text != "Linux")
            continue;
        for (const auto& s : c->children) {
            if (s->name != "software")
                continue;
            SoftwareRelease r;
            for (const auto& g : s->children) {
                TakeText(*g, "version", &r.version);
                TakeText(*g, "buildNumber", &r.buildNumber);
                TakeText(*g, "releaseDate", &r.releaseDate);
                TakeText(*g, "downloadURL", &r.downloadURL);
            }
            a.releases.push_back(std::move(r));
        }
    }
    return a;
}

}  // namespace

// ---------------------------------------------------------------------------

bool FirmwareCatalogue::Parse(const std::string& document, int source) {
    // Parsed without the lock (documents reach megabytes) and swapped in, so
    // that IsLoaded and FindModel on the user-interface thread never wait
    // for the parse.
    auto root = LoadCatalogue(document);
    std::vector<ModelEntry> models;
    if (root) {
        for (const auto& group : root->children) {
            if (group->name != "storage" && group->name != "MPX")
                continue;
            for (const auto& model : group->children) {
                if (model->name == "model")
                    models.push_back(ReadModel(*model, source));
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source = source;
    // The source is recorded even when the document is rejected; the models already held stay
    // untouched.
    if (!root)
        return false;
    // Appended, not replaced: parsing a second document keeps the first one's models, and
    // FindModel tells them apart by source.
    for (auto& m : models) m_models.push_back(std::move(m));
    m_loaded = true;
    return true;
}

bool FirmwareCatalogue::Parse(std::istream& in, int source) {
    std::string doc;
    // A stream that is too long fails here and, like a rejected document, only updates the source.
    if (!ReadStream(in, &doc)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_source = source;
        return false;
    }
    return Parse(doc, source);
}

bool FirmwareCatalogue::IsLoaded() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loaded;
}

int FirmwareCatalogue::Source() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_source;
}

std::vector<ModelEntry> FirmwareCatalogue::Models() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_models;
}

std::optional<ModelEntry> FirmwareCatalogue::FindModel(const std::string& modelName,
                                                       int source) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both the model name and the source must match; the first match is returned as a copy.
    for (const auto& m : m_models) {
        if (m.modelName == modelName && m.source == source)
            return m;
    }
    return std::nullopt;
}

void FirmwareCatalogue::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_models.clear();
    m_loaded = false;
    m_source = 0;
}

// ---------------------------------------------------------------------------

bool SoftwareCatalogue::Parse(const std::string& document) {
    auto root = LoadCatalogue(document);
    if (!root)
        return false;
    std::vector<ApplicationEntry> apps;
    for (const auto& group : root->children) {
        if (group->name != "utility")
            continue;
        for (const auto& app : group->children) {
            if (app->name != "application")
                continue;
            ApplicationEntry a = ReadApplication(*app);
            // Only applications with this exact name are kept; others in the utility group are
            // dropped.
            if (a.applicationName == "Pelnix")
                apps.push_back(std::move(a));
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& a : apps) m_apps.push_back(std::move(a));
    m_loaded = true;
    return true;
}

bool SoftwareCatalogue::Parse(std::istream& in) {
    std::string doc;
    if (!ReadStream(in, &doc))
        return false;
    return Parse(doc);
}

bool SoftwareCatalogue::IsLoaded() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loaded;
}

std::vector<ApplicationEntry> SoftwareCatalogue::Applications() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_apps;
}

std::optional<SoftwareRelease> SoftwareCatalogue::FirstRelease() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // No release is found when the first application kept has none, even if later applications
    // have some.
    if (m_apps.empty() || m_apps.front().releases.empty())
        return std::nullopt;
    return m_apps.front().releases.front();
}

void SoftwareCatalogue::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_apps.clear();
    m_loaded = false;
}

// ---------------------------------------------------------------------------

// Function-local statics are created once, under the runtime's own lock, on
// whichever thread asks first.
FirmwareCatalogue& GetFirmwareCatalogue() {
    static FirmwareCatalogue catalogue;
    return catalogue;
}

bool ParseFirmwareCatalogue(std::istream& in, int source) {
    return GetFirmwareCatalogue().Parse(in, source);
}

SoftwareCatalogue& GetSoftwareCatalogue() {
    static SoftwareCatalogue catalogue;
    return catalogue;
}

bool ParseSoftwareCatalogue(std::istream& in) {
    return GetSoftwareCatalogue().Parse(in);
}

void ClearSoftwareCatalogue() {
    GetSoftwareCatalogue().Clear();
}

void SplitProgramVersion(const std::string& version, std::string* release, std::string* build) {
    // Splits at the last dot: 3.1.20 gives release 3.1 and build 20; a version with no dot is all
    // release and an empty build.
    size_t dot = version.rfind('.');
    if (dot == std::string::npos) {
        *release = version;
        build->clear();
    } else {
        *release = version.substr(0, dot);
        *build = version.substr(dot + 1);
    }
}

bool IsReleaseNewer(const SoftwareRelease& r, const std::string& programVersion) {
    std::string release, build;
    SplitProgramVersion(programVersion, &release, &build);
    // std::string compares as unsigned bytes, like strcmp.
    int c = r.version.compare(release);
    if (c > 0)
        return true;
    // The release decides first, and the build only on a tie. Example: program 2.4.17 splits to
    // 2.4 and 17; a release 2.4 with build 18 compares equal on version and 18 above 17, so it is
    // newer.
    return c == 0 && r.buildNumber.compare(build) > 0;
}

bool IsNewerProgramAvailable(const std::string& programVersion) {
    auto first = GetSoftwareCatalogue().FirstRelease();
    // False when no software catalogue has been loaded or it holds no release.
    return first && IsReleaseNewer(*first, programVersion);
}

bool IsNewerProgramAvailable() {
    return IsNewerProgramAvailable(GetProgramVersion());
}

}  // namespace px
