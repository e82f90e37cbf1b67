/*
 * Holds the dialog's logic apart from wx: joining and splitting MAC texts, the typing rules of the
 * MAC field, the filtered and sortable device rows and the outcome of sending. MacFieldModel keeps
 * in m_previous the last accepted field text; a longer new text counts as typing, a shorter or
 * equal one as deletion or replacement.
 */
#include "wol/wol_dialog_model.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "wol/magic_packet.h"
#include "wol/wol_store.h"

namespace px {

namespace {

// Length of one whole MAC such as "AA-BB-CC-DD-EE-FF".
const size_t kFullMac = 17;

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Whether `c` may stand at `pos` of the field: digits and "A" to "F"
// anywhere, "-" between pairs, ", " between MACs.
bool AllowedAt(char c, size_t pos) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
        return true;
    const size_t inMac = pos % 19;
    if (c == '-')
        return inMac % 3 == 2;
    if (c == ',')
        return inMac == 18;
    if (c == ' ')
        return inMac == 0;
    return false;
}

int CompareNoCase(const std::string& a, const std::string& b) {
    // Byte-wise comparison ignoring ASCII case; 0 means equal.
    return strcasecmp(a.c_str(), b.c_str());
}

}  // namespace

std::string JoinMacs(const std::vector<std::string>& macs) {
    std::string out;
    for (size_t i = 0; i < macs.size(); ++i) {
        if (i)
            out += ", ";
        out += macs[i];
    }
    return out;
}

std::vector<std::string> SplitMacTexts(const std::string& text) {
    // The first separator is ", ", the following ones a plain ","; either
    // way the parts are trimmed, so "a, b, c" gives three clean texts.
    std::vector<std::string> out;
    std::string rest = text;
    size_t sep = rest.find(", ");
    // Without ", " the whole text is one MAC after trimming, so "a,b" stays a single text; empty
    // or blank text gives none.
    if (sep == std::string::npos) {
        std::string last = Trim(rest);
        if (!last.empty())
            out.push_back(last);
        return out;
    }
    std::string first = Trim(rest.substr(0, sep));
    if (!first.empty())
        out.push_back(first);
    rest = rest.substr(sep + 2);
    size_t start = 0;
    while (true) {
        size_t comma = rest.find(',', start);
        std::string part =
            Trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!part.empty())
            out.push_back(part);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

MacFieldModel::Result MacFieldModel::OnUserChange(const std::string& content,
                                                  const std::vector<std::string>& storedMacs) {
    Result r;
    // Content beyond 17 characters is dropped; takenLength keeps the cut length for the dash rule
    // below.
    std::string text = content.size() > kFullMac ? content.substr(0, kFullMac) : content;
    const size_t takenLength = text.size();
    bool typedAddition = false;

    if (!text.empty()) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (text.size() > m_previous.size()) {
            // Restores a deleted dash: with previous "AA" (after deleting the dash of "AA-"),
            // typing "AAB" becomes "AA-B".
            if (m_previous.size() % 3 == 2 && text.back() != '-')
                text.insert(text.size() - 1, "-");
            // Only the last character is checked here; a non-hex one, a typed "-" included, is
            // refused by returning to the previous text.
            if (IsHex(text.back())) {
                // Adds the dash after each full pair, so "AA" becomes "AA-"; at 17 characters
                // takenLength is 17 and no dash follows the last pair.
                if (takenLength <= 16 && text.size() % 3 == 2)
                    text += '-';
                m_previous = text;
                typedAddition = true;
            } else {
                text = m_previous;  // the typed character is refused
            }
        } else {
            m_previous = text;
        }
    } else {
        m_previous.clear();
    }

    // A pasted or edited text is cut at the first character not allowed at its place: pasting
    // "AA/BB" leaves "AA".
    for (size_t i = 0; i < text.size(); ++i) {
        if (!AllowedAt(text[i], i)) {
            text.resize(i);
            // What stays in the field is what later edits compare with.
            m_previous = text;
            break;
        }
    }

    r.selFrom = r.selTo = static_cast<long>(text.size());
    if (text.size() > 16) {
        r.wakeEnabled = true;
    } else if (typedAddition && !text.empty()) {
        // Only after typing: the first stored MAC that begins exactly with the upper-cased text
        // and is longer replaces it; selFrom stays at the typed length, so "AA-B" with stored
        // "AA-BB-CC-DD-EE-FF" selects positions 4 to 17.
        for (const auto& mac : storedMacs) {
            if (mac.size() > text.size() && mac.compare(0, text.size(), text) == 0) {
                r.selFrom = static_cast<long>(m_previous.size());
                text = mac;
                r.selTo = static_cast<long>(text.size());
                break;
            }
        }
        // A completed address is a whole MAC and can be woken at once.
        r.wakeEnabled = text.size() > 16;
    }
    r.text = text;
    // Compared with the raw content, so a cut, an upper-casing or an added dash all count as a
    // change.
    r.changed = text != content;
    r.moveCursor = typedAddition || r.changed;
    return r;
}

// ---- device list ------------------------------------------------------------

const std::vector<std::string>& WolDeviceList::ExcludedModels() {
    // Devices of these models never appear in the list; matched case-insensitively.
    static const std::vector<std::string> kModels = {
        "NX-147", "NX-247",  "NX-447",  "NX-149",  "NX-249",  "NX-449", "NX-156",
        "NX-256", "NX-256P", "NX-456P", "NX-447U", "NX-456U", "NX-449U"};
    return kModels;
}

bool WolDeviceList::IsExcludedModel(const std::string& model) {
    for (const auto& m : ExcludedModels())
        if (CompareNoCase(m, model) == 0)
            return true;
    return false;
}

std::vector<int> WolDeviceList::ColumnWidths(int listWidth) {
    // Widths 117, 86 and 230 fit a list 453 wide (433 plus 20); an 886-wide list doubles them to
    // 234, 172 and 460, and a width of 20 or less keeps the base widths.
    double scale = (listWidth - 20) / 433.0;
    if (scale <= 0)
        scale = 1;
    return {static_cast<int>(117 * scale), static_cast<int>(86 * scale),
            static_cast<int>(230 * scale)};
}

void WolDeviceList::Fill(const CWOLDeviceInfoArray& store) {
    m_rows.clear();
    for (int i = 0; i < store.GetCount(); ++i) {
        const CWOLDeviceInfo* d = store.GetAt(i);
        // Null entries, devices marked seen and excluded models are left out.
        if (!d || d->IsSeen() || IsExcludedModel(d->GetModel()))
            continue;
        m_rows.push_back({d->GetName(), d->GetModel(), d->GetMacs()});
    }
    // Keeps the chosen sort after a refill.
    if (m_sortColumn >= 0)
        Sort();
}

void WolDeviceList::SortBy(int column) {
    // Clicking the same column again reverses the order; a new column starts ascending.
    if (column == m_sortColumn) {
        m_ascending = !m_ascending;
    } else {
        m_sortColumn = column;
        m_ascending = true;
    }
    Sort();
}

void WolDeviceList::Sort() {
    auto key = [this](const WolRow& r) -> std::string {
        switch (m_sortColumn) {
        case 0: return r.name;
        case 1: return r.model;
        default: return r.macs.empty() ? std::string() : r.macs.front();
        }
    };
    // Stable, so rows with equal keys keep their order; any column other than 0 and 1 sorts by the
    // first MAC, an empty MAC list sorting first when ascending.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const WolRow& a, const WolRow& b) {
        int c = CompareNoCase(key(a), key(b));
        return m_ascending ? c < 0 : c > 0;
    });
}

void WolDeviceList::RemoveAt(size_t index) {
    // An index beyond the rows is ignored.
    if (index < m_rows.size())
        m_rows.erase(m_rows.begin() + static_cast<long>(index));
}

// ---- sending ----------------------------------------------------------------

bool WakeOutcome::AllSent() const {
    // An empty outcome counts both as all sent and as none sent.
    return std::all_of(sent.begin(), sent.end(), [](bool b) { return b; });
}

bool WakeOutcome::NoneSent() const {
    return std::none_of(sent.begin(), sent.end(), [](bool b) { return b; });
}

std::vector<std::string> WakeOutcome::Sent() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < macs.size(); ++i)
        if (sent[i])
            out.push_back(macs[i]);
    return out;
}

std::vector<std::string> WakeOutcome::Failed() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < macs.size(); ++i)
        if (!sent[i])
            out.push_back(macs[i]);
    return out;
}

WakeOutcome SendWakePackets(const std::vector<std::string>& macs) {
    WakeOutcome out;
    out.macs = macs;
    // macs and sent get the same length here, which Sent and Failed rely on.
    out.sent.assign(macs.size(), false);
    for (size_t i = 0; i < macs.size(); ++i) {
        if (SendMagicPackets({macs[i]}) != 1)
            break;  // the rest is not sent, as when the socket fails
        out.sent[i] = true;
    }
    return out;
}

}  // namespace px
