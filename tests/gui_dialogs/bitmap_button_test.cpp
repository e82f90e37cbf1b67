// The skinned picture button, built from a layout the way the main panel builds it.
#include <wx/bitmap.h>
#include <wx/ffile.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <cstdlib>

#include <wx/settings.h>

#include "ui/accessible_name.h"
#include "ui/bitmap_button.h"
#include "dialog_fixture.h"
#include "test_support.h"

using namespace px::guitest;

namespace {

// Three plain colours, so the pixel count in ShowsThePictureOfItsState can tell which state's
// picture is on screen.
const wxColour kNormal(40, 110, 200), kHover(60, 180, 90), kDisabled(120, 120, 120);

// Writes an opaque 24 x 24 PNG filled with a single colour.
void WritePicture(const wxString& path, const wxColour& colour) {
    wxImage image(24, 24);
    image.SetRGB(wxRect(0, 0, 24, 24), colour.Red(), colour.Green(), colour.Blue());
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
}

// The fixture writes the three pictures and a layout into a temporary directory, loads a panel
// with buttons A and B into the frame, and counts the button events that come from A.
class ButtonTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The same directory is put into the four %s slots of the layout.
        wxString dir = wxString::FromUTF8(m_dir.Path());
        WritePicture(dir + "/normal.png", kNormal);
        WritePicture(dir + "/hover.png", kHover);
        WritePicture(dir + "/disabled.png", kDisabled);
        // A: declared smaller than its picture and caption need; B: no hover picture.
        wxString xrc = wxString::Format(R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="TEST_BUTTON_PANEL">
    <bg>#1F3A5C</bg>
    <object class="VumoBitmapButton" name="IDC_TEST_BTN_A">
      <pos>20,20</pos>
      <size>30,20</size>
      <bitmap>%s/normal.png</bitmap>
      <hover>%s/hover.png</hover>
      <disabled>%s/disabled.png</disabled>
      <label>&amp;Connect</label>
      <margin>6,4</margin>
      <style>wxBU_AUTODRAW|wxBORDER_NONE</style>
    </object>
    <object class="VumoBitmapButton" name="IDC_TEST_BTN_B">
      <pos>260,20</pos>
      <size>150,90</size>
      <bitmap>%s/normal.png</bitmap>
      <label>Plain</label>
      <margin>6,4</margin>
      <font><size>9</size><family>roman</family></font>
    </object>
  </object>
</resource>
)",
                                        dir, dir, dir, dir);
        // The layout is written, then loaded into the global resource object. TearDown unloads it
        // by the same path.
        wxFFile(dir + "/buttons.xrc", "w").Write(xrc);
        ASSERT_TRUE(wxXmlResource::Get()->Load(dir + "/buttons.xrc"));
        m_panel = wxXmlResource::Get()->LoadPanel(m_frame, "TEST_BUTTON_PANEL");
        ASSERT_NE(m_panel, nullptr);
        m_panel->SetSize(m_frame->GetClientSize());
        m_a = XRCCTRL(*m_panel, "IDC_TEST_BTN_A", VumoBitmapButton);
        m_b = XRCCTRL(*m_panel, "IDC_TEST_BTN_B", VumoBitmapButton);
        ASSERT_NE(m_a, nullptr);
        ASSERT_NE(m_b, nullptr);
        // Only A's events count, so a stray press on B cannot change m_clicks.
        m_panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            if (e.GetId() == m_a->GetId())
                ++m_clicks;
        });
        // The pointer is moved only once A is on screen. It is parked at 600,400 so that neither
        // button starts in the hover state.
        ASSERT_TRUE(WaitShown(m_a));
        MoveMouseTo(m_frame, wxPoint(600, 400));  // away from both buttons
    }
    void TearDown() override {
        // m_panel is set only after the layout has loaded, so it shows there is a layout to
        // unload.
        if (m_panel)
            wxXmlResource::Get()->Unload(wxString::FromUTF8(m_dir.Path()) + "/buttons.xrc");
        DialogTest::TearDown();
    }

    px::test::TempDir m_dir{"pxbuttons"};
    wxPanel* m_panel = nullptr;
    VumoBitmapButton* m_a = nullptr;
    VumoBitmapButton* m_b = nullptr;
    int m_clicks = 0;
};

}  // namespace

TEST_F(ButtonTest, LayoutEntriesAndGrowthToTheNeededSize) {
    EXPECT_EQ(m_a->GetCaption(), "&Connect");
    EXPECT_EQ(m_a->GetLabel(), "&Connect");
    EXPECT_EQ(m_a->GetMarginX(), 6);
    EXPECT_EQ(m_a->GetMarginY(), 4);
    EXPECT_TRUE(m_a->GetBitmapHover().IsOk());
    EXPECT_TRUE(m_a->GetBitmapDisabled().IsOk());
    // No selected picture was given in the layout, so none exists.
    EXPECT_FALSE(m_a->GetBitmapSelected().IsOk());
    EXPECT_FALSE(m_b->GetBitmapHover().IsOk());
    // The state pictures are the native button's own.
    const wxButton& native = *m_a;
    EXPECT_TRUE(native.GetBitmapLabel().IsOk());
    EXPECT_TRUE(native.GetBitmapCurrent().IsOk());
    EXPECT_TRUE(native.GetBitmapDisabled().IsOk());
    EXPECT_FALSE(native.GetBitmapPressed().IsOk());

    // Declared 30 x 20, smaller than picture and caption: grown when created,
    // at least to the needed size.
    int w = 0, h = 0;
    // The caption is measured without its "&" and in the caption font, as the button draws it.
    m_a->GetTextExtent("Connect", &w, &h, nullptr, nullptr, &m_a->GetCaptionFont());
    // The caption must be wider than 2 margins plus the picture (36), so the width of the needed
    // size comes from the caption alone.
    ASSERT_GT(w, 2 * 6 + 24);  // the caption is wider than picture and margins
    wxSize need = m_a->GetNeededSize();
    // The height is three vertical margins plus the picture plus the text. For example, a text
    // height of 15 gives 12 + 24 + 15 = 51.
    EXPECT_EQ(need, wxSize(w, 3 * 4 + 24 + h));
    // The growth happens after creation, so the size is polled for up to 2000 ms.
    EXPECT_TRUE(PumpUntil([&] {
        return m_a->GetSize().x >= need.x && m_a->GetSize().y >= need.y;
    }, 2000)) << m_a->GetSize().x << "x" << m_a->GetSize().y;
    // Declared larger than needed: left as it is.
    EXPECT_EQ(m_b->GetSize(), wxSize(150, 90));
    MaybeScreenshot(m_panel, "skinned_buttons");
}

TEST_F(ButtonTest, IsANamedButtonInTheDesktopInterfaceFont) {
    // Screen readers announce the caption (without its mnemonic mark).
    EXPECT_EQ(GetAccessibleName(m_a), "Connect");
    EXPECT_EQ(GetAccessibleName(m_b), "Plain");
    // B's layout asks for a serif family: the caption keeps the desktop's face.
    const wxFont desktop = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    ASSERT_TRUE(PumpUntil([&] { return m_b->GetSize() == wxSize(150, 90); }, 2000));
    Pump(100);  // the caption font is made again once the loader is done
    for (VumoBitmapButton* button : {m_a, m_b}) {
        SCOPED_TRACE(button->GetCaption().utf8_string());
        const wxFont& font = button->GetCaptionFont();
        EXPECT_EQ(font.GetFaceName(), desktop.GetFaceName());
        EXPECT_NE(font.GetFamily(), wxFONTFAMILY_ROMAN);
        // Both captions come out at 12 points and light weight, although B's layout asks for 9
        // points.
        EXPECT_EQ(font.GetPointSize(), 12);
        EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_LIGHT);
        EXPECT_EQ(button->GetFont().GetFaceName(), desktop.GetFaceName());  // what is drawn
    }
}

TEST_F(ButtonTest, TakesTheFocusAndSpaceOrReturnPressIt) {
    EXPECT_TRUE(m_a->AcceptsFocusFromKeyboard());
    const struct {
        int key;
        const char* name;
    } keys[] = {{WXK_SPACE, "Space"}, {WXK_RETURN, "Return"}};
    // expected rises by one per key, so each press must add exactly one click.
    int expected = 0;
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        m_a->SetFocus();
        ASSERT_TRUE(PumpUntil([&] { return m_a->HasFocus(); }, 2000));
        PressKey(k.key);
        ++expected;
        EXPECT_TRUE(PumpUntil([&] { return m_clicks == expected; }, 2000)) << m_clicks;
    }
    // Pumping again before the final check shows that no late second click arrives.
    Pump(200);
    EXPECT_EQ(m_clicks, expected);  // one click per key
}

TEST_F(ButtonTest, PointerSwapsPicturesWhereAHoverPictureExists) {
    MoveMouseTo(m_a);
    // The default timeout of PumpUntil applies here.
    EXPECT_TRUE(PumpUntil([&] { return m_a->GetCurrentState() == VumoBitmapButton::kHover; }));
    MoveMouseTo(m_frame, wxPoint(600, 400));
    EXPECT_TRUE(PumpUntil([&] { return m_a->GetCurrentState() == VumoBitmapButton::kNormal; }));

    MoveMouseTo(m_b);
    Pump(200);
    EXPECT_EQ(m_b->GetCurrentState(), VumoBitmapButton::kNormal);
    // SetState reports success, but without a hover picture the state stays normal. A button with
    // no picture at all reports failure.
    EXPECT_TRUE(m_b->SetState(VumoBitmapButton::kHover));  // falls back to the normal picture
    EXPECT_EQ(m_b->GetCurrentState(), VumoBitmapButton::kNormal);
    // This button lives on the stack with the panel as its parent, and is destroyed when the test
    // ends.
    VumoBitmapButton empty(m_panel, wxID_ANY, wxNullBitmap, wxPoint(500, 300), wxSize(20, 20));
    EXPECT_FALSE(empty.SetState(VumoBitmapButton::kHover));
}

// Press adds one, release adds none, and each move with the button held adds one: 1 + 1 + 3 = 5.
TEST_F(ButtonTest, ClickIsReportedOnPressAndOnEveryMoveWithTheButtonHeld) {
    MoveMouseTo(m_a);
    LeftDown();
    EXPECT_TRUE(PumpUntil([&] { return m_clicks == 1; }));
    LeftUp();
    Pump(200);
    EXPECT_EQ(m_clicks, 1);  // the release adds nothing

    wxPoint centre = ScreenPoint(m_a);
    LeftDown();
    EXPECT_TRUE(PumpUntil([&] { return m_clicks == 2; }));
    for (int step = 1; step <= 3; ++step) {
        // The moves go 3, 6 and 9 pixels right of A's centre, staying on the button.
        MoveMouseToScreen(centre + wxPoint(step * 3, 0));
        EXPECT_TRUE(PumpUntil([&] { return m_clicks == 2 + step; })) << "move " << step;
    }
    LeftUp();
    Pump(200);
    EXPECT_EQ(m_clicks, 5);

    // Other buttons of the mouse report nothing.
    wxUIActionSimulator sim;
    // The right button of the mouse must add nothing.
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    Pump(200);
    EXPECT_EQ(m_clicks, 5);
}

TEST_F(ButtonTest, ShowsThePictureOfItsState) {
    // The native button places the picture; count its pixels on the button.
    auto shows = [&](const wxColour& colour) {
        wxImage image = GrabScreen(wxRect(m_a->GetScreenPosition(), m_a->GetSize()));
        if (!image.IsOk())
            return false;
        int count = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                count += std::abs(image.GetRed(x, y) - colour.Red()) <= 1 &&
                         std::abs(image.GetGreen(x, y) - colour.Green()) <= 1 &&
                         std::abs(image.GetBlue(x, y) - colour.Blue()) <= 1;
        return count >= 20 * 20;
    };
    EXPECT_TRUE(PumpUntil([&] { return shows(kNormal); }, 2000));
    m_a->SetState(VumoBitmapButton::kHover);
    EXPECT_TRUE(PumpUntil([&] { return shows(kHover) && !shows(kNormal); }, 2000));
    m_a->SetState(VumoBitmapButton::kNormal);
    m_a->Disable();
    // The toolkit dims a disabled button's picture: half over the background.
    const wxColour background(0x1F, 0x3A, 0x5C);
    // The dimmed colour is the average with the background in integer steps. kDisabled
    // (120,120,120) gives (75,89,106).
    auto dimmed = [&](const wxColour& c) {
        return wxColour((c.Red() + background.Red()) / 2, (c.Green() + background.Green()) / 2,
                        (c.Blue() + background.Blue()) / 2);
    };
    // Either the disabled picture itself or the dimmed version of it is accepted.
    EXPECT_TRUE(PumpUntil([&] { return shows(kDisabled) || shows(dimmed(kDisabled)); }, 2000));
    m_a->Enable();
    // Enabling the button again brings back the normal picture.
    EXPECT_TRUE(PumpUntil([&] { return shows(kNormal); }, 2000));
}
