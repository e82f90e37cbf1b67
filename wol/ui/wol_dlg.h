// The wake-on-LAN dialog: lists the remembered servers that did not answer
// the last search, wakes the chosen ones, follows them until they answer,
// and forgets devices on request (telling its parent, which keeps the
// program's store).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/dialog_base.h"
#include <wx/event.h>
#include <wx/timer.h>

#include "wol/wake_watch.h"
#include "wol/wol_dialog_model.h"

class wxButton;
class wxDataViewEvent;
class wxDataViewListCtrl;
class wxStaticText;
class wxTextCtrl;

namespace px {
class CWOLDeviceInfoArray;
class Vide_VID_Dll;
}  // namespace px

// Sent to the dialog's parent when a device was removed; carries its MACs.
class CWolDeviceRemovedEvent : public wxCommandEvent {
public:
    CWolDeviceRemovedEvent(wxEventType type = wxEVT_NULL, std::vector<std::string> macs = {})
        : wxCommandEvent(type), m_macs(std::move(macs)) {}
    wxEvent* Clone() const override { return new CWolDeviceRemovedEvent(*this); }
    const std::vector<std::string>& GetMacs() const { return m_macs; }

private:
    std::vector<std::string> m_macs;
};

wxDECLARE_EVENT(PX_EVT_WOL_DEVICE_REMOVED, CWolDeviceRemovedEvent);
// Sent to the parent when every unseen device was removed.
wxDECLARE_EVENT(PX_EVT_WOL_ALL_REMOVED, wxCommandEvent);

class CWOLDlg : public CPelnixDialog {
public:
    // `storePath`: the store file (its devices and LastMac); `engine` (may be
    // null) is used to follow woken servers.
    CWOLDlg(wxWindow* parent, const std::string& storePath, px::Vide_VID_Dll* engine);
    ~CWOLDlg() override;

    // Adds a copy of every device of `other` with its seen flag, without saving.
    void MergeStore(const px::CWOLDeviceInfoArray& other);

    // The actions of the buttons (also called by tests).
    void Wake();
    void RemoveSelected();
    void RemoveAll();
    void StopWaiting();

    px::CWOLDeviceInfoArray& GetStore() { return *m_store; }
    const px::WolDeviceList& GetRows() const { return m_rows; }
    // Null while nothing is being followed.
    const px::WakeWatch* GetWatch() const { return m_watch.get(); }
    wxDataViewListCtrl* GetList() const { return m_listCtrl; }
    // Selects a row of the list as the user does (the MAC field and the
    // buttons follow).
    void SelectRow(int row);
    wxTextCtrl* GetMacField() const { return m_macField; }
    wxStaticText* GetStatus() const { return m_status; }

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnSelectionChange(wxDataViewEvent& event);
    void ShowSelection();
    void OnColumnClick(wxDataViewEvent& event);
    void OnMacText(wxCommandEvent& event);
    void OnMacFocus(wxFocusEvent& event);
    void OnWatchTimer(wxTimerEvent& event);

    void FillList();
    void ShowRows(const std::string& keepSelected);
    void SetMacText(const wxString& text);
    void EnableButton(wxButton* button, bool enable);
    void StartWatch(const std::vector<std::string>& sent);
    void SetStatus(const wxString& text, bool waiting);
    int SelectedIndex() const;
    std::vector<std::string> StoredMacs() const;

    std::unique_ptr<px::CWOLDeviceInfoArray> m_store;
    px::Vide_VID_Dll* m_engine;
    px::WolDeviceList m_rows;
    px::MacFieldModel m_field;
    std::unique_ptr<px::EngineDiscoveryProbe> m_probe;
    std::unique_ptr<px::WakeWatch> m_watch;
    std::vector<wxString> m_targetNames;
    wxTimer m_timer;

    wxButton* m_wake = nullptr;
    wxButton* m_removeSelected = nullptr;
    wxButton* m_removeAll = nullptr;
    wxButton* m_stop = nullptr;
    wxTextCtrl* m_macField = nullptr;
    wxDataViewListCtrl* m_listCtrl = nullptr;
    wxStaticText* m_status = nullptr;
};

// Shows the dialog modally for the main panel: the dialog's store is the file
// of `panelStore` merged with its devices. Removals reach `panelStore` through
// the events above (see BindWolStoreEvents).
int ShowWakeOnLanDialog(wxWindow* parent, px::CWOLDeviceInfoArray* panelStore,
                        px::Vide_VID_Dll* engine);

// Makes `handler` (the main panel) apply the dialog's removal events to
// `store` and save it.
void BindWolStoreEvents(wxEvtHandler* handler, px::CWOLDeviceInfoArray* store);
