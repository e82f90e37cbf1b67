// The main window's server list as a native table (a GTK tree view: rows and
// cells reach screen readers, type-ahead and keyboard selection come with
// it). Each row carries its record; the table keeps the status picture and
// the greyed look of a row with the record, so both survive sorting. The
// rows' order is the table's own: sorting reorders them by the list's rules.
#pragma once

#include <array>
#include <map>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dataview.h>

#include "list/server_list_model.h"

class CServerTable : public wxDataViewListCtrl {
public:
    CServerTable(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    // The pictures of px::app::StatusImage, in that order.
    void SetStatusIcons(std::vector<wxBitmap> icons);
    // Removes every row and column.
    void Reset();
    // The list's columns with the given widths (the version column shows the
    // status picture beside its text).
    void CreateColumns(const std::array<int, px::app::kColumnCount>& widths);

    // A new row at the end, its cells empty; returns its index.
    long AddRow(px::app::ServerRowRecord* record);
    void SetCell(long row, int column, const wxString& text);
    wxString GetItemText(long row, int column) const;
    px::app::ServerRowRecord* RowRecord(long row) const;

    // The picture is named for readers after the record's status text: set
    // that first.
    void SetStatusImage(long row, int image);
    int GetStatusImage(long row) const;
    void SetRowGrey(long row, bool grey);
    bool IsRowGrey(long row) const;
    // The background a row is drawn with (alternating by position).
    wxColour RowBackgroundOf(long row) const;

    // Reorders the rows by `sort`; the selected record stays selected.
    void SortRows(const px::app::SortState& sort);
    void SelectOnly(long row);
    void ShowRow(long row);

private:
    class Store;
    struct Look {
        int image = px::app::kStatusUnknown;
        bool grey = false;
    };
    Look& LookOf(long row);
    const Look* FindLook(long row) const;
    // Names the status picture of `row` after its record's status text.
    void NamePicture(long row);
    // Tells the view that every cell of `row` changed (picture, colours).
    void RowLookChanged(long row);

    std::vector<wxBitmap> m_icons;
    std::map<const px::app::ServerRowRecord*, Look> m_looks;
};
