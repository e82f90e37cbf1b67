// The program's message boxes.
#pragma once

#include <wx/string.h>

class wxWindow;

// wxMessageBox that keeps its caption: GTK's native box is left untitled when
// the caption is the toolkit's default one ("Message"), so that case uses the
// generic box. Same styles and return values as wxMessageBox.
int ShowMessageBox(const wxString& text, const wxString& caption, long style,
                   wxWindow* parent = nullptr);
