// The big picture buttons of the main panel: a picture per state above a
// caption, pictures swapped while the pointer is over it, and a click
// reported as soon as the left mouse button goes down on it. Declared in
// layouts under the class name "VumoBitmapButton".
#pragma once

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/font.h>
#include <wx/xrc/xh_bmpbt.h>

// A native button without border that carries the state pictures and the
// caption as its label: screen readers see a named push button, it takes
// the keyboard focus, and Space or Return press it like any button.
class VumoBitmapButton : public wxButton {
public:
    enum State { kNormal = 0, kHover = 1, kSelected = 2, kFocus = 3 };

    VumoBitmapButton();
    VumoBitmapButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxBU_AUTODRAW, const wxValidator& validator = wxDefaultValidator,
                     const wxString& name = wxButtonNameStr);
    bool Create(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxBU_AUTODRAW, const wxValidator& validator = wxDefaultValidator,
                const wxString& name = wxButtonNameStr);

    // Shows the picture of state 0 normal, 1 hover, 2 selected or 3 focus
    // (the normal picture when that state has none). False when not even the
    // normal picture is valid.
    bool SetState(int state);

    void SetNormalBitmap(const wxBitmap& bitmap);
    void SetBitmapSelected(const wxBitmap& bitmap);
    void SetBitmapFocus(const wxBitmap& bitmap);
    void SetBitmapDisabled(const wxBitmap& bitmap);
    void SetBitmapHover(const wxBitmap& bitmap);
    const wxBitmap& GetNormalBitmap() const { return m_normal; }
    const wxBitmap& GetBitmapSelected() const { return m_selected; }
    const wxBitmap& GetBitmapFocus() const { return m_focus; }
    const wxBitmap& GetBitmapDisabled() const { return m_disabled; }
    const wxBitmap& GetBitmapHover() const { return m_hover; }
    // The picture drawn now (state pictures apply while enabled).
    const wxBitmap& GetCurrentBitmap() const;
    int GetCurrentState() const { return m_current; }

    void SetMargins(int x, int y);
    int GetMarginX() const { return m_marginX; }
    int GetMarginY() const { return m_marginY; }

    // The text shown under the picture and the button's label (its name for
    // screen readers); a "&" marks the mnemonic letter.
    void SetCaption(const wxString& caption);
    const wxString& GetCaption() const { return m_caption; }
    // The desktop's interface font at 12 points, light.
    const wxFont& GetCaptionFont() const { return m_captionFont; }

    // Size that shows the current picture and the caption with the margins.
    wxSize GetNeededSize() const;

protected:
    wxSize DoGetBestSize() const override;

private:
    void Init();
    void MakeCaptionFont();
    void FitToContent();
    void OnCreated(wxWindowCreateEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnNativeClick(wxCommandEvent& event);

    wxBitmap m_normal, m_selected, m_focus, m_disabled, m_hover;
    int m_current = kNormal;
    wxString m_caption;
    wxFont m_captionFont;
    int m_marginX = 0;
    int m_marginY = 0;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(VumoBitmapButton);
};

// Builds VumoBitmapButtons from layouts: the entries of a bitmap button plus
// "hover", "margin" and "label".
class VumoBitmapButtonXmlHandler : public wxBitmapButtonXmlHandler {
public:
    VumoBitmapButtonXmlHandler() = default;
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(VumoBitmapButtonXmlHandler);
};

// Adds the program's own layout handlers (the one above) to the layout
// loader; called once at start-up after the toolkit's handlers. Later calls
// do nothing.
void RegisterPelnixXrcHandlers();
