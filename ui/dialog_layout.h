// Chores shared by the resource-based dialogs: loading a layout (with the
// program's common message when it is missing), filling the text fields of
// layout format texts, and turning the engine's window and text handles into
// toolkit ones.
#pragma once

#include <initializer_list>
#include <string>

#include <wx/string.h>

#include "ui/message_box.h"

class wxDialog;
class wxWindow;

// Shows "Missing wxXmlResource::Get()->Load() in OnInit()?" titled "Message".
void ShowMissingLayoutMessage();

// Creates `dialog` from the layout `name` with `parent`. When the layout is
// missing, shows the message above and creates the dialog empty, so that it
// can still be shown and destroyed; yields false then.
bool LoadDialogLayout(wxDialog* dialog, wxWindow* parent, const char* name);

// Fills the "%s" and "%d" fields of a layout's format text in order ("%%"
// gives "%"); nothing is taken as a printf conversion.
wxString FillTextFields(const wxString& format, std::initializer_list<wxString> args);

// The window behind an engine window handle, or the application's top window
// when the handle is null.
wxWindow* WindowOrTop(void* window);

// Texts between the engine (bytes, UTF-8 where valid, else Latin-1) and the toolkit.
wxString FromEngineText(const std::string& text);
std::string ToEngineText(const wxString& text);
