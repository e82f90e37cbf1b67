// The read-only list of everything a server reports in its details reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "ui/dialog_base.h"

namespace px {
struct SERVER_NODE;
}
struct PelnixServices;

class wxDataViewListCtrl;

// Layout IDD_DLG_DETAIL with the table IDC_LIST_DETAIL. The rows
// (details/detail_rows.h) are built when the dialog is about to be shown.
class CDunmoorFindSrvDetailDlg : public CPelnixDialog {
public:
    explicit CDunmoorFindSrvDetailDlg(wxWindow* parent);

    // The whole details reply (header and items), the server's name and its
    // cloud device name ("--" when it reported none).
    void SetDetails(const uint8_t* reply, size_t length, const wxString& serverName,
                    const wxString& cloudName);

    // MAC text of the first interface, known once the rows are built.
    const wxString& GetMacText() const { return m_macText; }
    int GetVersionNumber() const { return m_version; }
    wxDataViewListCtrl* GetList() const { return m_list; }
    // Column widths of the list as built.
    static constexpr int kLabelWidth = 190;
    static constexpr int kValueWidth = 300;

private:
    void OnInitDialog(wxInitDialogEvent& event);

    std::vector<uint8_t> m_reply;
    wxString m_serverName;
    wxString m_cloudName;
    wxString m_macText;
    int m_rowCounter = 0;
    int m_version = 0;
    bool m_built = false;
    wxDataViewListCtrl* m_list = nullptr;
};

// The details folder's entry: shows the detail dialog of `node` for its whole
// details reply `reply` (header and items), modally over `parent`.
void ShowDetailsDialog(wxWindow* parent, PelnixServices& services,
                       const std::vector<uint8_t>& reply, const px::SERVER_NODE& node);
