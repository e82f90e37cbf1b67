/*
 * Ticking the confirm box enables Start, and Start ends the dialog with wxID_OK. If the layout
 * fails to load, nothing is bound.
 */
#include "firmware/ui/downgrade_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/xrc/xmlres.h>


CConfirmDowngradeDlg::CConfirmDowngradeDlg(wxWindow* parent) {
    if (!LoadLayout(parent, "IDD_CONFIRM_DOWNGRADE"))
        return;
    // The layout decides whether IDC_START starts enabled.
    Bind(wxEVT_CHECKBOX, &CConfirmDowngradeDlg::OnToggle, this, XRCID("IDC_CHECK_CONFIRM"));
    Bind(wxEVT_BUTTON, &CConfirmDowngradeDlg::OnStart, this, XRCID("IDC_START"));
    CentreOnParent();
}

void CConfirmDowngradeDlg::OnToggle(wxCommandEvent& event) {
    if (wxWindow* start = FindWindow(XRCID("IDC_START")))
        start->Enable(event.IsChecked());
}

void CConfirmDowngradeDlg::OnStart(wxCommandEvent&) {
    EndWith(wxID_OK);
}
