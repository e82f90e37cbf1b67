/*
 * Shows a server's details reply as a read-only, two-column list. The caller copies the reply, the
 * server name and the cloud name in through SetDetails before showing the dialog. On the first
 * init-dialog event, the rows are built from that copy by BuildDetailRows, each column is sized to
 * its widest text, and the rows are appended. The MAC text and version number of the built rows
 * are kept for the getters, so those are only filled once the dialog has been initialised.
 * ShowDetailsDialog runs these steps for one node.
 */
#include "details/detail_dlg.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/dataview.h>
#include <wx/xrc/xmlres.h>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"
#include "detail_rows/detail_rows.h"
#include "protocol/server_node.h"

namespace {

// Room around a cell's text (the renderer's margins and the column rule).
constexpr int kCellPadding = 24;

// The rows of the table, with header rows (a label without a value) in bold.
class DetailStore : public wxDataViewListStore {
public:
    // A row is bold only when its label is set and its value is empty, which is a header row.
    // Separators (both empty) and ordinary rows return false and keep the default look.
    bool GetAttrByRow(unsigned row, unsigned, wxDataViewItemAttr& attr) const override {
        wxVariant label, value;
        GetValueByRow(label, row, 0);
        GetValueByRow(value, row, 1);
        if (label.GetString().empty() || !value.GetString().empty())
            return false;
        attr.SetBold(true);
        return true;
    }
};

}  // namespace

CDunmoorFindSrvDetailDlg::CDunmoorFindSrvDetailDlg(wxWindow* parent) {
    // When the layout fails to load, m_list stays null and no init handler is bound, so the dialog
    // shows nothing.
    if (!LoadLayout(parent, "IDD_DLG_DETAIL"))
        return;
    m_list = Control<wxDataViewListCtrl>("IDC_LIST_DETAIL");
    if (m_list) {
        auto* store = new DetailStore;
        m_list->AssociateModel(store);
        // AssociateModel takes its own reference to the store, so dropping the reference from new
        // leaves the control as the only owner.
        store->DecRef();
    }
    Bind(wxEVT_INIT_DIALOG, &CDunmoorFindSrvDetailDlg::OnInitDialog, this);
    CentreOnParent();
}

void CDunmoorFindSrvDetailDlg::SetDetails(const uint8_t* reply, size_t length,
                                          const wxString& serverName, const wxString& cloudName) {
    // A null reply gives an empty copy whatever `length` says. The copy keeps the bytes valid
    // after the caller's buffer is gone.
    m_reply.assign(reply, reply + (reply ? length : 0));
    m_serverName = serverName;
    m_cloudName = cloudName;
}

void CDunmoorFindSrvDetailDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    // A second init-dialog event would otherwise append the columns and all rows again.
    if (m_built)
        return;
    m_built = true;
    SetTitle(FillTextFields(GetLayoutTitle(), {m_serverName}));
    if (!m_list)
        return;

    SetAccessibleName(m_list, GetTitle());

    px::DetailTranslate translate = [](const char* id) {
        return wxGetTranslation(wxString::FromUTF8(id)).utf8_string();
    };
    px::DetailRows rows =
        px::BuildDetailRows(m_reply.data(), m_reply.size(), ToEngineText(m_cloudName), translate);

    // A long label or value (a translated label, a bonding mode's full name,
    // a drive's details) widens its column rather than being cut off.
    const wxString heads[2] = {_("Status"), _("Value")};
    int widths[2] = {kLabelWidth, kValueWidth};
    const wxFont bold = m_list->GetFont().Bold();
    // Keeps the larger of the column's current width and the text's width plus padding; a null
    // font measures in the control's own font. Example: a bold label 170 px wide gives 194, which
    // beats 190, so column 0 becomes 194.
    auto widen = [this, &widths](int column, const wxString& text, const wxFont* font) {
        int w = 0, h = 0;
        m_list->GetTextExtent(text, &w, &h, nullptr, nullptr, font);
        widths[column] = std::max(widths[column], w + kCellPadding);
    };
    for (int column = 0; column < 2; ++column)
        widen(column, heads[column], &bold);
    for (const px::DetailRow& row : rows.rows) {
        // Labels are measured bold because header rows are drawn bold.
        widen(0, FromEngineText(row.label), &bold);
        widen(1, FromEngineText(row.value), nullptr);
    }
    m_list->AppendTextColumn(heads[0], wxDATAVIEW_CELL_INERT, widths[0]);
    m_list->AppendTextColumn(heads[1], wxDATAVIEW_CELL_INERT, widths[1]);

    m_rowCounter = 0;
    for (const px::DetailRow& row : rows.rows) {
        wxVector<wxVariant> cells;
        cells.push_back(wxVariant(FromEngineText(row.label)));
        cells.push_back(wxVariant(FromEngineText(row.value)));
        m_list->AppendItem(cells);
        ++m_rowCounter;
    }
    m_macText = FromEngineText(rows.macText);
    m_version = rows.versionNumber;
}

void ShowDetailsDialog(wxWindow* parent, PelnixServices&, const std::vector<uint8_t>& reply,
                       const px::SERVER_NODE& node) {
    CDunmoorFindSrvDetailDlg dialog(parent);
    dialog.SetDetails(
        reply.data(), reply.size(), FromEngineText(node.ServerName),
        node.CloudDeviceName[0] ? FromEngineText(node.CloudDeviceName) : wxString("--"));
    dialog.ShowModal();
}
