// Every dialog of this set shows its texts whole, in English and in German.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/intl.h>

#include "app/aux_dialogs.h"
#include "details/detail_dlg.h"
#include "ui/login_dlg.h"
#include "detail_replies.h"
#include "dialog_fixture.h"
#include "firmware/ui/downgrade_dlg.h"
#include "ui/wait_dlg.h"

using namespace px::guitest;

namespace {

// Pairs the name used for the trace and the screenshot with a factory that builds a fresh dialog
// under the given parent.
struct Shown {
    const char* name;
    std::function<std::unique_ptr<wxDialog>(wxWindow*)> make;
};

// Builds a new list on each call, so each CheckAll run gets its own dialogs. The reply bytes are
// static because the detail factory uses them without capturing them, and it runs after this
// function has returned.
std::vector<Shown> Dialogs() {
    static const std::vector<uint8_t> trunk = px::test::FourPortTrunkReply();
    return {
        {"about", [](wxWindow* p) { return std::make_unique<CAboutDlg>(p, 100, "Tormelin"); }},
        {"ask_init_setup",
         [](wxWindow* p) {
             // Server name and address are filled in before showing, so TextsFit measures the
             // longer texts.
             auto d = std::make_unique<CAskInitSetupDlg>(p, "Tormelin");
             d->SetServerName("Office NAS");
             d->SetServerAddress("192.168.100.200");
             return d;
         }},
        {"no_server",
         [](wxWindow* p) { return std::make_unique<CWarnNoServerDlg>(p, "Tormelin"); }},
        {"welcome", [](wxWindow*) { return std::make_unique<CWelcomeInitDlg>(); }},
        {"login",
         [](wxWindow* p) {
             auto d = std::make_unique<CLoginCheckDlg>(p);
             d->SetServerName("Office NAS");
             return d;
         }},
        {"detail",
         [](wxWindow* p) {
             auto d = std::make_unique<CDunmoorFindSrvDetailDlg>(p);
             // The four-port trunk reply fills the list with many rows before the layout is
             // measured.
             d->SetDetails(trunk.data(), trunk.size(), "Rack", "rack.myskyrell.example");
             return d;
         }},
        {"wait", [](wxWindow* p) { return std::make_unique<CWaitProgressDlg>(p, 60000); }},
        {"downgrade", [](wxWindow* p) { return std::make_unique<CConfirmDowngradeDlg>(p); }},
    };
}

// For each dialog it builds a new one, arms the callback, and then blocks in ShowModal. The
// callback runs once the dialog is modal. It checks fit and keyboard use, takes an optional
// screenshot named prefix plus name, and ends the dialog with Cancel so ShowModal returns.
void CheckAll(wxWindow* parent, const std::string& prefix) {
    for (const Shown& s : Dialogs()) {
        SCOPED_TRACE(s.name);
        // The unique_ptr destroys each dialog at the end of its iteration, before the next one is
        // built.
        std::unique_ptr<wxDialog> dialog = s.make(parent);
        // Must be armed before ShowModal, which does not return until the dialog ends.
        OnNextModal([&](wxDialog* shown) {
            EXPECT_TRUE(TextsFit(shown));
            EXPECT_TRUE(KeyboardReady(shown));
            MaybeScreenshot(shown, prefix + s.name);
            EndModalDialog(shown, wxID_CANCEL);
        });
        dialog->ShowModal();
    }
}

}  // namespace

TEST_F(DialogTest, EveryDialogShowsItsTextsWhole) {
    // An empty prefix gives screenshots their plain names, for example "about".
    CheckAll(m_frame, "");
}

TEST_F(DialogTest, EveryDialogShowsItsGermanTextsWhole) {
    // The German catalogue stays in force for the whole test.
    ScopedTranslations german("de_DE");
    if (!german.Loaded())
        GTEST_SKIP() << "no German catalogue under res/Lang/de_DE";
    // Proves the catalogue is really in effect, so the German run cannot quietly measure English
    // texts.
    ASSERT_EQ(wxGetTranslation("Cancel"), "Abbrechen");
    // The "de_" prefix keeps these screenshots apart from the English ones, for example
    // "de_about".
    CheckAll(m_frame, "de_");
}
