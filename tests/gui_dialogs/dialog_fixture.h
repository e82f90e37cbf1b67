// A shown parent frame for each dialog test, and a guard that ends modal
// dialogs a failing test leaves open.
#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/app.h>

#include "gui_test.h"

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_guard = std::make_unique<px::guitest::ModalGuard>(20000);
        m_frame = new wxFrame(nullptr, wxID_ANY, "Dialog tests", wxPoint(0, 0), wxSize(700, 520));
        wxTheApp->SetTopWindow(m_frame);
        m_frame->Show();
        ASSERT_TRUE(px::guitest::WaitShown(m_frame));
    }
    void TearDown() override {
        wxTheApp->SetTopWindow(nullptr);
        m_frame->Destroy();
        px::guitest::Pump(50);
        m_guard.reset();
    }

    wxFrame* m_frame = nullptr;
    std::unique_ptr<px::guitest::ModalGuard> m_guard;
};
