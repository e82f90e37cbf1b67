// The program update dialog: which layout, the version texts, and what OK
// opens; the firmware update dialog's layout shows its texts whole.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "firmware/ui/update_firmware_dlg.h"
#include "gui_test.h"
#include "net/ui/update_pelnix_dlg.h"
#include "protocol/engine.h"
#include "protocol/engine_ui.h"
#include "protocol/settings.h"

using namespace px::guitest;

namespace {

// Records every address the dialog asks to open, in call order, and reports success each time, so
// a test can compare the list once the dialog has closed.
class RecordingOpener : public px::IUrlOpener {
public:
    bool OpenUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

px::SoftwareRelease Release(const std::string& url) {
    px::SoftwareRelease r;
    r.version = "1.2.0";
    r.buildNumber = "007";
    r.downloadURL = url;
    return r;
}

std::string Label(wxWindow* dlg, const char* name) {
    auto* text = XRCCTRL(*dlg, name, wxStaticText);
    return text ? std::string(text->GetLabel().utf8_str()) : std::string("<none>");
}

// Three cases: a newer release, a release that is not newer, and no release at all (the failed
// fetch). Each checks which layout was loaded, the version text, and that OK opens the download
// address only in the newer case.
TEST(UpdatePelnixDlgTest, LayoutVersionTextsAndTheAddressOkOpens) {
    struct {
        bool newer;
        bool withRelease;
        // Each layout is told apart by a control that only it contains, checked with FindWindow
        // below.
        const char* layoutOnly;  // a control only that layout has
        const char* version;     // IDC_STATIC_VERSION, "" when hidden
    } cases[] = {
        {true, true, "IDC_STATIC_DOWNLOAD_HINT", "A newer version (1.2.0.007) is available."},
        {false, true, "IDC_STATIC_NO_UPDATE", "Latest released version: 1.2.0.007."},
        {false, false, "IDC_STATIC_NO_UPDATE", ""},  // the fetch failed
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.layoutOnly);
        RecordingOpener opener;
        std::optional<px::SoftwareRelease> release;
        if (c.withRelease)
            release = Release("  https://www.pelnix.net/download/Pelnix-1.2.0.tar.gz \t");
        CUpdatePelnixDlg dlg(nullptr, c.newer, release, &opener);
        EXPECT_NE(dlg.FindWindow(XRCID(c.layoutOnly)), nullptr);
        EXPECT_EQ(Label(&dlg, "IDC_STATIC_CHECK_UPDATTE_TEXT"),
                  "Vumo Pelnix " + px::GetProgramVersion());
        auto* version = XRCCTRL(dlg, "IDC_STATIC_VERSION", wxStaticText);
        ASSERT_NE(version, nullptr);
        // An empty expected text means the version control must still exist but be hidden.
        if (*c.version) {
            EXPECT_EQ(Label(&dlg, "IDC_STATIC_VERSION"), c.version);
        } else {
            EXPECT_FALSE(version->IsShown());
        }
        // Registered before ShowModal and run inside the modal loop once the dialog is on screen;
        // after the fit and keyboard checks it sends the OK click event straight to the dialog,
        // which makes ShowModal return wxID_OK.
        OnNextModal([&](wxDialog* shown) {
            EXPECT_TRUE(TextsFit(shown));
            EXPECT_TRUE(KeyboardReady(shown));
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            shown->ProcessWindowEvent(ok);
        });
        EXPECT_EQ(dlg.ShowModal(), wxID_OK);
        // Only the newer case expects an open; the not-newer case expects an empty list even
        // though its release carries an address.
        std::vector<std::string> expected;
        if (c.newer)
            expected.push_back("https://www.pelnix.net/download/Pelnix-1.2.0.tar.gz");
        EXPECT_EQ(opener.opened, expected);
    }
}

// DownloadAddress returns the trimmed address only for http and https, with the scheme matched
// regardless of case; other schemes and blank or empty addresses give "", as do a false first
// argument and a missing release.
TEST(UpdatePelnixDlgTest, OnlyWebAddressesAreOpened) {
    struct {
        const char* url;
        const char* opened;
    } cases[] = {
        {"http://example.net/p.tgz", "http://example.net/p.tgz"},
        {"HTTPS://example.net/p.tgz ", "HTTPS://example.net/p.tgz"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"   ", ""},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(CUpdatePelnixDlg::DownloadAddress(true, Release(c.url)), c.opened);
    EXPECT_EQ(CUpdatePelnixDlg::DownloadAddress(false, Release("http://example.net/p")), "");
    EXPECT_EQ(CUpdatePelnixDlg::DownloadAddress(true, std::nullopt), "");
}

// With no servers, Run shows exactly one warning and returns -2; the dialog is then still shown
// modally to check its layout.
TEST(UpdateFirmwareDlgTest, UnknownServerEndsWithTheWarningAndMinusTwo) {
    // An engine without servers: the dialog cannot find the one it was opened for.
    px::Vide_VID_Dll engine;
    CUpdateFirmwareDlg dlg(nullptr, &engine, "00-11-22-33-44-55");
    std::vector<std::string> shown;
    // The message box is replaced by a recorder answering wxOK, so Run never blocks on a real box;
    // each entry is "caption: text".
    dlg.messageBox = [&](const wxString& text, const wxString& caption, long) {
        shown.push_back(std::string(caption.utf8_str()) + ": " + std::string(text.utf8_str()));
        return wxOK;
    };
    EXPECT_EQ(dlg.Run(), -2);
    ASSERT_EQ(shown.size(), 1u);
    // Only the first 26 characters are compared: the caption "Warning", the separator and the
    // start of the text.
    EXPECT_EQ(shown[0].substr(0, 26), "Warning: Operation failed.");
    EXPECT_EQ(XRCCTRL(dlg, "IDC_LIST_DETAIL", wxWindow) != nullptr, true);
    OnNextModal([&](wxDialog* d) {
        EXPECT_TRUE(TextsFit(d));
        EXPECT_TRUE(KeyboardReady(d));
        EndModalDialog(d, wxID_CANCEL);
    });
    dlg.ShowModal();
}

}  // namespace
