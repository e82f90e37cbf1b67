#include "ui/char_filter.h"

#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/validate.h>

namespace {

// The toolkit's text validator refuses every key whose character is not in
// its list, Alt+letter included: a mnemonic typed in such a field never
// reached the dialog. This one filters only what would be typed.
class CCharFilter : public wxValidator {
public:
    explicit CCharFilter(const wxString& chars) : m_chars(chars) { Listen(); }
    CCharFilter(const CCharFilter& other) : wxValidator(other), m_chars(other.m_chars) {
        Listen();
    }
    wxObject* Clone() const override { return new CCharFilter(*this); }
    bool Validate(wxWindow*) override { return true; }
    bool TransferToWindow() override { return true; }
    bool TransferFromWindow() override { return true; }

private:
    void Listen() { Bind(wxEVT_CHAR, &CCharFilter::OnChar, this); }

    void OnChar(wxKeyEvent& event) {
        const int key = event.GetUnicodeKey();
        const bool command = (event.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL | wxMOD_META)) != 0;
        if (command || key == WXK_NONE || key < WXK_SPACE || key == WXK_DELETE ||
            m_chars.Find(wxUniChar(key)) != wxNOT_FOUND) {
            event.Skip();
            return;
        }
        if (!wxValidator::IsSilent())
            wxBell();
    }

    wxString m_chars;
};

}  // namespace

void AcceptOnlyChars(wxTextCtrl* field, const wxString& chars) {
    if (field)
        field->SetValidator(CCharFilter(chars));
}
