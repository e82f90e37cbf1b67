// The application object: single instance, language, layouts, the main
// window, and the relaunch that makes a language change take effect.
#pragma once

#include <memory>

#include <wx/app.h>
#include <wx/string.h>

#include "app/language_selector.h"

class CAppServices;
class PelnixMainFrame;

class CGeneralPelnixApp : public wxApp {
public:
    CGeneralPelnixApp();
    ~CGeneralPelnixApp() override;

    bool OnInit() override;
    int OnExit() override;

    CLanguageSelector& GetLanguageSelector() { return m_languages; }
    // The engine, device store, dialog host and address opener of the
    // program; null before OnInit().
    CAppServices* GetServices() const { return m_services.get(); }
    const wxString& GetLockFilePath() const { return m_lockFilePath; }

    // Relaunch check: when the environment variable Restart is "1", resets it
    // to "0" and starts the program again once this process has ended.
    static void RelaunchIfRequested();
    // Ends the process at once with status 0 (after the relaunch check when
    // `relaunchCheck` is set). Background threads are not waited for.
    [[noreturn]] static void EndProcess(bool relaunchCheck);

private:
    void Teardown();

    CLanguageSelector m_languages;
    wxString m_lockFilePath;
    std::unique_ptr<CAppServices> m_services;
    PelnixMainFrame* m_frame = nullptr;
};

// The running application object; null in programs built around another one
// (the GUI tests).
CGeneralPelnixApp* GetPelnixApp();
