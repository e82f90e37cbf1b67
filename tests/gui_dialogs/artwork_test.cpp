// The committed pictures load with the toolkit at the sizes the layouts expect.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/log.h>

#include "gui_test.h"

// Each entry gives a path under the source tree, the loader type, the expected pixel size, and
// whether the file has an alpha channel.
TEST(Artwork, EveryPictureLoadsAtItsSize) {
    struct Picture {
        std::string path;
        wxBitmapType type;
        int w, h;
        bool alpha;
    };
    std::vector<Picture> pictures = {
        {"res/GeneralPelnix.png", wxBITMAP_TYPE_PNG, 64, 64, true},
        {"res/4.0/banner.png", wxBITMAP_TYPE_PNG, 1024, 80, false},  // opaque
        {"res/img/WelcomeInit.bmp", wxBITMAP_TYPE_BMP, 500, 350, false},
        {"res/img/dlg_question.png", wxBITMAP_TYPE_PNG, 48, 48, true},
        {"res/img/dlg_warning.png", wxBITMAP_TYPE_PNG, 48, 48, true},
        {"res/img/dlg_login.png", wxBITMAP_TYPE_PNG, 48, 48, true},
    };
    // Four status icons, each 16 x 16 with alpha.
    for (const char* status : {"unknown", "latest", "failed", "reminder"})
        pictures.push_back(
            {std::string("res/img/") + status + ".ico", wxBITMAP_TYPE_ICO, 16, 16, true});
    // Five buttons in four states make 20 pictures. The empty state gives the plain name, such as
    // btn_connect.png.
    for (const char* button : {"connect", "share", "config", "detail", "refresh"})
        for (const char* state : {"", "_hover", "_pressed", "_disabled"})
            pictures.push_back({std::string("res/img/btn_") + button + state + ".png",
                                wxBITMAP_TYPE_PNG, 40, 40, true});

    const std::string root = px::guitest::SourceDir() + "/";
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.path);
        // wxLogNull silences the toolkit's load messages, so a bad file is reported only by the
        // assertion. That assertion stops the loop at the first file that fails to load.
        wxLogNull quiet;
        wxImage image;
        ASSERT_TRUE(image.LoadFile(wxString::FromUTF8(root + p.path), p.type));
        EXPECT_EQ(image.GetSize(), wxSize(p.w, p.h));
        EXPECT_EQ(image.HasAlpha(), p.alpha);
        // Pictures with alpha have see-through corners.
        if (image.HasAlpha()) {
            // Only the top-left pixel is checked as the see-through corner.
            EXPECT_EQ(image.GetAlpha(0, 0), 0);
        }
    }
}
