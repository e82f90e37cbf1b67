// Guard for translated texts used as printf formats: a translation whose
// conversions differ from the original's (other types, another count, %n)
// would make the formatting read arguments that were never passed. GUI-free.
#pragma once

#include <string>
#include <vector>

namespace px::app {

// The argument kinds a printf format consumes, in argument order ("int",
// "long", "double", "string", ...). False when the format is malformed, uses
// %n, or mixes numbered and unnumbered arguments.
bool FormatArguments(const std::string& format, std::vector<std::string>* kinds);

// True when `translation` consumes exactly the arguments `original` does.
bool SameConversions(const std::string& original, const std::string& translation);

// `translation` when it may be used with the original's arguments, else
// `original`; `fellBack` tells which.
std::string CheckedFormat(const std::string& translation, const std::string& original,
                          bool* fellBack = nullptr);

}  // namespace px::app
