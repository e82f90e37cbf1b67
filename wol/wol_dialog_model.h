// The plain models behind the wake-on-LAN dialog: the MAC field's editing
// rules, the list of remembered devices that did not answer the last search,
// splitting the field into MAC texts and sending one packet per text.
#pragma once

#include <string>
#include <vector>

namespace px {

class CWOLDeviceInfoArray;

// MACs joined with ", " (the form the list and the field show).
std::string JoinMacs(const std::vector<std::string>& macs);

// The field's text as MAC texts: split at ", " and then at ",", each part
// trimmed of blanks; empty parts are dropped.
std::vector<std::string> SplitMacTexts(const std::string& text);

// Editing rules of the MAC field. The dialog hands every change the user made
// to OnUserChange and writes the returned text and selection back; texts the
// dialog writes itself go through SetProgrammatic.
class MacFieldModel {
public:
    struct Result {
        std::string text;      // the field's new content
        bool changed = false;  // text differs from what the user left in the field
        long selFrom = 0;      // selection (or, when equal, insertion point);
        long selTo = 0;        // only meaningful when moveCursor is set
        bool moveCursor = false;  // false: the user's cursor stays where it is
        bool wakeEnabled = false;
    };

    // `storedMacs`: the first MAC of every stored device, in store order,
    // used to complete a typed beginning.
    Result OnUserChange(const std::string& content, const std::vector<std::string>& storedMacs);
    // A text written by the dialog: becomes the previous text as it is.
    void SetProgrammatic(const std::string& text) { m_previous = text; }
    const std::string& Previous() const { return m_previous; }

private:
    std::string m_previous;
};

// One listed device (a copy: the dialog never points into the store).
struct WolRow {
    std::string name;
    std::string model;
    std::vector<std::string> macs;
};

// The devices the dialog lists and their order.
class WolDeviceList {
public:
    // Models the dialog never lists (compared without regard to case).
    static const std::vector<std::string>& ExcludedModels();
    static bool IsExcludedModel(const std::string& model);

    // Column widths for a list of `listWidth` pixels: 117, 86 and 230 scaled by
    // (listWidth - 20) / 433 when that is positive, truncated.
    static std::vector<int> ColumnWidths(int listWidth);

    // Every device of the store that is not seen and whose model is not
    // excluded, in store order (the sort state is kept).
    void Fill(const CWOLDeviceInfoArray& store);
    const std::vector<WolRow>& Rows() const { return m_rows; }
    // A click on `column`: the same column flips the direction, another one
    // becomes the sort column, ascending. The rows are sorted.
    void SortBy(int column);
    int SortColumn() const { return m_sortColumn; }
    bool Ascending() const { return m_ascending; }
    void RemoveAt(size_t index);
    void Clear() { m_rows.clear(); }

private:
    void Sort();
    std::vector<WolRow> m_rows;
    int m_sortColumn = -1;
    bool m_ascending = true;
};

// Sends one magic packet per text, in order; stops at the first that cannot
// be sent. sent[i] tells whether text i went out.
struct WakeOutcome {
    std::vector<std::string> macs;
    std::vector<bool> sent;
    bool AllSent() const;
    bool NoneSent() const;
    std::vector<std::string> Sent() const;
    std::vector<std::string> Failed() const;
};
WakeOutcome SendWakePackets(const std::vector<std::string>& macs);

}  // namespace px
