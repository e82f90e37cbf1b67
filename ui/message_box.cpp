/*
 * Shows message boxes, using the generic dialog when the caption is the default one and mapping
 * its button ids to wxMessageBox's return flags.
 */
#include "ui/message_box.h"

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

int ShowMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
    if (caption != wxMessageBoxCaptionStr)
        return wxMessageBox(text, caption, style, parent);
    wxGenericMessageDialog box(parent, text, caption, style);
    switch (box.ShowModal()) {
        case wxID_YES:
            return wxYES;
        case wxID_NO:
            return wxNO;
        case wxID_CANCEL:
            return wxCANCEL;
        case wxID_HELP:
            return wxHELP;
        // Any other result, including wxID_OK, is reported as wxOK.
        default:
            return wxOK;
    }
}
