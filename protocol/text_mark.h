// Marks a text of the core for the translation templates without translating
// it: the user interface translates it (wxGetTranslation) when it shows it.
#pragma once

#define PX_TEXT(text) text
