// The application object: single instance, language, layouts, the main
// window, and the relaunch that makes a language change take effect.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

#include "app/language_selector.h"

class CGeneralPelnixDlg;
class PelnixMainFrame;

namespace px {
class Vide_VID_Dll;
}

class CGeneralPelnixApp : public wxApp {
public:
    CGeneralPelnixApp();

    bool OnInit() override;
    int OnExit() override;

    CLanguageSelector& GetLanguageSelector() { return m_languages; }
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
    PelnixMainFrame* m_frame = nullptr;
};

// The running application object; null in programs built around another one
// (the GUI tests).
CGeneralPelnixApp* GetPelnixApp();

// The main panel of the running program (null before it exists, after it is
// gone, and in programs without one). Dialogs reach the engine through it.
CGeneralPelnixDlg* GetMainPanel();
void SetMainPanel(CGeneralPelnixDlg* panel);
// The engine of the main panel, or null.
px::Vide_VID_Dll* GetMainEngine();
