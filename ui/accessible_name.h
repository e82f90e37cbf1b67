// Names controls for screen readers where the toolkit does not: a text field,
// choice or list beside its label has no name on the accessibility bus
// unless the two are related.
#pragma once

#include <wx/string.h>

class wxDataViewCtrl;
class wxWindow;

// Gives `control` the accessible name `name` (mnemonic marks removed). Does
// nothing for a null control or an empty name.
void SetAccessibleName(wxWindow* control, const wxString& name);

// Names `control` after the text of its label `label` (a static text), the
// way a reader would announce the pair; the colon a label ends with is left out.
void NameByLabel(wxWindow* control, const wxWindow* label);

// The name the toolkit announces for `control` ("" when it has none or the
// toolkit cannot tell).
wxString GetAccessibleName(wxWindow* control);

// Typing into `table` jumps to the first row whose cell in model column
// `column` starts with the typed text (the toolkit's type-ahead, which a
// table without a search column does not offer).
void EnableTypeAhead(wxDataViewCtrl* table, unsigned column);
