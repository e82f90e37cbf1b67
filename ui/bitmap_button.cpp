#include "ui/bitmap_button.h"

#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/toplevel.h>

wxIMPLEMENT_DYNAMIC_CLASS(VumoBitmapButton, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(VumoBitmapButtonXmlHandler, wxBitmapButtonXmlHandler);

namespace {

constexpr int kCaptionPoints = 12;
// A disabled button keeps its caption legible but visibly out of reach.
const wxColour kCaptionDisabled(150, 162, 178);

// The caption as drawn (mnemonic marks removed) and the index of the
// underlined letter, or -1.
wxString DrawnCaption(const wxString& caption, int* accelIndex) {
    wxString out;
    *accelIndex = -1;
    for (size_t i = 0; i < caption.length(); ++i) {
        wxUniChar c = caption[i];
        if (c == '&' && i + 1 < caption.length()) {
            ++i;
            if (caption[i] != '&' && *accelIndex < 0)
                *accelIndex = static_cast<int>(out.length());
            out += caption[i];
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

VumoBitmapButton::VumoBitmapButton() {
    Init();
}

VumoBitmapButton::VumoBitmapButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                                   const wxPoint& pos, const wxSize& size, long style,
                                   const wxValidator& validator, const wxString& name) {
    Init();
    Create(parent, id, bitmap, pos, size, style, validator, name);
}

void VumoBitmapButton::Init() {
    m_current = kNormal;
    m_marginX = m_marginY = 0;
    // Bound before the window exists: inside a window already on screen the
    // creation event comes while the window is being created.
    Bind(wxEVT_CREATE, &VumoBitmapButton::OnCreated, this);
    Bind(wxEVT_ENTER_WINDOW, &VumoBitmapButton::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &VumoBitmapButton::OnLeave, this);
    for (const wxEventTypeTag<wxMouseEvent>& t :
         std::initializer_list<wxEventTypeTag<wxMouseEvent>>{
             wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
             wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK,
             wxEVT_AUX1_DOWN, wxEVT_AUX1_UP, wxEVT_AUX1_DCLICK, wxEVT_AUX2_DOWN, wxEVT_AUX2_UP,
             wxEVT_AUX2_DCLICK, wxEVT_MOTION, wxEVT_MOUSEWHEEL})
        Bind(t, &VumoBitmapButton::OnMouse, this);
    Bind(wxEVT_PAINT, &VumoBitmapButton::OnPaint, this);
}

bool VumoBitmapButton::Create(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                              const wxPoint& pos, const wxSize& size, long style,
                              const wxValidator& validator, const wxString& name) {
    if (!(style & wxBORDER_MASK))
        style |= wxBORDER_NONE;
    if (!wxControl::Create(parent, id, pos, size, style, validator, name))
        return false;
    m_normal = bitmap;
    m_current = kNormal;
    MakeCaptionFont();
    return true;
}

void VumoBitmapButton::MakeCaptionFont() {
    wxFont font = GetFont();
    if (!font.IsOk())
        font = *wxNORMAL_FONT;
    font.SetPointSize(kCaptionPoints);
    font.SetWeight(wxFONTWEIGHT_LIGHT);
    m_captionFont = font;
}

void VumoBitmapButton::SetNormalBitmap(const wxBitmap& bitmap) {
    m_normal = bitmap;
    if (m_current == kNormal)
        Refresh();
}

void VumoBitmapButton::SetMargins(int x, int y) {
    m_marginX = x;
    m_marginY = y;
    InvalidateBestSize();
}

void VumoBitmapButton::SetCaption(const wxString& caption) {
    m_caption = caption;
    InvalidateBestSize();
    Refresh();
}

const wxBitmap& VumoBitmapButton::GetCurrentBitmap() const {
    switch (m_current) {
        case kHover:
            return m_hover;
        case kSelected:
            return m_selected;
        case kFocus:
            return m_focus;
        default:
            return m_normal;
    }
}

bool VumoBitmapButton::SetState(int state) {
    int which = kNormal;
    const wxBitmap* candidate = &m_normal;
    if (state == kSelected) {
        which = kSelected;
        candidate = &m_selected;
    } else if (state == kFocus) {
        which = kFocus;
        candidate = &m_focus;
    } else if (state == kHover) {
        which = kHover;
        candidate = &m_hover;
    }
    if (!candidate->IsOk()) {
        which = kNormal;
        candidate = &m_normal;
        if (!candidate->IsOk())
            return false;
    }
    if (which != m_current) {
        m_current = which;
        Refresh();
    }
    return true;
}

wxSize VumoBitmapButton::GetNeededSize() const {
    int accel;
    wxString text = DrawnCaption(m_caption, &accel);
    int w = 0, h = 0;
    if (!text.empty())
        GetTextExtent(text, &w, &h, nullptr, nullptr, &m_captionFont);
    const wxBitmap& pic = GetCurrentBitmap();
    int pw = pic.IsOk() ? pic.GetWidth() : 0;
    int ph = pic.IsOk() ? pic.GetHeight() : 0;
    int width = w < 2 * m_marginX + pw ? pw : w;
    int height = 3 * m_marginY + ph + h;
    return wxSize(width, height);
}

wxSize VumoBitmapButton::DoGetBestSize() const {
    return GetNeededSize();
}

void VumoBitmapButton::FitToContent() {
    wxSize need = GetNeededSize();
    wxSize now = GetSize();
    if (static_cast<long>(need.x) * need.y > static_cast<long>(now.x) * now.y) {
        SetSize(need);
        SetMinSize(need);
        if (GetParent())
            GetParent()->Layout();
    }
}

void VumoBitmapButton::OnCreated(wxWindowCreateEvent& event) {
    event.Skip();
    if (event.GetWindow() != this)
        return;
    // A button created inside a window already on screen hears this during
    // its own creation, before the layout loader has given it its font,
    // caption and margins: measure once the loader is done.
    CallAfter([this] {
        MakeCaptionFont();
        FitToContent();
    });
}

void VumoBitmapButton::OnEnter(wxMouseEvent&) {
    SetState(kHover);
}

void VumoBitmapButton::OnLeave(wxMouseEvent&) {
    SetState(kNormal);
}

void VumoBitmapButton::OnMouse(wxMouseEvent& event) {
    // A press counts at once, and so does every move with the button held;
    // the release adds nothing. The event stops here either way.
    if (!event.LeftIsDown() || event.LeftUp())
        return;
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    wxPostEvent(parent, click);
}

void VumoBitmapButton::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize client = GetClientSize();
    wxFont previous = dc.GetFont();

    dc.SetFont(m_captionFont);
    dc.SetTextForeground(IsEnabled() ? *wxWHITE : kCaptionDisabled);
    int accel;
    wxString text = DrawnCaption(m_caption, &accel);
    wxCoord w = 0, h = 0;
    if (!text.empty()) {
        dc.GetTextExtent(text, &w, &h);
        wxRect where((client.x - w) / 2, client.y - h - m_marginY, w, h);
        dc.DrawLabel(text, where, wxALIGN_LEFT | wxALIGN_TOP, accel);
    }

    // While disabled the layout's disabled picture is shown (the normal one
    // when it has none): a disabled action must look unavailable.
    const wxBitmap* pic = &GetCurrentBitmap();
    if (!IsEnabled())
        pic = m_disabled.IsOk() ? &m_disabled : &m_normal;
    if (pic->IsOk())
        dc.DrawBitmap(*pic, (client.x - pic->GetWidth()) / 2, m_marginY, true);

    dc.SetFont(previous);
}

// ---- layout handler -----------------------------------------------------------

bool VumoBitmapButtonXmlHandler::CanHandle(wxXmlNode* node) {
    return IsOfClass(node, "VumoBitmapButton");
}

wxObject* VumoBitmapButtonXmlHandler::DoCreateResource() {
    XRC_MAKE_INSTANCE(button, VumoBitmapButton)

    button->Create(m_parentAsWindow, GetID(), GetBitmap("bitmap", wxART_BUTTON), GetPosition(),
                   GetSize(), GetStyle("style", wxBU_AUTODRAW), wxDefaultValidator, GetName());
    if (GetBool("default", 0)) {
        if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(button)))
            tlw->SetDefaultItem(button);
    }
    SetupWindow(button);

    if (HasParam("bitmap"))
        button->SetNormalBitmap(GetBitmap("bitmap", wxART_OTHER));
    if (HasParam("selected"))
        button->SetBitmapSelected(GetBitmap("selected", wxART_OTHER));
    if (HasParam("focus"))
        button->SetBitmapFocus(GetBitmap("focus", wxART_OTHER));
    if (HasParam("disabled"))
        button->SetBitmapDisabled(GetBitmap("disabled", wxART_OTHER));
    if (HasParam("hover"))
        button->SetBitmapHover(GetBitmap("hover", wxART_OTHER));
    if (HasParam("margin")) {
        wxSize margin = GetSize("margin");
        button->SetMargins(margin.x, margin.y);
    }
    if (HasParam("label")) {
        wxString label = GetText("label");
        button->SetLabel(label);
        button->SetCaption(label);
    }
    return button;
}

void RegisterPelnixXrcHandlers() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    wxXmlResource::Get()->AddHandler(new VumoBitmapButtonXmlHandler);
}
