// Servers > Search Other Networks.
#include "app/other_networks_dlg.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

namespace {

// kNone gives the empty text that means no problem; the return after the switch covers any other
// value.
wxString ProblemText(px::NetworkTextError error) {
    switch (error) {
        case px::NetworkTextError::kNone:
            return wxString();
        case px::NetworkTextError::kEmpty:
            return _("The entry is empty.");
        case px::NetworkTextError::kNotAnAddress:
            return _(
                "This is not an IPv4 address such as 192.168.7.20 or a network such as "
                "10.2.0.0/24.");
        case px::NetworkTextError::kBadPrefix:
            return _("The length after \"/\" must be a whole number from 1 to 32.");
        case px::NetworkTextError::kUnusable:
            return _(
                "This address cannot be searched (it is empty, local, multicast or the "
                "general broadcast).");
    }
    return wxString();
}

}  // namespace

// The field starts with the given list, one entry per line. m_networks keeps that list until OK
// takes a valid text, so after Cancel GetNetworks() returns it unchanged.
COtherNetworksDlg::COtherNetworksDlg(wxWindow* parent,
                                     const std::vector<px::SearchNetwork>& networks)
    : m_networks(networks) {
    LoadLayout(parent, "IDD_OTHER_NETWORKS");
    m_edit = Control<wxTextCtrl>("IDC_EDIT_NETWORKS");
    m_problem = Control<wxStaticText>("IDC_STATIC_NETWORKS_ERROR");
    wxString text;
    for (const auto& n : networks) text << wxString::FromUTF8(n.Text()) << "\n";
    if (m_edit) {
        m_edit->SetValue(text);
        SetInitialFocus(m_edit);
    }
    Bind(wxEVT_BUTTON, &COtherNetworksDlg::OnOk, this, wxID_OK);
}

wxString COtherNetworksDlg::CheckText(const wxString& text,
                                      std::vector<px::SearchNetwork>* networks) {
    // One entry per line; blank lines are no entries.
    std::vector<std::string> entries;
    std::vector<int> lineOf;
    wxStringTokenizer lines(text, "\n", wxTOKEN_RET_EMPTY_ALL);
    for (int line = 1; lines.HasMoreTokens(); ++line) {
        wxString entry = lines.GetNextToken();
        entry.Trim(true).Trim(false);
        if (entry.empty())
            continue;
        entries.push_back(std::string(entry.utf8_str()));
        lineOf.push_back(line);
    }
    px::ListCheck check = px::CheckSearchNetworks(entries, networks);
    // A bad entry is reported before the check for too many entries.
    if (check.badIndex >= 0) {
        const size_t i = static_cast<size_t>(check.badIndex);
        return wxString::Format(_("Line %d (%s): %s"), lineOf[i], wxString::FromUTF8(entries[i]),
                                ProblemText(check.error));
    }
    if (check.tooMany)
        return wxString::Format(_("At most %d addresses and networks can be searched."),
                                static_cast<int>(px::kMaxSearchNetworks));
    return wxString();
}

bool COtherNetworksDlg::TakeText() {
    std::vector<px::SearchNetwork> networks;
    wxString problem = CheckText(m_edit ? m_edit->GetValue() : wxString(), &networks);
    // Set on every check, so a corrected text clears an earlier reason.
    m_problemText = problem;
    if (m_problem) {
        // A long reason goes on as many lines as it needs under the field,
        // and the dialog grows to hold them.
        m_problem->SetLabel(problem);
        if (m_edit)
            m_problem->Wrap(m_edit->GetSize().x);
        // Layout runs before GetBestSize so the wrapped label's height counts. IncTo only grows
        // the dialog, so it never shrinks when the reason gets shorter.
        Layout();
        wxSize size = GetSize();
        size.IncTo(GetBestSize());
        SetSize(size);
        Layout();
    }
    if (!problem.empty())
        return false;
    // Changed only when the whole text is good.
    m_networks = networks;
    return true;
}

wxString COtherNetworksDlg::GetProblem() const {
    return m_problemText;
}

void COtherNetworksDlg::OnOk(wxCommandEvent&) {
    // Not skipping the event keeps the dialog open on a bad text; it closes with wxID_OK only
    // after TakeText succeeds.
    if (TakeText())
        EndWith(wxID_OK);
}
