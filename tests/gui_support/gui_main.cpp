// main() of the in-process GUI tests: brings wxWidgets up without letting it
// see the test runner's arguments, loads the layouts, and runs the tests
// inside the toolkit's main loop.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

#include "ui/bitmap_button.h"
#include "gui_test.h"
#include "gui_test_internal.h"

namespace {

// Keeps the main loop alive when a test's frame is destroyed: the tests run inside that loop, and
// many frames close long before the run ends.
class GuiTestApp : public wxApp {
public:
    bool OnInit() override {
        SetExitOnFrameDelete(false);
        return true;
    }
};

// Reports each toolkit assertion as a non-fatal test failure at the asserting file and line, and
// the run goes on.
void OnToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "toolkit assert in " << func.utf8_string() << ": " << cond.utf8_string() << " "
        << msg.utf8_string();
}

void LoadLayouts() {
    wxXmlResource* res = wxXmlResource::Get();
    res->InitAllHandlers();
    res->AddHandler(new VumoBitmapButtonXmlHandler);
    // The merged layout file in the working directory wins. Whether it loaded is kept for
    // UsingMergedLayouts.
    if (wxFileExists("res/Vide_Vid.xrc")) {
        px::guitest::HarnessState::Get().mergedLayouts = res->Load("res/Vide_Vid.xrc");
        if (px::guitest::HarnessState::Get().mergedLayouts)
            return;
    }
    wxString dir = wxString::FromUTF8(px::guitest::SourceDir()) + "/res/xrc";
    wxArrayString files;
    wxDir::GetAllFiles(dir, &files, "*.xrc", wxDIR_FILES);
    // Sorted, so the fragments load in the same order on every run.
    files.Sort();
    for (const wxString& f : files) res->Load(f);
    std::fprintf(stderr,
                 "gui tests: res/Vide_Vid.xrc not found in the working directory; "
                 "loaded %zu layout fragments from %s\n",
                 files.size(), dir.utf8_string().c_str());
}

// A test that hangs outside any modal dialog (a guard ends those) still must
// not stall the run.
void StartWatchdog() {
    // The default is 300 s. PELNIX_GUITEST_TIMEOUT overrides it with at least 10 s, so "5" or a
    // non-number gives 10.
    int seconds = 300;
    if (const char* env = std::getenv("PELNIX_GUITEST_TIMEOUT"))
        seconds = std::max(10, std::atoi(env));
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fprintf(stderr, "gui tests: still running after %d s; giving up\n", seconds);
        std::fflush(stderr);
        // _exit ends the process at once, without running destructors or the toolkit's cleanup.
        _exit(1);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    // Google Test takes its flags out of argc and argv first; the toolkit is then given only the
    // program name.
    testing::InitGoogleTest(&argc, argv);

    wxApp::SetInstance(new GuiTestApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "SKIP: the toolkit could not start (no display?)\n");
        // Returns 77 together with the SKIP line when the toolkit cannot start.
        return 77;
    }
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return 1;
    }
    wxSetAssertHandler(OnToolkitAssert);
    // SetActiveTarget hands back the previous target, which is deleted here.
    delete wxLog::SetActiveTarget(new wxLogStderr);  // never a log window
    wxInitAllImageHandlers();
    // Registered before any test runs, so every modal dialog shown is on the tracker's stack.
    px::guitest::ModalTracker::Get().Register();
    LoadLayouts();
    StartWatchdog();

    int rc = 1;
    // The tests run from inside the main loop, so modal dialogs, timers and CallAfter work as they
    // do in the program. rc keeps the result after the loop exits.
    wxTheApp->CallAfter([&rc] {
        rc = RUN_ALL_TESTS();
        wxTheApp->ExitMainLoop();
    });
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
