// The product's names as the program shows them.
#pragma once

namespace px {

// Title of the program's notices and questions (about box, set-up question,
// search progress, no-server notice).
constexpr char kProductTitle[] = "Tormelin";
// Name of the main window, followed there by the version.
constexpr char kProgramTitle[] = "Vumo Pelnix";

}  // namespace px
