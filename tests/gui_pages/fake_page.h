// Pages for the page-base tests: one text field bound to a string of a plain
// model; every contract call is written to a shared log, so tests check
// order and count.
#pragma once

#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "ui/dialog_page.h"

struct FakeModel {
    std::string values[3];
};

// Makes `Base` (CNotebookPage or CWizardPageBase) a page over model.values[index]:
// the value "bad" fails the check, `applyFails` makes Apply() fail (a timeout).
template <typename Base, typename Parent>
class FakePage : public Base {
public:
    FakePage(Parent* parent, FakeModel& model, int index, std::vector<std::string>& log)
        : Base(parent), m_model(model), m_index(index), m_log(log) {
        m_field = new wxTextCtrl(this, wxID_ANY);
        m_field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { this->NotifyChanged(); });
    }

    wxString GetPageTitle() const override { return wxString::Format("Page %d", m_index); }
    void FillControls() override {
        Note("fill");
        m_field->ChangeValue(wxString::FromUTF8(m_model.values[m_index]));
    }
    void ReadControls() override {
        Note("read");
        m_model.values[m_index] = m_field->GetValue().utf8_string();
    }
    PageCheck Check() override {
        Note("check");
        if (m_model.values[m_index] == kBadValue)
            return PageCheck::Fail(wxString::Format("Page %d is wrong.", m_index), m_field);
        return PageCheck::Pass();
    }
    int Apply() override {
        Note("apply");
        return applyFails ? px::RC_TIMEOUT : px::RC_OK;
    }

    static constexpr const char* kBadValue = "bad";
    wxTextCtrl* Field() const { return m_field; }
    bool applyFails = false;

private:
    void Note(const char* what) { m_log.push_back(std::string(what) + " " + std::to_string(m_index)); }

    FakeModel& m_model;
    int m_index;
    std::vector<std::string>& m_log;
    wxTextCtrl* m_field = nullptr;
};

// How many entries of `log` equal `entry`.
inline int CountOf(const std::vector<std::string>& log, const std::string& entry) {
    int n = 0;
    for (const std::string& e : log) n += e == entry;
    return n;
}
