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

// Names every text field, choice, spin control and list below `top` that has
// a label: the static text just before it among its siblings (the order the
// layout creates them in, which is the tab order). Run once a layout is
// loaded; names given afterwards by hand win.
void NameControlsByLabels(wxWindow* top);

// Whether `control` is of a kind that a static label names (as opposed to a
// button or check box, which carries its own text).
bool TakesNameFromLabel(const wxWindow* control);

// Gives the picture in cell (`row`, `column`) of `table` (a cell showing a
// picture beside a text) the name `text`, so that a reader announces what the
// picture means. The toolkit forgets it when the row is removed.
void NameCellPicture(wxDataViewCtrl* table, unsigned row, unsigned column, const wxString& text);

// The name of that picture ("" when it has none).
wxString GetCellPictureName(wxDataViewCtrl* table, unsigned row, unsigned column);

// Gives cell (`row`, `column`) of `table` the name `text`: what a reader
// announces for a cell the table draws itself (a bar), whose text the toolkit
// cannot see. The toolkit forgets it when the row is removed.
void NameCell(wxDataViewCtrl* table, unsigned row, unsigned column, const wxString& text);

// The name of that cell ("" when it has none).
wxString GetCellName(wxDataViewCtrl* table, unsigned row, unsigned column);

// The name the toolkit announces for `control` ("" when it has none or the
// toolkit cannot tell).
wxString GetAccessibleName(wxWindow* control);

// Typing into `table` jumps to the first row whose cell in model column
// `column` starts with the typed text (the toolkit's type-ahead, which a
// table without a search column does not offer).
void EnableTypeAhead(wxDataViewCtrl* table, unsigned column);
