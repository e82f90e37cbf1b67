// What the user is told when a request ends with one of the engine's result
// codes. No GUI header: the texts are message ids, translated by the caller.
#pragma once

namespace px {

// The message (untranslated id) for an engine result code other than 1.
const char* ResultCodeMessage(int result);

}  // namespace px
