// Translated texts used as formats: the translation when its conversions are
// the original's (app/format_check.h), else the original, with a trace.
#pragma once

#include <wx/string.h>

namespace px::app {

// `translated` is the translation of `original` (the English text in the
// source, in the form that fits the number for plural texts).
wxString TranslatedFormat(const wxString& translated, const char* original);

}  // namespace px::app
