// The keyboard around fields that accept only some characters, and the
// dialogs without a suite of their own checked for names and mnemonics.
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/other_networks_dlg.h"
#include "config/bonding_dlg.h"
#include "dialog_fixture.h"
#include "ui/accessible_name.h"
#include "ui/char_filter.h"

using namespace px::guitest;

// Typing into an address field keeps only its characters, while Alt+letter
// from it still reaches the dialog's mnemonics: a button's and a label's.
TEST_F(DialogTest, FilteredFieldPassesMnemonicsOn) {
    wxDialog dialog(m_frame, wxID_ANY, "Keys");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(&dialog, wxID_ANY, "&Address:");
    auto* field = new wxTextCtrl(&dialog, wxID_ANY);
    auto* maskLabel = new wxStaticText(&dialog, wxID_ANY, "Subnet &mask:");
    auto* mask = new wxTextCtrl(&dialog, wxID_ANY);
    auto* go = new wxButton(&dialog, wxID_ANY, "&Go");
    for (wxWindow* w : std::vector<wxWindow*>{label, field, maskLabel, mask, go})
        sizer->Add(w, 0, wxALL | wxEXPAND, 4);
    dialog.SetSizerAndFit(sizer);
    AcceptOnlyChars(field, "0123456789.");
    NameControlsByLabels(&dialog);
    int pressed = 0;
    go->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++pressed; });
    wxString typed;
    bool maskFocused = false;
    OnNextModal([&](wxDialog* shown) {
        EXPECT_EQ(GetAccessibleName(field), "Address");
        EXPECT_EQ(GetAccessibleName(mask), "Subnet mask");
        FocusForTyping(field);
        TypeText("10.a4");
        PumpUntil([&] { return field->GetValue() == "10.4"; }, 3000);
        typed = field->GetValue();
        PressKey('G', wxMOD_ALT);
        PumpUntil([&] { return pressed > 0; }, 3000);
        FocusForTyping(field);
        PressKey('M', wxMOD_ALT);
        maskFocused = PumpUntil([&] { return wxWindow::FindFocus() == mask; }, 3000);
        EndModalDialog(shown, wxID_CANCEL);
    });
    dialog.ShowModal();
    EXPECT_EQ(typed, "10.4");
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(maskFocused);
}

// Dialogs not shown by another suite: every control named, mnemonics unique,
// Tab in reading order.
TEST_F(DialogTest, SmallDialogsServeKeyboardAndReader) {
    std::vector<int> pairs = {0, 0};
    std::vector<int> modes = {10, 10};
    CNetworkInterfaceBondingSetupDlg bonding(4, &pairs, &modes);
    COtherNetworksDlg networks(m_frame, {});
    for (wxDialog* dialog : std::vector<wxDialog*>{&bonding, &networks}) {
        SCOPED_TRACE(dialog->GetTitle().utf8_string());
        OnNextModal([&](wxDialog* shown) {
            EXPECT_TRUE(KeyboardReady(shown));
            EndModalDialog(shown, wxID_CANCEL);
        });
        dialog->ShowModal();
    }
}
