/*
 * Helpers for resource dialogs: layout loading that falls back to an empty dialog, filling format
 * fields through px::FillTextFields on UTF-8 bytes, and turning engine handles and bytes into
 * toolkit objects.
 */
#include "ui/dialog_layout.h"

#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include "text/text_fields.h"
#include "ui/accessible_name.h"

void ShowMissingLayoutMessage() {
    ShowMessageBox(_("Missing wxXmlResource::Get()->Load() in OnInit()?"), _("Message"),
                   wxOK | wxCENTRE);
}

bool LoadDialogLayout(wxDialog* dialog, wxWindow* parent, const char* name) {
    if (wxXmlResource::Get()->LoadDialog(dialog, parent, name)) {
        NameControlsByLabels(dialog);
        return true;
    }
    ShowMissingLayoutMessage();
    // The caller goes on without controls; the window must exist all the same.
    dialog->Create(parent, wxID_ANY, wxEmptyString);
    return false;
}

wxString FillTextFields(const wxString& format, std::initializer_list<wxString> args) {
    std::vector<std::string> values;
    // The format and every argument are converted to UTF-8, so the px filler works on plain bytes,
    // and its result is decoded back.
    for (const wxString& a : args) values.push_back(a.utf8_string());
    return wxString::FromUTF8(px::FillTextFields(format.utf8_string(), values));
}

wxWindow* WindowOrTop(void* window) {
    if (window)
        return static_cast<wxWindow*>(window);
    // Without an application object there is no top window to fall back on, so null is yielded.
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

wxString FromEngineText(const std::string& text) {
    wxString s = wxString::FromUTF8(text.c_str(), text.size());
    // FromUTF8 yields an empty string for invalid UTF-8. Non-empty input that decoded to nothing
    // is therefore read as Latin-1: a lone byte 0xE9 becomes "é".
    if (s.empty() && !text.empty())
        s = wxString(text.c_str(), wxConvISO8859_1, text.size());
    return s;
}

std::string ToEngineText(const wxString& text) {
    return text.utf8_string();
}
