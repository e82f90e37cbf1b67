#include "ui/accessible_name.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/listctrl.h>
#include <wx/listbox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/dataview.h>
#include <wx/stattext.h>
#include <wx/window.h>

#if defined(__WXGTK__)
#include <dlfcn.h>
#endif

namespace {

#if defined(__WXGTK__)
// The toolkit library is already loaded by wxGTK; its functions are looked
// up at run time so that the build needs no GTK headers. A desktop without
// them simply gets no names.
template <typename Fn>
Fn Toolkit(const char* symbol) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, symbol));
}

// The widget that takes the focus: a table's rows live in the tree view
// inside its scrolled window.
void* FocusWidget(wxWindow* control) {
    void* widget = nullptr;
    if (auto* table = dynamic_cast<wxDataViewCtrl*>(control))
        widget = table->GtkGetTreeView();
    else
        widget = control->GetConnectWidget();
    return widget ? widget : control->GetHandle();
}

// The toolkit's accessible object of the widget that takes the focus.
void* AccessibleOf(wxWindow* control) {
    static auto getAccessible = Toolkit<void* (*)(void*)>("gtk_widget_get_accessible");
    if (!control || !getAccessible)
        return nullptr;
    void* widget = FocusWidget(control);
    return widget ? getAccessible(widget) : nullptr;
}

// The accessible of cell (`row`, `column`) of `table` (a new reference), or
// null.
void* CellAt(wxDataViewCtrl* table, unsigned row, unsigned column) {
    static auto refAt = Toolkit<void* (*)(void*, int, int)>("atk_table_ref_at");
    static auto isTable = Toolkit<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    static auto tableType = Toolkit<unsigned long (*)()>("atk_table_get_type");
    void* accessible = AccessibleOf(table);
    if (!accessible || !refAt || !isTable || !tableType || !isTable(accessible, tableType()))
        return nullptr;
    return refAt(accessible, static_cast<int>(row), static_cast<int>(column));
}

// The accessible of the picture part of a table cell (a new reference), or
// null. The cell is made of parts (picture, text); the picture comes first.
void* CellPicture(wxDataViewCtrl* table, unsigned row, unsigned column) {
    static auto count = Toolkit<int (*)(void*)>("atk_object_get_n_accessible_children");
    static auto refChild = Toolkit<void* (*)(void*, int)>("atk_object_ref_accessible_child");
    static auto unref = Toolkit<void (*)(void*)>("g_object_unref");
    if (!count || !refChild || !unref)
        return nullptr;
    void* cell = CellAt(table, row, column);
    if (!cell)
        return nullptr;
    void* picture = count(cell) > 1 ? refChild(cell, 0) : nullptr;
    unref(cell);
    return picture;
}

// Sets the name of `accessible` (a reference it takes over) to `text`.
void SetNameOf(void* accessible, const wxString& text) {
    static auto setName = Toolkit<void (*)(void*, const char*)>("atk_object_set_name");
    static auto unref = Toolkit<void (*)(void*)>("g_object_unref");
    if (!accessible || !unref)
        return;
    if (setName)
        setName(accessible, text.utf8_str());
    unref(accessible);
}

// The name of `accessible` (a reference it takes over); "" for none.
wxString NameOf(void* accessible) {
    static auto getName = Toolkit<const char* (*)(void*)>("atk_object_get_name");
    static auto unref = Toolkit<void (*)(void*)>("g_object_unref");
    wxString name;
    if (!accessible || !unref)
        return name;
    if (const char* text = getName ? getName(accessible) : nullptr)
        name = wxString::FromUTF8(text);
    unref(accessible);
    return name;
}
#endif

}  // namespace

void SetAccessibleName(wxWindow* control, const wxString& name) {
    wxString plain = wxControl::RemoveMnemonics(name);
    plain.Trim(true).Trim(false);
    if (!control || plain.empty())
        return;
#if defined(__WXGTK__)
    static auto setName = Toolkit<void (*)(void*, const char*)>("atk_object_set_name");
    static auto getAccessible = Toolkit<void* (*)(void*)>("gtk_widget_get_accessible");
    if (!setName || !getAccessible)
        return;
    if (void* accessible = AccessibleOf(control))
        setName(accessible, plain.utf8_str());
    // A control inside a scrolled window (a table, a multi-line field) is
    // reached through that window, which takes the focus too: same name.
    void* outer = control->GetHandle();
    if (void* accessible = outer ? getAccessible(outer) : nullptr;
        accessible && accessible != AccessibleOf(control))
        setName(accessible, plain.utf8_str());
#endif
}

void NameByLabel(wxWindow* control, const wxWindow* label) {
    if (!label || !control)
        return;
#if defined(__WXGTK__)
    // Relates the pair as the toolkit does for its own labels: readers see
    // "labelled by", and the label's mnemonic (Alt+letter) focuses the control.
    static auto relate = Toolkit<void (*)(void*, void*)>("gtk_label_set_mnemonic_widget");
    if (dynamic_cast<const wxStaticText*>(label) && relate) {
        void* focus = FocusWidget(control);
        if (focus && label->GetHandle())
            relate(label->GetHandle(), focus);
    }
#endif
    wxString text = label->GetLabel();
    text.Trim(true);
    if (text.EndsWith(":"))
        text.RemoveLast();
    SetAccessibleName(control, text);
}

bool TakesNameFromLabel(const wxWindow* control) {
    return dynamic_cast<const wxTextCtrl*>(control) || dynamic_cast<const wxChoice*>(control) ||
           dynamic_cast<const wxComboBox*>(control) || dynamic_cast<const wxSpinCtrl*>(control) ||
           dynamic_cast<const wxListBox*>(control) ||
           dynamic_cast<const wxDataViewCtrl*>(control) ||
           dynamic_cast<const wxListCtrl*>(control);
}

void NameControlsByLabels(wxWindow* top) {
    if (!top)
        return;
    // A label names the next such control among its siblings, unless another
    // control (a button, a check box) comes between them.
    const wxStaticText* label = nullptr;
    for (wxWindow* child : top->GetChildren()) {
        if (child->IsTopLevel())
            continue;
        if (auto* text = dynamic_cast<const wxStaticText*>(child)) {
            const wxString shown = wxControl::RemoveMnemonics(text->GetLabel()).Trim().Trim(false);
            label = shown.empty() ? label : text;
        } else if (TakesNameFromLabel(child)) {
            if (label)
                NameByLabel(child, label);
            label = nullptr;
        } else if (dynamic_cast<wxControl*>(child)) {
            label = nullptr;
        } else {
            NameControlsByLabels(child);  // a panel of its own
            label = nullptr;
        }
    }
}

void NameCellPicture(wxDataViewCtrl* table, unsigned row, unsigned column, const wxString& text) {
#if defined(__WXGTK__)
    SetNameOf(CellPicture(table, row, column), text);
#else
    (void)table, (void)row, (void)column, (void)text;
#endif
}

wxString GetCellPictureName(wxDataViewCtrl* table, unsigned row, unsigned column) {
#if defined(__WXGTK__)
    return NameOf(CellPicture(table, row, column));
#else
    (void)table, (void)row, (void)column;
    return wxString();
#endif
}

void NameCell(wxDataViewCtrl* table, unsigned row, unsigned column, const wxString& text) {
#if defined(__WXGTK__)
    SetNameOf(CellAt(table, row, column), text);
#else
    (void)table, (void)row, (void)column, (void)text;
#endif
}

wxString GetCellName(wxDataViewCtrl* table, unsigned row, unsigned column) {
#if defined(__WXGTK__)
    return NameOf(CellAt(table, row, column));
#else
    (void)table, (void)row, (void)column;
    return wxString();
#endif
}

wxString GetAccessibleName(wxWindow* control) {
#if defined(__WXGTK__)
    static auto getName = Toolkit<const char* (*)(void*)>("atk_object_get_name");
    void* accessible = AccessibleOf(control);
    if (accessible && getName) {
        if (const char* name = getName(accessible))
            return wxString::FromUTF8(name);
    }
#else
    (void)control;
#endif
    return wxString();
}

void EnableTypeAhead(wxDataViewCtrl* table, unsigned column) {
#if defined(__WXGTK__)
    static auto setColumn = Toolkit<void (*)(void*, int)>("gtk_tree_view_set_search_column");
    static auto enable = Toolkit<void (*)(void*, int)>("gtk_tree_view_set_enable_search");
    void* view = table ? table->GtkGetTreeView() : nullptr;
    if (!view || !setColumn || !enable)
        return;
    enable(view, 1);
    setColumn(view, static_cast<int>(column));
#else
    (void)table;
    (void)column;
#endif
}
