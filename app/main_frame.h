// The program's main window: a fixed-size frame with the menu bar
// IDR_TRM_MENU whose client area is the main panel.
#pragma once

#include <memory>

#include <wx/frame.h>

class CAppServices;
class CModalCloseWatch;
class CGeneralPelnixDlg;
class CLanguageSelector;

class PelnixMainFrame : public wxFrame {
public:
    static constexpr int kFrameId = 128;
    static constexpr int kPanelId = 102;
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 700;

    // `languages` (may be null) builds the Language submenu when the
    // environment variable PELNIX_LANGUAGE is set and handles its commands.
    // `services` (the application's) serve the panel; when null the frame
    // makes its own (programs without the application object, the tests).
    explicit PelnixMainFrame(CLanguageSelector* languages, CAppServices* services = nullptr);
    ~PelnixMainFrame() override;

    // Destroys any earlier panel and creates the main panel, has the engine
    // read its settings and posts the panel its initialisation event.
    void CreatePanel();
    CGeneralPelnixDlg* GetPanel() const { return m_panel; }
    // Destroys the panel now, then closes the services (ending the engine,
    // saving the device store).
    void DestroyPanel();

    // "Vumo Pelnix " followed by the version of the settings file cut before
    // its last "." (the whole version when it has none).
    static wxString TitleForVersion(const wxString& version);

private:
    void OnMenuCommand(wxCommandEvent& event);
    void OnLanguage(wxCommandEvent& event);
    void OnExitCommand(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    // The window manager asked to close the window while a dialog is open.
    void OnCloseRequestWhileModal();

    CGeneralPelnixDlg* m_panel = nullptr;
    std::unique_ptr<CAppServices> m_ownServices;
    CAppServices* m_services = nullptr;
    CLanguageSelector* m_languages = nullptr;
    std::unique_ptr<CModalCloseWatch> m_closeWatch;
};
