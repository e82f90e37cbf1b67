/*
 * Runs the wake-on-LAN dialog: it lists the unseen, non-excluded devices of its own store through
 * a WolDeviceList, keeps the MAC field under MacFieldModel's typing rules, sends magic packets for
 * the field's MACs and then follows the woken servers with a WakeWatch polled by a 500 ms timer.
 * Row i of the list control is row i of m_rows, so every removal deletes from both at the same
 * index. Removals are first sent to the parent as events, then applied to the dialog's own store.
 * Text set by code goes through SetMacText so the field model knows what the user starts editing
 * from.
 */
#include "wol/ui/wol_dlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/xrc/xmlres.h>

#include "ui/accessible_name.h"
#include "ui/dialog_layout.h"
#include "ui/message_box.h"
#include "protocol/engine.h"
#include "protocol/product.h"
#include "wol/wol_store.h"

wxDEFINE_EVENT(PX_EVT_WOL_DEVICE_REMOVED, CWolDeviceRemovedEvent);
wxDEFINE_EVENT(PX_EVT_WOL_ALL_REMOVED, wxCommandEvent);

namespace {

// Only polls the watch; WakeWatch resends discovery at its own interval (3000 ms by default), so
// roughly every sixth tick.
constexpr int kWatchTickMs = 500;

std::string ToStd(const wxString& s) {
    return ToEngineText(s);
}

// Case-insensitive, so "aa-bb-cc-dd-ee-ff" matches "AA-BB-CC-DD-EE-FF"; used to find which listed
// device a sent MAC belongs to.
bool SameMac(const std::string& a, const std::string& b) {
    return wxString::FromUTF8(a).IsSameAs(wxString::FromUTF8(b), false);
}

// Empty input gives an empty string; {"a", "b"} gives "a, b".
wxString JoinNames(const std::vector<wxString>& names) {
    wxString out;
    for (const auto& n : names) {
        if (!out.empty())
            out += ", ";
        out += n;
    }
    return out;
}

}  // namespace

CWOLDlg::CWOLDlg(wxWindow* parent, const std::string& storePath, px::Vide_VID_Dll* engine)
    : m_store(std::make_unique<px::CWOLDeviceInfoArray>(storePath)), m_engine(engine),
      m_timer(this) {
    // When the layout cannot be loaded the dialog gets no controls and no handlers; the control
    // pointers keep their null defaults, which is why the code below checks them.
    if (!LoadLayout(parent, "IDD_WOL"))
        return;
    SetTitle(px::kProductTitle);
    m_wake = Control<wxButton>("IDC_WAKEUP");
    m_removeSelected = Control<wxButton>("IDC_REMOVE_SELECTED");
    m_removeAll = Control<wxButton>("IDC_REMOVE_ALL");
    m_stop = Control<wxButton>("IDC_STOP_WAITING");
    m_macField = Control<wxTextCtrl>("IDC_EDIT_MAC");
    m_listCtrl = Control<wxDataViewListCtrl>("IDC_LIST_SERVER");
    m_status = Control<wxStaticText>("IDC_STATIC_WAKE_STATUS");
    SetMinSize(wxSize(320, 209));
    if (GetSizer())
        GetSizer()->SetSizeHints(this);

    Bind(wxEVT_INIT_DIALOG, &CWOLDlg::OnInitDialog, this);
    // The watch is stopped before the dialog ends so its timer no longer fires.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StopWaiting(); EndWith(wxID_CANCEL); },
         XRCID("IDC_CLOSE"));
    // Skip lets the default close handling go on after the watch is stopped.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) { StopWaiting(); e.Skip(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Wake(); }, XRCID("IDC_WAKEUP"));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); },
         XRCID("IDC_REMOVE_SELECTED"));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveAll(); }, XRCID("IDC_REMOVE_ALL"));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StopWaiting(); }, XRCID("IDC_STOP_WAITING"));
    // The timer was constructed with this dialog as owner, so its events arrive here under its id.
    Bind(wxEVT_TIMER, &CWOLDlg::OnWatchTimer, this, m_timer.GetId());
    if (m_listCtrl) {
        m_listCtrl->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &CWOLDlg::OnSelectionChange, this);
        m_listCtrl->Bind(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, &CWOLDlg::OnColumnClick, this);
        // A double click on an item (or Enter) wakes it.
        m_listCtrl->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) { Wake(); });
        NameByLabel(m_listCtrl, FindWindow(XRCID("IDC_STATIC_WOL_HINT")));
    }
    if (m_macField) {
        NameByLabel(m_macField, FindWindow(XRCID("IDC_STATIC_MAC")));
        m_macField->Bind(wxEVT_TEXT, &CWOLDlg::OnMacText, this);
        m_macField->Bind(wxEVT_SET_FOCUS, &CWOLDlg::OnMacFocus, this);
    }
}

// Stops the timer so no tick reaches a dialog being destroyed.
CWOLDlg::~CWOLDlg() {
    m_timer.Stop();
}

// ShowWakeOnLanDialog calls this before ShowModal, so the merged devices are already in the store
// when FillList runs at dialog init.
void CWOLDlg::MergeStore(const px::CWOLDeviceInfoArray& other) {
    for (int i = 0; i < other.GetCount(); ++i) {
        const px::CWOLDeviceInfo* d = other.GetAt(i);
        m_store->AddOrUpdate(d->GetName(), d->GetAddress(), d->GetVersion(),
                             d->GetInternalModel(), d->GetModel(), d->GetMacs(), d->IsSeen(),
                             false);
    }
}

void CWOLDlg::OnInitDialog(wxInitDialogEvent& event) {
    event.Skip();
    FillList();
}

// Rebuilds the columns with widths scaled to the list's current width, refills the rows from the
// store and restores the last MAC text saved in the store file; Wake is enabled only when that
// text is non-empty, Remove Selected only once a row is selected.
void CWOLDlg::FillList() {
    if (!m_listCtrl)
        return;
    m_listCtrl->DeleteAllItems();
    m_listCtrl->ClearColumns();
    const std::vector<int> widths =
        px::WolDeviceList::ColumnWidths(m_listCtrl->GetClientSize().GetWidth());
    // Sortable makes the headers clickable; the dialog sorts by its own rules
    // (OnColumnClick), the table never sorts by itself.
    const wxString heads[3] = {_("Name"), _("Server Type"), _("MAC Address")};
    for (int column = 0; column < 3; ++column)
        m_listCtrl->AppendTextColumn(heads[column], wxDATAVIEW_CELL_INERT, widths[column],
                                     wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_SORTABLE);
    m_rows.Fill(*m_store);
    // An empty key selects no row.
    ShowRows(std::string());
    EnableButton(m_removeSelected, false);
    EnableButton(m_removeAll, !m_rows.Rows().empty());
    const wxString last = wxString::FromUTF8(px::ReadLastMac(m_store->GetPath()));
    SetMacText(last);
    EnableButton(m_wake, !last.empty());
}

// Rebuilds the items in m_rows order; the row whose first MAC equals keepSelected exactly (case
// matters) is selected again, so a sort keeps the user's selection.
void CWOLDlg::ShowRows(const std::string& keepSelected) {
    m_listCtrl->DeleteAllItems();
    const auto& rows = m_rows.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        wxVector<wxVariant> cells;
        cells.push_back(wxVariant(FromEngineText(rows[i].name)));
        cells.push_back(wxVariant(FromEngineText(rows[i].model)));
        cells.push_back(wxVariant(FromEngineText(px::JoinMacs(rows[i].macs))));
        m_listCtrl->AppendItem(cells);
        if (!keepSelected.empty() && !rows[i].macs.empty() && rows[i].macs[0] == keepSelected)
            m_listCtrl->SelectRow(static_cast<unsigned>(i));
    }
}

int CWOLDlg::SelectedIndex() const {
    if (!m_listCtrl)
        return -1;
    // A negative row (nothing selected) and any row beyond m_rows both map to -1.
    const int item = m_listCtrl->GetSelectedRow();
    return item >= 0 && static_cast<size_t>(item) < m_rows.Rows().size() ? static_cast<int>(item)
                                                                          : -1;
}

void CWOLDlg::SetMacText(const wxString& text) {
    // ChangeValue sends no text event: the editing rules see only the user's changes.
    if (m_macField)
        m_macField->ChangeValue(text);
    // The model's previous text must match the field, or the next keystroke would be compared with
    // stale text.
    m_field.SetProgrammatic(ToStd(text));
}

void CWOLDlg::EnableButton(wxButton* button, bool enable) {
    if (button)
        button->Enable(enable);
}

std::vector<std::string> CWOLDlg::StoredMacs() const {
    std::vector<std::string> macs;
    // First MAC of every device in the store, seen and excluded ones included; they serve as
    // completions for the MAC field.
    for (int i = 0; i < m_store->GetCount(); ++i) macs.push_back(m_store->GetAt(i)->GetFirstMac());
    return macs;
}

void CWOLDlg::SelectRow(int row) {
    if (!m_listCtrl || row < 0 || row >= m_listCtrl->GetItemCount())
        return;
    m_listCtrl->SelectRow(static_cast<unsigned>(row));
    // Field and buttons are updated here directly, the same way OnSelectionChange does.
    ShowSelection();
}

void CWOLDlg::OnSelectionChange(wxDataViewEvent& event) {
    event.Skip();
    ShowSelection();
}

void CWOLDlg::ShowSelection() {
    int index = SelectedIndex();
    if (index < 0) {
        const wxString current = m_macField ? m_macField->GetValue() : wxString();
        // With no row selected, a text of more than 16 characters (at least one whole 17-character
        // MAC such as "AA-BB-CC-DD-EE-FF") is kept with Wake enabled; a partial text such as
        // "AA-BB" is cleared.
        const bool keep = current.length() > 16;
        SetMacText(keep ? current : wxString());
        EnableButton(m_wake, keep);
        EnableButton(m_removeSelected, false);
        return;
    }
    const px::WolRow& row = m_rows.Rows()[static_cast<size_t>(index)];
    // All MACs of the device go into the field, joined by ", ", so Wake sends to each of them.
    SetMacText(FromEngineText(px::JoinMacs(row.macs)));
    EnableButton(m_wake, !row.macs.empty());
    EnableButton(m_removeSelected, true);
}

void CWOLDlg::OnColumnClick(wxDataViewEvent& event) {
    // Handled here: the table would otherwise sort by its own comparison.
    int index = SelectedIndex();
    // The first MAC of the selected row identifies it across the sort; no selection or a MAC-less
    // row gives an empty key and no selection afterwards.
    std::string selected;
    if (index >= 0 && !m_rows.Rows()[static_cast<size_t>(index)].macs.empty())
        selected = m_rows.Rows()[static_cast<size_t>(index)].macs[0];
    m_rows.SortBy(event.GetColumn());
    ShowRows(selected);
}

void CWOLDlg::OnMacText(wxCommandEvent& event) {
    event.Skip();
    // Runs on user edits only, since code writes through ChangeValue; writing the corrected text
    // back the same way does not re-enter this handler.
    const std::string content = ToStd(m_macField->GetValue());
    px::MacFieldModel::Result r = m_field.OnUserChange(content, StoredMacs());
    if (r.changed)
        m_macField->ChangeValue(wxString::FromUTF8(r.text));
    // After a completion, selFrom..selTo covers the completed tail, so the next typed character
    // replaces it; otherwise the cursor goes to the end.
    if (r.moveCursor)
        m_macField->SetSelection(r.selFrom, r.selTo);
    EnableButton(m_wake, r.wakeEnabled);
}

void CWOLDlg::OnMacFocus(wxFocusEvent& event) {
    event.Skip();
    // Deferred until the focus event has been handled, so the whole text ends up selected when the
    // field is entered.
    CallAfter([this] {
        if (m_macField)
            m_macField->SelectAll();
    });
}

void CWOLDlg::Wake() {
    if (!m_macField)
        return;
    const std::string text = ToStd(m_macField->GetValue());
    // The text is saved as the last MAC before sending, even when it yields no MAC at all.
    px::WriteLastMac(m_store->GetPath(), text);
    // Each MAC is sent on its own; after the first failure every later MAC counts as failed too.
    const px::WakeOutcome outcome = px::SendWakePackets(px::SplitMacTexts(text));
    // An empty or blank field sends nothing and shows no message.
    if (outcome.macs.empty())
        return;
    const std::vector<std::string> sent = outcome.Sent();
    wxString message;
    if (!sent.empty())
        message = _("Wake up command sent successfully. Please click 'Close' to return or select "
                    "another server to wake up.");
    if (!outcome.AllSent()) {
        if (!message.empty())
            message += "\n\n";
        message += wxString::Format(_("The wake up command could not be sent to %s."),
                                    FromEngineText(px::JoinMacs(outcome.Failed())));
    }
    // Following starts before the message box, which blocks here until dismissed; only the MACs
    // that went out are followed.
    StartWatch(sent);
    ShowMessageBox(message, outcome.AllSent() ? _("Message") : _("Error"),
                   wxOK | (outcome.AllSent() ? wxICON_INFORMATION : wxICON_ERROR), this);
}

void CWOLDlg::RemoveSelected() {
    int index = SelectedIndex();
    if (index < 0)
        return;
    // Copied, because the row is erased below.
    const std::vector<std::string> macs = m_rows.Rows()[static_cast<size_t>(index)].macs;
    if (GetParent()) {
        // ProcessEvent runs the parent's handler synchronously, so the parent's store is updated
        // before the dialog's own.
        CWolDeviceRemovedEvent removed(PX_EVT_WOL_DEVICE_REMOVED, macs);
        GetParent()->GetEventHandler()->ProcessEvent(removed);
    }
    m_store->RemoveDevice(macs, false);
    m_rows.RemoveAt(static_cast<size_t>(index));
    m_listCtrl->DeleteItem(static_cast<unsigned>(index));
    SetMacText(wxString());
    const int left = m_listCtrl->GetItemCount();
    if (left > 0) {
        // Selects the row now at the removed index, or the last row: removing index 2 of 3 rows
        // selects index 1.
        const int next = std::min(index, left - 1);
        m_listCtrl->SelectRow(static_cast<unsigned>(next));
        m_listCtrl->SetCurrentItem(m_listCtrl->RowToItem(next));
        const wxString text =
            FromEngineText(px::JoinMacs(m_rows.Rows()[static_cast<size_t>(next)].macs));
        SetMacText(text);
        EnableButton(m_wake, !text.empty());
    } else {
        EnableButton(m_removeSelected, false);
        EnableButton(m_removeAll, false);
        EnableButton(m_wake, false);
    }
}

void CWOLDlg::RemoveAll() {
    if (GetParent()) {
        // The parent is told first, as in RemoveSelected.
        wxCommandEvent all(PX_EVT_WOL_ALL_REMOVED);
        GetParent()->GetEventHandler()->ProcessEvent(all);
    }
    m_store->RemoveAllUnseen(false);
    m_rows.Clear();
    if (m_listCtrl)
        m_listCtrl->DeleteAllItems();
    SetMacText(wxString());
    EnableButton(m_removeSelected, false);
    EnableButton(m_removeAll, false);
    EnableButton(m_wake, false);
}

// ---- following the woken servers -------------------------------------------------

void CWOLDlg::StartWatch(const std::vector<std::string>& sent) {
    // Any earlier watch is stopped first; without an engine or with nothing sent, no new watch
    // starts.
    StopWaiting();
    if (!m_engine || sent.empty())
        return;
    // One target per listed device (any of its MACs answering counts), and
    // one per MAC typed by hand.
    std::vector<std::vector<std::string>> targets;
    m_targetNames.clear();
    std::vector<const px::WolRow*> used;
    // A sent MAC belongs to the last row holding it; a device already used is skipped, so sending
    // MACs A and B of one device yields one target with all its MACs, named after the device. A
    // MAC of no row becomes a target of its own, named by its text.
    for (const auto& mac : sent) {
        const px::WolRow* owner = nullptr;
        for (const auto& row : m_rows.Rows())
            for (const auto& m : row.macs)
                if (SameMac(m, mac))
                    owner = &row;
        if (owner && std::find(used.begin(), used.end(), owner) != used.end())
            continue;
        if (owner) {
            used.push_back(owner);
            targets.push_back(owner->macs);
            m_targetNames.push_back(FromEngineText(owner->name));
        } else {
            targets.push_back({mac});
            m_targetNames.push_back(FromEngineText(mac));
        }
    }
    // The watch keeps a raw pointer to the probe, so m_probe must stay alive as long as m_watch is
    // ticked.
    m_probe = std::make_unique<px::EngineDiscoveryProbe>(m_engine);
    m_watch = std::make_unique<px::WakeWatch>(m_probe.get(), std::move(targets),
                                              wxGetLocalTimeMillis().GetValue());
    SetStatus(wxString::Format(_("Waiting for %s to answer..."), JoinNames(m_targetNames)), true);
    // This first Tick sends discovery at once instead of after the first 500 ms.
    m_watch->Tick(wxGetLocalTimeMillis().GetValue());
    m_timer.Start(kWatchTickMs);
}

void CWOLDlg::StopWaiting() {
    m_timer.Stop();
    // Status and Stop button are cleared only when a running watch is stopped; a finished watch
    // keeps its last status.
    if (m_watch && m_watch->Running()) {
        m_watch->Stop();
        SetStatus(wxString(), false);
    }
}

void CWOLDlg::OnWatchTimer(wxTimerEvent&) {
    if (!m_watch)
        return;
    // Tick yields only the targets that became awake in this tick, so each is announced once.
    for (size_t index : m_watch->Tick(wxGetLocalTimeMillis().GetValue())) {
        const std::vector<std::string>& macs = m_watch->Target(index);
        // The Stop button stays shown while other targets are still awaited.
        SetStatus(wxString::Format(_("%s is awake."), m_targetNames[index]), m_watch->Running());
        // Told on the desktop too when the user looks elsewhere.
        if (px::IEventNotifier* notifier = m_engine ? m_engine->GetEventNotifier() : nullptr)
            notifier->NotifyEvent(std::string(_("Wake-on-LAN").utf8_str()),
                                  std::string(wxString::Format(_("%s is awake."),
                                                               m_targetNames[index]).utf8_str()),
                                  this);
        // An awake server is no longer a sleeping one: it leaves the list.
        for (size_t i = 0; i < m_rows.Rows().size(); ++i) {
            // A row matches only when its MAC list equals the target exactly: a device target was
            // copied from its row, while a hand-typed MAC matches only a row holding just that
            // MAC.
            if (m_rows.Rows()[i].macs == macs) {
                m_rows.RemoveAt(i);
                m_listCtrl->DeleteItem(static_cast<unsigned>(i));
                break;
            }
        }
        // Removing a row can leave no selection, so Remove Selected is disabled when SelectedIndex
        // finds none.
        EnableButton(m_removeAll, !m_rows.Rows().empty());
        if (SelectedIndex() < 0)
            EnableButton(m_removeSelected, false);
    }
    // Reached when every target is awake, the two-minute default limit of WakeWatch has passed or
    // the watch was stopped; the timer ends here.
    if (!m_watch->Running()) {
        m_timer.Stop();
        std::vector<wxString> silent;
        for (size_t i = 0; i < m_watch->TargetCount(); ++i)
            if (!m_watch->IsAwake(i))
                silent.push_back(m_targetNames[i]);
        if (!silent.empty())
            SetStatus(wxString::Format(_("No answer from %s within two minutes."),
                                       JoinNames(silent)),
                      false);
        else
            SetStatus(m_status ? m_status->GetLabel() : wxString(), false);
    }
}

void CWOLDlg::SetStatus(const wxString& text, bool waiting) {
    if (m_status)
        m_status->SetLabel(text);
    if (m_stop)
        m_stop->Show(waiting);
    // Label length and the Stop button's visibility change the layout.
    Layout();
}

// ---- entry points -------------------------------------------------------------------

int ShowWakeOnLanDialog(wxWindow* parent, px::CWOLDeviceInfoArray* panelStore,
                        px::Vide_VID_Dll* engine) {
    // Without a panel store the dialog opens the default store file and merges nothing.
    const std::string path =
        panelStore ? panelStore->GetPath() : px::CWOLDeviceInfoArray::DefaultPath();
    CWOLDlg dialog(parent, path, engine);
    if (panelStore)
        dialog.MergeStore(*panelStore);
    // The dialog, and with it its own store, lives only until ShowModal returns.
    return dialog.ShowModal();
}

void BindWolStoreEvents(wxEvtHandler* handler, px::CWOLDeviceInfoArray* store) {
    // The lambdas keep the raw store pointer, so the store must outlive these bindings on the
    // handler.
    handler->Bind(PX_EVT_WOL_DEVICE_REMOVED, [store](CWolDeviceRemovedEvent& e) {
        store->RemoveDevice(e.GetMacs(), true);
    });
    handler->Bind(PX_EVT_WOL_ALL_REMOVED,
                  [store](wxCommandEvent&) { store->RemoveAllUnseen(true); });
}
