// Trace set-up.
#include "ui/trace.h"

#include "protocol/trace.h"

#include <cstdio>
#include <cstdlib>

#include <wx/log.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

namespace px::app {

namespace {

// Sends trace and debug records to standard error and everything else to the
// previous target (message boxes in the program), which it then owns.
class TraceToStderr : public wxLog {
public:
    explicit TraceToStderr(wxLog* previous) : m_previous(previous) {}
    ~TraceToStderr() override { delete m_previous; }

    void Flush() override {
        if (m_previous)
            m_previous->Flush();
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        if (level == wxLOG_Trace || level == wxLOG_Debug) {
            fprintf(stderr, "%s\n", static_cast<const char*>(msg.utf8_str()));
            fflush(stderr);
            return;
        }
        if (m_previous)
            m_previous->LogRecord(level, msg, info);
    }

private:
    wxLog* m_previous;
};

// The core traces from its own threads; wxLog queues those records for the
// GUI thread by itself.
void ForwardCoreTrace(const char* mask, const char* text) {
    wxLogTrace(wxString::FromUTF8(mask), "%s", wxString::FromUTF8(text));
}

}  // namespace

void InstallTraceMasks() {
    const char* env = getenv("WXTRACE");
    if (!env || !*env)
        return;
    wxStringTokenizer masks(wxString::FromUTF8(env), ",: ");
    while (masks.HasMoreTokens()) wxLog::AddTraceMask(masks.GetNextToken());
    // Builds with NDEBUG start at the Info level, which drops trace records.
    wxLog::SetLogLevel(wxLOG_Trace);
    // The previous target keeps showing the toolkit's own error boxes.
    wxLog* previous = wxLog::GetActiveTarget();
    wxLog::SetActiveTarget(new TraceToStderr(previous));
    px::SetTraceSink(&ForwardCoreTrace);
}

}  // namespace px::app
