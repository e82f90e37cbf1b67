#include "ui/bitmap_button.h"

#include <wx/artprov.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

wxIMPLEMENT_DYNAMIC_CLASS(VumoBitmapButton, wxButton);
wxIMPLEMENT_DYNAMIC_CLASS(VumoBitmapButtonXmlHandler, wxBitmapButtonXmlHandler);

namespace {

constexpr int kCaptionPoints = 12;
const wxString kNoCaption = " ";

// The caption without its mnemonic marks, as it is shown.
wxString ShownCaption(const wxString& caption) {
    return wxControl::RemoveMnemonics(caption);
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
    Bind(wxEVT_BUTTON, &VumoBitmapButton::OnNativeClick, this);
}

bool VumoBitmapButton::Create(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                              const wxPoint& pos, const wxSize& size, long style,
                              const wxValidator& validator, const wxString& name) {
    if (!(style & wxBORDER_MASK))
        style |= wxBORDER_NONE;
    // wxBU_AUTODRAW is a bitmap button's style; the native button draws its
    // pictures by itself.
    style &= ~static_cast<long>(wxBU_AUTODRAW);
    // The toolkit shows a picture beside a text only on a button created with
    // a text; the caption replaces this placeholder.
    if (!wxButton::Create(parent, id, kNoCaption, pos, size, style, validator, name))
        return false;
    MakeCaptionFont();
    SetForegroundColour(*wxWHITE);  // the caption, on the skin's dark ground
    SetNormalBitmap(bitmap);
    m_current = kNormal;
    return true;
}

void VumoBitmapButton::MakeCaptionFont() {
    // The desktop's interface face: a layout's font family (or none) must
    // not drop the caption to a serif fallback.
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!font.IsOk())
        font = *wxNORMAL_FONT;
    font.SetPointSize(kCaptionPoints);
    font.SetWeight(wxFONTWEIGHT_LIGHT);
    m_captionFont = font;
    SetFont(m_captionFont);
}

void VumoBitmapButton::SetNormalBitmap(const wxBitmap& bitmap) {
    m_normal = bitmap;
    if (m_current == kNormal && bitmap.IsOk()) {
        wxButton::SetBitmapLabel(bitmap);
        SetBitmapPosition(wxTOP);
    }
    InvalidateBestSize();
}

void VumoBitmapButton::SetBitmapSelected(const wxBitmap& bitmap) {
    m_selected = bitmap;
    wxButton::SetBitmapPressed(bitmap);
}

void VumoBitmapButton::SetBitmapFocus(const wxBitmap& bitmap) {
    m_focus = bitmap;
    wxButton::SetBitmapFocus(bitmap);
}

void VumoBitmapButton::SetBitmapDisabled(const wxBitmap& bitmap) {
    m_disabled = bitmap;
    wxButton::SetBitmapDisabled(bitmap);
}

void VumoBitmapButton::SetBitmapHover(const wxBitmap& bitmap) {
    m_hover = bitmap;
    wxButton::SetBitmapCurrent(bitmap);
}

void VumoBitmapButton::SetMargins(int x, int y) {
    m_marginX = x;
    m_marginY = y;
    InvalidateBestSize();
}

void VumoBitmapButton::SetCaption(const wxString& caption) {
    m_caption = caption;
    SetLabel(caption.empty() ? kNoCaption : caption);
    InvalidateBestSize();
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
        wxButton::SetBitmapLabel(*candidate);
        Refresh();
    }
    return true;
}

wxSize VumoBitmapButton::GetNeededSize() const {
    wxString text = ShownCaption(m_caption);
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
    // The native button adds its own padding around picture and caption.
    wxSize best = GetNeededSize();
    best.IncTo(wxButton::DoGetBestSize());
    return best;
}

void VumoBitmapButton::FitToContent() {
    wxSize need = GetNeededSize();
    wxSize now = GetSize();
    if (static_cast<long>(need.x) * need.y > static_cast<long>(now.x) * now.y) {
        // Never smaller than the native button needs to show both.
        need.IncTo(wxButton::DoGetBestSize());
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
    // its own creation, before the layout loader has given it its caption
    // and margins: measure once the loader is done.
    CallAfter([this] {
        MakeCaptionFont();
        FitToContent();
    });
}

void VumoBitmapButton::OnEnter(wxMouseEvent& event) {
    event.Skip();
    SetState(kHover);
}

void VumoBitmapButton::OnLeave(wxMouseEvent& event) {
    event.Skip();
    SetState(kNormal);
}

void VumoBitmapButton::OnNativeClick(wxCommandEvent& event) {
    // A press by keyboard or by an assistive technology reaches the parent
    // posted, like a mouse press: an action that opens a modal dialog must
    // not run inside the toolkit's (or the accessibility bus's) call.
    if (event.GetEventObject() != this || !GetParent())
        return event.Skip();
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    wxPostEvent(GetParent(), click);
}

void VumoBitmapButton::OnMouse(wxMouseEvent& event) {
    // A press counts at once, and so does every move with the button held;
    // the release adds nothing. The event stops here either way, so the
    // native button does not report a second click on the release (the
    // keyboard still presses it natively).
    if (!event.LeftIsDown() || event.LeftUp())
        return;
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    wxPostEvent(parent, click);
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
    if (HasParam("label"))
        button->SetCaption(GetText("label"));  // also the button's label
    return button;
}

void RegisterPelnixXrcHandlers() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    wxXmlResource::Get()->AddHandler(new VumoBitmapButtonXmlHandler);
}
