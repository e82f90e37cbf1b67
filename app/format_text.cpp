/*
 * Converts the translation to UTF-8 and checks it against the original with CheckedFormat. When
 * the original is used instead, it leaves a trace.
 */
#include "app/format_text.h"

#include <wx/log.h>

#include "app/format_check.h"
#include "ui/trace.h"

namespace px::app {

wxString TranslatedFormat(const wxString& translated, const char* original) {
    bool fellBack = false;
    std::string use = CheckedFormat(translated.utf8_string(), original, &fellBack);
    if (fellBack)
        wxLogTrace(kTraceApp, "translation of \"%s\" has other conversions; the original is used",
                   original);
    return wxString::FromUTF8(use);
}

}  // namespace px::app
