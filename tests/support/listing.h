// The names in a folder, for tests that check what was left behind.
#pragma once

#include <string>
#include <vector>

namespace px::test {

// The names in `dir`, without "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> Listing(const std::string& dir);

}  // namespace px::test
