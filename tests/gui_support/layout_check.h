// Judges a window's layout from its geometry alone: the window tree below a
// top-level window is walked and every shown control is checked against its
// siblings, its parent and its own text.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>
#include <wx/window.h>

namespace px::guitest {

// One finding: what is wrong, naming the controls and their rectangles.
struct LayoutFault {
    wxString text;
};

// The faults of `top` as shown now:
// - two shown sibling controls overlap (a static box may hold its siblings whole);
// - a shown control reaches outside its parent's client area;
// - a shown control lies at or below the top of the dialog's button row (the
//   buttons with standard ids, and the buttons on their line);
// - a label, check box, radio button, button or box is narrower or lower
//   than its text (text extent plus the control's own margins), or a table's
//   column narrower than its heading;
// - the window is larger than the display.
// Composite controls (tables, lists, spin fields) count as one control; in a
// notebook only the page shown is looked into.
std::vector<LayoutFault> FindLayoutFaults(wxWindow* top);

// Success when FindLayoutFaults(top) is empty; the failure names `where`
// (dialog, page, language) and every fault.
::testing::AssertionResult LaidOut(wxWindow* top, const std::string& where);

// "NAME (Class) [x,y wxh]" in screen coordinates, for reports.
wxString Describe(wxWindow* window);

}  // namespace px::guitest
