/*
 * Lists a folder's entries by name through opendir and readdir, drops the two dot entries and
 * sorts the rest, so tests can compare exact lists.
 */
#include "listing.h"

#include <dirent.h>

#include <algorithm>

namespace px::test {

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace px::test
