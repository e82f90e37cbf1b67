// The product's names as the program shows them.
#pragma once

namespace px {

// Title of the program's notices and questions (about box, set-up question,
// search progress, no-server notice).
constexpr char kProductTitle[] = "Tormelin";
// Name of the main window, followed there by the version.
constexpr char kProgramTitle[] = "Vumo Pelnix";

// The licence lines `--version` prints after the version.
constexpr char kLicenceNotice[] =
    "License GPL-3.0-or-later: GNU GPL version 3 or later "
    "<https://www.gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace px
