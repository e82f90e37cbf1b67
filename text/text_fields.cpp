/*
 * Copies a format text, putting the arguments in turn into its %s and %d fields and turning %%
 * into %.
 */
#include "text/text_fields.h"

namespace px {

std::string FillTextFields(const std::string& format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size() + 32);
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            char f = format[i + 1];
            if (f == '%') {
                out += '%';
                ++i;
                continue;
            }
            // With args {"a","b"}, "%s-%s-%s" gives "a-b-%s": fields past the last argument are
            // copied as typed.
            if ((f == 's' || f == 'd') && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace px
