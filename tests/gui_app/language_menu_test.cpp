// The Language menu: the offered languages, the restart question, and what a
// choice leaves behind (settings file, relaunch request, main window).
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "app/language_selector.h"
#include "app/main_frame.h"
#include "gui_test.h"
#include "protocol/ini_file.h"
#include "test_support.h"

using namespace px::guitest;

namespace {

bool g_answer = false;
int g_asked = 0;
bool Answer(wxWindow*) {
    ++g_asked;
    return g_answer;
}

// Each test gets a temporary program directory holding res/Lang/de_DE with the built catalogues, a
// res/Pelnix.ini whose LanguageId is 0, and a shown frame that plays the main window.
class LanguageMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answer is installed as the selector's m_askRestart. It counts each call in g_asked and
        // returns g_answer, so a test sets the reply before each choice and can check that the
        // question was asked once per choice.
        unsetenv("Restart");
        g_asked = 0;
        // mkdir makes one level at a time, so the parents are made first.
        mkdir(m_dir.File("res").c_str(), 0755);
        mkdir(m_dir.File("res/Lang").c_str(), 0755);
        mkdir(m_dir.File("res/Lang/de_DE").c_str(), 0755);
        // The catalogues the build made, beside the test's working directory.
        for (const char* domain : {"Pelnix", "Rori_VED"}) {
            // The source path is relative to the working directory. If either catalogue is
            // missing, the whole test is skipped rather than failed.
            wxString from = wxString("res/Lang/de_DE/") + domain + ".mo";
            if (!wxFileExists(from))
                GTEST_SKIP() << "no German catalogues built";
            wxCopyFile(from, wxString::FromUTF8(m_dir.File("res/Lang/de_DE/")) + domain + ".mo");
        }
        m_ini = m_dir.Write("res/Pelnix.ini", "[Info]\nVersion=1.2.3.4\nLanguageId=0\n");
        m_frame = new wxFrame(nullptr, wxID_ANY, "main window");
        m_frame->Show();
    }
    void TearDown() override {
        // After a Yes answer the frame is already scheduled for destruction, so it is destroyed
        // here only when no choice has done that.
        if (m_frame && !wxTheApp->IsScheduledForDestruction(m_frame))
            m_frame->Destroy();
        // Pumping lets the pending destruction run before the next test makes its own frame.
        Pump(50);
        unsetenv("Restart");
    }
    // Gives -1 both for an unreadable file and for a missing key, so neither case can pass for a
    // stored 0.
    long StoredLanguage() {
        px::IniFile ini;
        return ini.Load(m_ini) ? ini.GetInt("Info", "LanguageId", -1) : -1;
    }
    // Matches on the label text without its mnemonic, and gives nullptr when no item matches.
    wxMenuItem* Item(wxMenu* menu, const char* label) {
        for (wxMenuItem* item : menu->GetMenuItems())
            if (item->GetItemLabelText() == label)
                return item;
        return nullptr;
    }

    px::test::TempDir m_dir{"pxlangmenu"};
    std::string m_ini;
    wxFrame* m_frame = nullptr;
};

}  // namespace

TEST_F(LanguageMenuTest, NoKeepsEverythingAndYesAsksForARelaunch) {
    CLanguageSelector sel(wxString::FromUTF8(m_dir.Path()));
    // Language 56 shows up checked as "English" below. The menu ids run in order from
    // kLanguageMenuFirstId.
    sel.SetCurrentLanguage(56);
    sel.m_askRestart = &Answer;
    wxMenu* menu = sel.BuildMenu();
    ASSERT_EQ(menu->GetMenuItemCount(), 2u);
    wxMenuItem* english = Item(menu, "English");
    wxMenuItem* german = Item(menu, "German");
    ASSERT_NE(english, nullptr);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(english->GetId(), kLanguageMenuFirstId);
    EXPECT_EQ(german->GetId(), kLanguageMenuFirstId + 1);
    EXPECT_TRUE(english->IsChecked());

    // The user picks German and answers No.
    german->Check(true);
    g_answer = false;
    // The choice is read from whichever item is checked. No leaves everything as it was, and the
    // check mark goes back to English.
    sel.OnLanguageChoice(m_frame);
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(sel.GetCurrentLanguage(), 56);
    EXPECT_EQ(StoredLanguage(), 0);
    EXPECT_EQ(getenv("Restart"), nullptr);
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(m_frame));
    EXPECT_TRUE(english->IsChecked());

    // English picked again, answered Yes: stored, relaunch requested, window gone.
    english->Check(true);
    g_answer = true;
    // The file held 0, so choosing the current language 56 still writes 56, sets Restart to "1"
    // and schedules the frame for destruction.
    sel.OnLanguageChoice(m_frame);
    EXPECT_EQ(g_asked, 2);
    EXPECT_EQ(StoredLanguage(), 56);
    ASSERT_NE(getenv("Restart"), nullptr);
    EXPECT_STREQ(getenv("Restart"), "1");
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(m_frame));
}

// A settings file the choice cannot be written to: the user is told, and the
// program neither restarts nor changes its language.
TEST_F(LanguageMenuTest, UnwritableSettingsFileIsReportedAndNothingRestarts) {
    // A read-only settings file makes the save of the choice fail.
    ASSERT_EQ(chmod(m_ini.c_str(), 0444), 0);
    CLanguageSelector sel(wxString::FromUTF8(m_dir.Path()));
    sel.SetCurrentLanguage(56);
    sel.m_askRestart = &Answer;
    wxMenu* menu = sel.BuildMenu();
    wxMenuItem* german = Item(menu, "German");
    ASSERT_NE(german, nullptr);
    german->Check(true);
    g_answer = true;
    ModalGuard guard;
    wxString shown;
    // The handler records the message box's title and text and closes it with OK, so
    // OnLanguageChoice can return. The cast assumes the next modal is a message box.
    OnNextModal([&](wxDialog* box) {
        shown = box->GetTitle() + ": " + static_cast<wxMessageDialogBase*>(box)->GetMessage();
        EndModalDialog(box, wxID_OK);
    });
    sel.OnLanguageChoice(m_frame);
    EXPECT_TRUE(shown.StartsWith("Message: The language setting could not be saved")) << shown;
    EXPECT_EQ(sel.GetCurrentLanguage(), 56);
    EXPECT_TRUE(Item(menu, "English")->IsChecked());
    EXPECT_EQ(getenv("Restart"), nullptr);
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(m_frame));
    EXPECT_EQ(StoredLanguage(), 0);
}

TEST_F(LanguageMenuTest, FrameTitleCarriesTheVersionWithoutItsBuild) {
    EXPECT_EQ(PelnixMainFrame::TitleForVersion("1.1.1.091"), "Vumo Pelnix 1.1.1");
    EXPECT_EQ(PelnixMainFrame::TitleForVersion("2"), "Vumo Pelnix 2");
    EXPECT_EQ(PelnixMainFrame::TitleForVersion(""), "Vumo Pelnix ");
}
