#include "details/detail_dlg.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/xrc/xmlres.h>

#include "ui/dialog_layout.h"
#include "details/detail_rows.h"

CDunmoorFindSrvDetailDlg::CDunmoorFindSrvDetailDlg(wxWindow* parent) {
    if (!LoadLayout(parent, "IDD_DLG_DETAIL"))
        return;
    m_list = Control<wxListCtrl>("IDC_LIST_DETAIL");
    Bind(wxEVT_INIT_DIALOG, &CDunmoorFindSrvDetailDlg::OnInitDialog, this);
    CentreOnParent();
}

void CDunmoorFindSrvDetailDlg::SetDetails(const uint8_t* reply, size_t length,
                                          const wxString& serverName, const wxString& cloudName) {
    m_reply.assign(reply, reply + (reply ? length : 0));
    m_serverName = serverName;
    m_cloudName = cloudName;
}

void CDunmoorFindSrvDetailDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    if (m_built)
        return;
    m_built = true;
    SetTitle(FillTextFields(GetLayoutTitle(), {m_serverName}));
    if (!m_list)
        return;

    m_list->InsertColumn(0, _("Status"), wxLIST_FORMAT_LEFT, kLabelWidth);
    m_list->InsertColumn(1, _("Value"), wxLIST_FORMAT_LEFT, kValueWidth);

    px::DetailTranslate translate = [](const char* id) {
        return wxGetTranslation(wxString::FromUTF8(id)).utf8_string();
    };
    px::DetailRows rows =
        px::BuildDetailRows(m_reply.data(), m_reply.size(), ToEngineText(m_cloudName), translate);
    wxFont headerFont = m_list->GetFont().Bold();
    m_rowCounter = 0;
    for (const px::DetailRow& row : rows.rows) {
        long at = m_list->InsertItem(m_rowCounter, FromEngineText(row.label));
        m_list->SetItem(at, 1, FromEngineText(row.value));
        if (!row.label.empty() && row.value.empty())
            m_list->SetItemFont(at, headerFont);
        ++m_rowCounter;
    }
    m_macText = FromEngineText(rows.macText);
    m_version = rows.versionNumber;

    // A long label or value (a translated label, a bonding mode's full name,
    // a drive's details) widens its column rather than being cut off.
    const int widths[2] = {kLabelWidth, kValueWidth};
    for (int column = 0; column < 2; ++column) {
        m_list->SetColumnWidth(column, wxLIST_AUTOSIZE);
        if (m_list->GetColumnWidth(column) < widths[column])
            m_list->SetColumnWidth(column, widths[column]);
    }
}
