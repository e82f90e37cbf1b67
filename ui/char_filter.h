// Fields that accept only some characters (addresses, times) while the
// keyboard keeps working around them: Alt and Ctrl combinations pass on to
// the dialog, so a mnemonic (Alt+N for Next) or a shortcut reaches its
// control whichever field has the focus.
#pragma once

#include <wx/string.h>

class wxTextCtrl;

// Lets only the characters of `chars` (and editing keys) be typed into
// `field`; a refused character rings the bell. Does nothing for a null field.
void AcceptOnlyChars(wxTextCtrl* field, const wxString& chars);
