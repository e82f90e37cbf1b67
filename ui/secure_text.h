// Overwriting a secret held in a toolkit string (a password typed into a
// dialog) before the string lets go of its buffer.
#pragma once

#include <wx/string.h>

#include "protocol/secure_clear.h"

// Overwrites every character the string's buffer holds (up to its
// capacity), then empties it.
inline void SecureClear(wxString& text) {
    text.resize(text.capacity());
    if (!text.empty())
        px::SecureClear(const_cast<wxStringCharType*>(text.wx_str()),
                        text.length() * sizeof(wxStringCharType));
    text.clear();
}
