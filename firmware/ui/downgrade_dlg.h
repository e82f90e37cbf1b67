// The confirmation asked before older firmware is installed.
#pragma once

#include "ui/dialog_base.h"

// Layout IDD_CONFIRM_DOWNGRADE: IDC_START is enabled exactly while
// IDC_CHECK_CONFIRM is ticked; IDC_START ends with wxID_OK, Cancel with
// wxID_CANCEL.
class CConfirmDowngradeDlg : public CPelnixDialog {
public:
    explicit CConfirmDowngradeDlg(wxWindow* parent);

private:
    void OnToggle(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
};
