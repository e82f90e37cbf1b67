// Start-up, relaunch and the end of the program.
#include "ui/dialog_layout.h"
#include "app/pelnix_app.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xmlres.h>

#include "app/main_frame.h"
#include "app/main_panel.h"
#include "ui/process_launch.h"
#include "app/single_instance.h"
#include "ui/trace.h"

namespace {
// Set from outside through SetMainPanel; GetMainEngine returns null while it is unset.
CGeneralPelnixDlg* g_mainPanel = nullptr;
}

CGeneralPelnixDlg* GetMainPanel() {
    return g_mainPanel;
}
void SetMainPanel(CGeneralPelnixDlg* panel) {
    g_mainPanel = panel;
}
px::Vide_VID_Dll* GetMainEngine() {
    return g_mainPanel ? g_mainPanel->GetEngine() : nullptr;
}
CGeneralPelnixApp* GetPelnixApp() {
    return dynamic_cast<CGeneralPelnixApp*>(wxTheApp);
}

CGeneralPelnixApp::CGeneralPelnixApp() = default;

bool CGeneralPelnixApp::OnInit() {
    // Resource set-up belongs before anything is loaded.
    wxInitAllImageHandlers();
    wxXmlResource::Get()->InitAllHandlers();
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    px::app::InstallTraceMasks();

    // One instance per temporary directory.
    std::string lockPath = px::app::LockFilePath();
    m_lockFilePath = wxString::FromUTF8(lockPath);
    px::app::LockCheck lock = px::app::CheckLockFile(lockPath, px::app::OwnExecutable());
    // Another instance holds the lock, so after the message the process ends here without the
    // relaunch check, since EndProcess never returns.
    if (lock.otherInstance) {
        wxLogTrace(px::app::kTraceApp, "instance %d is running", static_cast<int>(lock.pid));
        ShowMessageBox(_("PelNix is already running..."), _("Message"), wxOK | wxICON_INFORMATION,
                     nullptr);
        EndProcess(false);
    }
    // A failed write is only traced, and start-up goes on.
    if (!px::app::WriteLockFile(lockPath, getpid()))
        wxLogTrace(px::app::kTraceApp, "lock file %s not written", lockPath);

    m_languages.SelectAtStartup();

    // Without the layouts, Teardown runs any requested relaunch and removes the lock file before
    // start-up fails.
    if (!wxXmlResource::Get()->Load("res/Vide_Vid.xrc")) {
        Teardown();
        return false;
    }

    m_frame = new PelnixMainFrame(&m_languages);
    m_frame->Show();
    m_frame->CreatePanel();
    // Start-up succeeds only if a main panel is registered by this point.
    return GetMainPanel() != nullptr;
}

// Ends the process from here, after the relaunch check, so no later application cleanup runs.
int CGeneralPelnixApp::OnExit() {
    // The main window is gone: nothing is left to wait for.
    EndProcess(true);
}

void CGeneralPelnixApp::Teardown() {
    RelaunchIfRequested();
    px::app::RemoveLockFile(m_lockFilePath.ToStdString());
}

void CGeneralPelnixApp::RelaunchIfRequested() {
    const char* restart = getenv("Restart");
    if (!restart || std::string(restart) != "1")
        return;
    // Reset first so that a process started with this environment does not relaunch again when it
    // ends.
    setenv("Restart", "0", 1);
    px::app::RelaunchPlan plan = px::app::PlanRelaunch();
    wxLogTrace(px::app::kTraceApp, "relaunching %s", plan.execPath);
    // A failed relaunch is not reported: the program just ends.
    px::app::StartRelaunch(plan);
}

void CGeneralPelnixApp::EndProcess(bool relaunchCheck) {
    if (relaunchCheck)
        RelaunchIfRequested();
    // Flushed by hand because _exit skips normal exit handling, including stdio flushing and
    // static destructors.
    fflush(nullptr);
    _exit(0);
}
