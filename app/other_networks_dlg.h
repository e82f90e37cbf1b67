// Servers > Search Other Networks: the addresses and subnets a search reaches
// besides this computer's own networks, one per line (layout IDD_OTHER_NETWORKS).
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "protocol/search_networks.h"
#include "ui/dialog_base.h"

class wxStaticText;
class wxTextCtrl;

class COtherNetworksDlg : public CPelnixDialog {
public:
    COtherNetworksDlg(wxWindow* parent, const std::vector<px::SearchNetwork>& networks);

    // Checks the text: true with the list taken, or false with the reason
    // shown under it (the dialog stays open).
    bool TakeText();
    const std::vector<px::SearchNetwork>& GetNetworks() const { return m_networks; }
    wxString GetProblem() const;
    wxTextCtrl* GetEdit() const { return m_edit; }

    // The problem of a text as the dialog shows it ("" when it is good).
    static wxString CheckText(const wxString& text, std::vector<px::SearchNetwork>* networks);

private:
    void OnOk(wxCommandEvent& event);

    std::vector<px::SearchNetwork> m_networks;
    wxTextCtrl* m_edit = nullptr;
    wxStaticText* m_problem = nullptr;
    wxString m_problemText;
};
