// The base of every dialog built from a layout resource: loading by resource
// name (with the program's missing-layout message), ending with a code
// whether shown modally or not, centring, the control given the focus when
// the dialog opens, and the "title [server name]" title.
//
// A dialog derives from CPelnixDialog, calls LoadLayout() first in its
// constructor and looks its controls up with Control<T>():
//
//     CMyDlg::CMyDlg(wxWindow* parent, PelnixServices& services)
//         : m_services(services) {
//         if (!LoadLayout(parent, "IDD_MY_DIALOG"))
//             return;                      // missing layout: the dialog stays empty
//         m_name = Control<wxTextCtrl>("IDC_EDIT_NAME");
//         SetInitialFocus(m_name);
//         CentreOnParent();
//     }
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/xrc/xmlres.h>

class CPelnixDialog : public wxDialog {
public:
    // Ends the dialog with `code`: EndModal() when it runs modally, otherwise
    // the return code is set and the dialog hidden (ShowModal() and Show()
    // callers both read GetReturnCode()).
    void EndWith(int code);

    // The window given the keyboard focus each time the dialog is
    // initialised, after the derived dialog's own wxEVT_INIT_DIALOG handlers
    // (which must call event.Skip()). Null: the toolkit decides.
    void SetInitialFocus(wxWindow* window) { m_initialFocus = window; }
    wxWindow* GetInitialFocus() const { return m_initialFocus; }

    // The title as the layout gave it (before any server name was added).
    const wxString& GetLayoutTitle() const { return m_layoutTitle; }
    // Sets "<layout title> [<server>]", or the layout title alone for an
    // empty server name. Calling it again does not repeat the name.
    void SetTitleWithServer(const wxString& serverName);
    // The "title [server]" text itself.
    static wxString TitleWithServer(const wxString& title, const wxString& serverName);

protected:
    CPelnixDialog();

    // Creates the dialog from the layout `name` with `parent` (null: no
    // parent). When the layout is missing, shows "Missing
    // wxXmlResource::Get()->Load() in OnInit()?" and creates the dialog empty
    // so it can still be shown and destroyed; yields false then.
    bool LoadLayout(wxWindow* parent, const char* name);

    // The control `name` of the layout as a T, or null when the layout has
    // no such control or it is of another class.
    template <typename T>
    T* Control(const char* name) const {
        return dynamic_cast<T*>(FindWindow(XRCID(name)));
    }

private:
    void OnInitDialogBase(wxInitDialogEvent& event);

    wxString m_layoutTitle;
    wxWindow* m_initialFocus = nullptr;
};
