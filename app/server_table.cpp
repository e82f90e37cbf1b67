/*
 * Shows server rows in a wxDataViewListCtrl whose model is the nested Store, which asks the table
 * for each row's background and grey text whenever the view draws a row. Each row's item data is a
 * pointer to its ServerRowRecord. The status image index and the grey flag live in m_looks, keyed
 * by that pointer, so they follow the record when SortRows deletes and re-adds every row. The
 * version column holds an icon-and-text value: SetCell takes its icon from m_icons by the row's
 * image index and names the picture for screen readers after the record's status text.
 */
#include "app/server_table.h"

#include <algorithm>
#include <numeric>

#include "ui/accessible_name.h"

namespace {

using px::app::kColumnCount;
using px::app::kColVersion;
using px::app::ServerRowRecord;

// Built on the first call, so no wxColour is constructed during static initialisation.
const wxColour& GreyText() {
    static const wxColour grey(140, 140, 140);
    return grey;
}

}  // namespace

// The table's rows with the list's colours: alternating backgrounds and the
// grey text of a row that is marked so.
class CServerTable::Store : public wxDataViewListStore {
public:
    // A plain back pointer: the table creates the store and, after the constructor's DecRef, the
    // control holds its only reference.
    explicit Store(const CServerTable* table) : m_table(table) {}

    // The column argument is ignored, so every cell of a row gets the same background and text
    // colour. The background is always set, so true is returned for every row.
    bool GetAttrByRow(unsigned row, unsigned, wxDataViewItemAttr& attr) const override {
        // The background follows the row's position, not its record, so the alternation stays
        // right after sorting.
        attr.SetBackgroundColour(m_table->RowBackgroundOf(row));
        if (m_table->IsRowGrey(row))
            attr.SetColour(GreyText());
        return true;
    }

private:
    const CServerTable* m_table;
};

CServerTable::CServerTable(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size)
    : wxDataViewListCtrl(parent, id, pos, size, wxDV_SINGLE, wxDefaultValidator) {
    SetName("listCtrl");
    auto* store = new Store(this);
    AssociateModel(store);
    // AssociateModel takes its own reference; this drops the one from new, leaving the control as
    // the store's owner.
    store->DecRef();
}

void CServerTable::SetStatusIcons(std::vector<wxBitmap> icons) {
    m_icons = std::move(icons);
}

void CServerTable::Reset() {
    DeleteAllItems();
    ClearColumns();
    // The looks are keyed by the records of the rows just deleted, so they go with them.
    m_looks.clear();
}

void CServerTable::CreateColumns(const std::array<int, kColumnCount>& widths) {
    // Sortable makes the headers clickable; the panel sorts by the list's own
    // rules (header click), the table never sorts by itself.
    const int flags = wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_SORTABLE;
    for (int c = 0; c < kColumnCount; ++c) {
        // Headers are translated here, each time the columns are created.
        const wxString title = wxGetTranslation(px::app::kColumnHeaders[c]);
        // Only the version column has the icon-text renderer; AddRow and SetCell must put a
        // wxDataViewIconText in that column and plain strings everywhere else.
        if (c == kColVersion)
            AppendIconTextColumn(title, wxDATAVIEW_CELL_INERT, widths[c], wxALIGN_LEFT, flags);
        else
            AppendTextColumn(title, wxDATAVIEW_CELL_INERT, widths[c], wxALIGN_LEFT, flags);
    }
}

// The record pointer is stored as the row's item data, and its look is reset to the defaults
// (kStatusUnknown, not grey), replacing any entry left under the same pointer. With 3 rows present
// the new row's index is 3.
long CServerTable::AddRow(ServerRowRecord* record) {
    wxVector<wxVariant> cells;
    for (int c = 0; c < kColumnCount; ++c) {
        if (c == kColVersion)
            cells.push_back(wxVariant(wxDataViewIconText()));
        else
            cells.push_back(wxVariant(wxString()));
    }
    AppendItem(cells, reinterpret_cast<wxUIntPtr>(record));
    m_looks[record] = Look{};
    return GetItemCount() - 1;
}

void CServerTable::SetCell(long row, int column, const wxString& text) {
    // An out-of-range row or column is ignored.
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= kColumnCount)
        return;
    // Compared before writing. For the version column only the text is compared, so a new picture
    // with the same text counts as unchanged.
    const bool changed = GetItemText(row, column) != text;
    if (column != kColVersion) {
        SetTextValue(text, static_cast<unsigned>(row), static_cast<unsigned>(column));
    } else {
        // -1 when the row has no look. An index outside m_icons leaves the bitmap empty: image 5
        // with 4 icons shows only the text.
        const int image = GetStatusImage(row);
        wxBitmap icon;
        if (image >= 0 && image < static_cast<int>(m_icons.size()))
            icon = m_icons[static_cast<size_t>(image)];
        SetValue(wxVariant(wxDataViewIconText(text, icon)), static_cast<unsigned>(row),
                 static_cast<unsigned>(column));
    }
    // A changed value only repaints its cell; the row's change also renews
    // what screen readers read from its cells (the picture's text again).
    if (changed)
        RowLookChanged(row);
    // The version column is renamed even when its text is unchanged, because the record's status
    // text that names the picture can change on its own.
    if (changed || column == kColVersion)
        NamePicture(row);
}

// Does nothing when the row has no record.
void CServerTable::NamePicture(long row) {
    // The picture alone tells the firmware status; readers get its text.
    if (const ServerRowRecord* record = RowRecord(row))
        NameCellPicture(this, static_cast<unsigned>(row), kColVersion,
                        wxString::FromUTF8(record->statusText));
}

wxString CServerTable::GetItemText(long row, int column) const {
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= kColumnCount)
        return wxString();
    wxVariant value;
    // The control's GetValue is not declared const; this call only reads.
    const_cast<CServerTable*>(this)->GetValue(value, static_cast<unsigned>(row), static_cast<unsigned>(column));
    if (column != kColVersion)
        return value.GetString();
    // The version cell holds icon and text; only the text is returned.
    wxDataViewIconText iconText;
    iconText << value;
    return iconText.GetText();
}

ServerRowRecord* CServerTable::RowRecord(long row) const {
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    // The item data is the record pointer that AddRow or SortRows stored with the row.
    return reinterpret_cast<ServerRowRecord*>(
        const_cast<CServerTable*>(this)->GetItemData(RowToItem(static_cast<int>(row))));
}

CServerTable::Look& CServerTable::LookOf(long row) {
    // operator[] inserts a default Look when none exists. The callers here check that the row has
    // a record first, so no entry is made under a null key.
    return m_looks[RowRecord(row)];
}

const CServerTable::Look* CServerTable::FindLook(long row) const {
    // Never inserts, so the const getters can use it. Rows without a look read as image -1 and not
    // grey.
    auto it = m_looks.find(RowRecord(row));
    return it == m_looks.end() ? nullptr : &it->second;
}

void CServerTable::SetStatusImage(long row, int image) {
    if (!RowRecord(row))
        return;
    LookOf(row).image = image;
    // Writing the version cell's own text back makes SetCell pick the new icon and rename the
    // picture.
    SetCell(row, kColVersion, GetItemText(row, kColVersion));
}

int CServerTable::GetStatusImage(long row) const {
    const Look* look = FindLook(row);
    return look ? look->image : -1;
}

void CServerTable::SetRowGrey(long row, bool grey) {
    if (!RowRecord(row))
        return;
    LookOf(row).grey = grey;
    // Grey only changes the attributes, so the view must be told to ask Store::GetAttrByRow again.
    RowLookChanged(row);
}

bool CServerTable::IsRowGrey(long row) const {
    const Look* look = FindLook(row);
    return look && look->grey;
}

wxColour CServerTable::RowBackgroundOf(long row) const {
    px::app::Rgb c = px::app::RowBackground(static_cast<int>(row));
    return wxColour(c.r, c.g, c.b);
}

void CServerTable::RowLookChanged(long row) {
    if (wxDataViewModel* model = GetModel())
        model->ItemChanged(RowToItem(static_cast<int>(row)));
}

void CServerTable::SortRows(const px::app::SortState& sort) {
    const int count = GetItemCount();
    // Every cell value and record is copied out first, because DeleteAllItems empties the store.
    std::vector<wxVector<wxVariant>> rows(static_cast<size_t>(count));
    std::vector<ServerRowRecord*> records(static_cast<size_t>(count));
    for (int r = 0; r < count; ++r) {
        records[static_cast<size_t>(r)] = RowRecord(r);
        for (int c = 0; c < kColumnCount; ++c) {
            wxVariant value;
            GetValue(value, static_cast<unsigned>(r), static_cast<unsigned>(c));
            rows[static_cast<size_t>(r)].push_back(value);
        }
    }
    std::vector<size_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), size_t{0});
    // The sort is stable, so rows that Compare ranks equal keep their current order. order {2,0,1}
    // makes old row 2 the new row 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return sort.Compare(records[a], records[b]) < 0;
    });
    // Taken before the rows are deleted. With no selection, RowRecord gets an invalid row and
    // returns null, so nothing is selected afterwards.
    const ServerRowRecord* selected = RowRecord(GetSelectedRow());
    DeleteAllItems();
    for (size_t i : order) AppendItem(rows[i], reinterpret_cast<wxUIntPtr>(records[i]));
    // The pictures' names belong to rows by position, so each re-created row is named again.
    for (int r = 0; r < count; ++r) NamePicture(r);
    for (size_t i = 0; i < order.size(); ++i)
        if (selected && records[order[i]] == selected)
            SelectOnly(static_cast<long>(i));
}

void CServerTable::SelectOnly(long row) {
    if (row < 0 || row >= GetItemCount())
        return;
    // Clears any other selection first, so exactly one row ends up selected.
    UnselectAll();
    SelectRow(static_cast<unsigned>(row));
}

void CServerTable::ShowRow(long row) {
    // Scrolls the row into view; an invalid row is ignored.
    if (row >= 0 && row < GetItemCount())
        EnsureVisible(RowToItem(static_cast<int>(row)));
}
