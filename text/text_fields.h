// Filling the fields of a format text from a layout or a catalogue. Free of
// any GUI code, so that GUI-free row builders share it with the dialogs.
#pragma once

#include <string>
#include <vector>

namespace px {

// Fills the "%s" and "%d" fields of `format` in order with `args` ("%%"
// gives "%"). Fields beyond the arguments stay as they are; nothing is
// interpreted as a printf conversion, so a damaged format can do no harm.
std::string FillTextFields(const std::string& format, const std::vector<std::string>& args);

}  // namespace px
