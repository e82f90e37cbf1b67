#include "layout_check.h"

#include <algorithm>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

namespace px::guitest {

namespace {

// Rounding of the toolkit's sizes (scaled fonts, odd borders).
constexpr int kSlack = 1;
// What a push button needs around its text at the least, when its theme
// padding is squeezed.
const wxSize kButtonMargins(8, 2);

bool Shown(wxWindow* w) {
    if (!w->IsShown() || w->IsTopLevel())
        return false;
    const wxSize size = w->GetSize();
    return size.x > 0 && size.y > 0;
}

// Windows looked into: plain containers (panels, pages), boxes and
// notebooks; every other control is one piece, its inner windows its own.
bool IsContainer(wxWindow* w) {
    return !dynamic_cast<wxControl*>(w) || dynamic_cast<wxStaticBox*>(w) ||
           dynamic_cast<wxBookCtrlBase*>(w);
}

std::vector<wxWindow*> ShownChildren(wxWindow* w) {
    std::vector<wxWindow*> out;
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(w)) {
        if (wxWindow* page = book->GetCurrentPage(); page && Shown(page))
            out.push_back(page);
        return out;
    }
    for (wxWindow* child : w->GetChildren())
        if (Shown(child))
            out.push_back(child);
    return out;
}

// A picture filling its parent is the parent's backdrop (a notice drawn
// over a picture), not a control beside the others.
bool IsBackdrop(wxWindow* w) {
    return dynamic_cast<wxStaticBitmap*>(w) &&
           w->GetScreenRect().Contains(wxRect(w->GetParent()->ClientToScreen(wxPoint(0, 0)),
                                              w->GetParent()->GetClientSize()));
}

// The area a child must lie in: the parent's client area; the whole window
// for boxes and notebooks, whose inner margins the toolkit draws itself.
wxRect ChildArea(wxWindow* parent) {
    if (dynamic_cast<wxStaticBox*>(parent) || dynamic_cast<wxBookCtrlBase*>(parent))
        return parent->GetScreenRect();
    return wxRect(parent->ClientToScreen(wxPoint(0, 0)), parent->GetClientSize());
}

wxString RectText(const wxRect& r) {
    return wxString::Format("[%d,%d %dx%d]", r.x, r.y, r.width, r.height);
}

wxSize TextExtent(wxWindow* w, const wxString& text) {
    wxClientDC dc(w);
    dc.SetFont(w->GetFont());
    wxCoord width = 0, height = 0;
    dc.GetMultiLineTextExtent(text, &width, &height);
    return wxSize(width, height);
}

// The size a control needs for its text, or wxDefaultSize when it shows
// none that must be whole.
wxSize TextNeed(wxWindow* w) {
    const wxString text = wxControl::RemoveMnemonics(w->GetLabel());
    if (auto* label = dynamic_cast<wxStaticText*>(w)) {
        if (label->GetLabelText().empty())
            return wxDefaultSize;
        wxSize need = TextExtent(w, label->GetLabelText());
        if (label->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END))
            need.x = 0;  // shortened on purpose
        return need;
    }
    if (dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w)) {
        // The mark and its spacing belong to the control: the toolkit's own
        // measure of mark plus text.
        if (text.empty())
            return wxDefaultSize;
        return wxSize(std::max(w->GetBestSize().x, TextExtent(w, text).x), TextExtent(w, text).y);
    }
    if (dynamic_cast<wxButton*>(w) || dynamic_cast<wxToggleButton*>(w)) {
        if (text.empty())
            return wxDefaultSize;
        return TextExtent(w, text) + kButtonMargins;
    }
    if (dynamic_cast<wxStaticBox*>(w)) {
        if (text.empty())
            return wxDefaultSize;
        return wxSize(TextExtent(w, text).x + 2 * kButtonMargins.x, TextExtent(w, text).y);
    }
    return wxDefaultSize;
}

// Column headings a table or report list shows cut off: "NAME heading
// \"TEXT\" WIDTH < NEED" each.
std::vector<wxString> CutHeadings(wxWindow* w) {
    std::vector<std::pair<wxString, int>> columns;
    if (auto* list = dynamic_cast<wxListCtrl*>(w); list && list->InReportView()) {
        for (int i = 0; i < list->GetColumnCount(); ++i) {
            wxListItem item;
            item.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(i, item);
            columns.emplace_back(item.GetText(), list->GetColumnWidth(i));
        }
    } else if (auto* table = dynamic_cast<wxDataViewCtrl*>(w)) {
        for (unsigned i = 0; i < table->GetColumnCount(); ++i) {
            wxDataViewColumn* column = table->GetColumn(i);
            if (!column->IsHidden())
                columns.emplace_back(column->GetTitle(), column->GetWidth());
        }
    }
    std::vector<wxString> cut;
    for (const auto& [title, width] : columns) {
        const int need = TextExtent(w, title).x + kButtonMargins.x;
        if (!title.empty() && width + kSlack < need)
            cut.push_back(wxString::Format("heading \"%s\" %d wide, needs %d", title, width, need));
    }
    return cut;
}

bool IsRowButton(wxWindow* w) {
    if (!dynamic_cast<wxButton*>(w))
        return false;
    switch (w->GetId()) {
        case wxID_OK:
        case wxID_CANCEL:
        case wxID_APPLY:
        case wxID_CLOSE:
        case wxID_YES:
        case wxID_NO:
        case wxID_HELP:
        case wxID_FORWARD:
        case wxID_BACKWARD:
            return true;
        default:
            return false;
    }
}

struct Walker {
    std::vector<LayoutFault> faults;
    std::vector<wxWindow*> pieces;  // shown controls not looked into, and boxes

    void Add(const wxString& text) { faults.push_back({text}); }

    void Walk(wxWindow* parent) {
        const std::vector<wxWindow*> children = ShownChildren(parent);
        const wxRect area = ChildArea(parent);
        for (size_t i = 0; i < children.size(); ++i) {
            wxWindow* c = children[i];
            const wxRect r = c->GetScreenRect();
            if (!area.Contains(r))
                Add(Describe(c) + " reaches outside its parent " + Describe(parent) +
                    " (client area " + RectText(area) + ")");
            for (size_t j = i + 1; j < children.size(); ++j) {
                wxWindow* d = children[j];
                const wxRect s = d->GetScreenRect();
                if (!r.Intersects(s) || IsBackdrop(c) || IsBackdrop(d))
                    continue;
                if ((dynamic_cast<wxStaticBox*>(c) && r.Contains(s)) ||
                    (dynamic_cast<wxStaticBox*>(d) && s.Contains(r)))
                    continue;
                Add(Describe(c) + " overlaps " + Describe(d));
            }
            const wxSize need = TextNeed(c);
            if (need != wxDefaultSize && (r.width + kSlack < need.x || r.height + kSlack < need.y))
                Add(Describe(c) + wxString::Format(" is smaller than its text \"%s\" (needs %dx%d)",
                                                   wxControl::RemoveMnemonics(c->GetLabel()),
                                                   need.x, need.y));
            for (const wxString& heading : CutHeadings(c)) Add(Describe(c) + " " + heading);
            const bool container = IsContainer(c);
            if ((!container || dynamic_cast<wxStaticBox*>(c)) && !IsBackdrop(c))
                pieces.push_back(c);
            if (container)
                Walk(c);
        }
    }

    // Every piece but the buttons on the row's line lies above the row.
    void CheckButtonRow() {
        int rowTop = INT32_MAX, rowBottom = INT32_MIN;
        for (wxWindow* p : pieces)
            if (IsRowButton(p)) {
                rowTop = std::min(rowTop, p->GetScreenRect().GetTop());
                rowBottom = std::max(rowBottom, p->GetScreenRect().GetBottom());
            }
        if (rowTop == INT32_MAX)
            return;
        wxString row;
        for (wxWindow* p : pieces) {
            const wxRect r = p->GetScreenRect();
            const bool onRowLine = r.GetBottom() >= rowTop && r.GetTop() <= rowBottom;
            if (dynamic_cast<wxButton*>(p) && onRowLine)
                continue;
            if (r.GetBottom() >= rowTop)
                Add(Describe(p) +
                    wxString::Format(" is not above the button row (top %d)", rowTop));
        }
    }
};

}  // namespace

wxString Describe(wxWindow* window) {
    return window->GetName() + " (" + window->GetClassInfo()->GetClassName() + ") " +
           RectText(window->GetScreenRect());
}

std::vector<LayoutFault> FindLayoutFaults(wxWindow* top) {
    Walker walker;
    walker.Walk(top);
    if (dynamic_cast<wxDialog*>(top))
        walker.CheckButtonRow();
    const int display = wxDisplay::GetFromWindow(top);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetGeometry();
    const wxSize size = top->GetSize();
    if (size.x > screen.width || size.y > screen.height)
        walker.Add(Describe(top) + " is larger than the display " + RectText(screen));
    return walker.faults;
}

::testing::AssertionResult LaidOut(wxWindow* top, const std::string& where) {
    const std::vector<LayoutFault> faults = FindLayoutFaults(top);
    if (faults.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << where << ": " << faults.size() << " layout fault(s)\n";
    for (const LayoutFault& f : faults) failure << "  " << f.text.utf8_string() << "\n";
    return failure;
}

}  // namespace px::guitest
