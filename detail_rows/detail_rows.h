// The rows of the server detail dialog, built from a server's details reply
// (command 5). Free of any GUI code: the dialog only shows what this builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "text/text_fields.h"

namespace px {

// One row of the two-column list: a label and its value. Both empty make a
// separator; a label with an empty value is a header row.
struct DetailRow {
    std::string label;
    std::string value;
    bool IsSeparator() const { return label.empty() && value.empty(); }
};

// Turns an untranslated message id into the user's language. A null
// function keeps the English texts.
using DetailTranslate = std::function<std::string(const char* msgid)>;

struct DetailRows {
    std::vector<DetailRow> rows;
    // MAC text of the server's first interface ("" when the reply names none).
    std::string macText;
    // major * 100 + minor * 10 for an 8-byte version item whose second byte
    // is 254; 0 for every other version item.
    int versionNumber = 0;
};

// Every row the detail dialog shows for `reply` (header and items, `len`
// bytes). `cloudName` is the record's cloud device name ("--" or empty when
// the server reported none). Missing items never fail: their rows are left out.
DetailRows BuildDetailRows(const uint8_t* reply, size_t len, const std::string& cloudName,
                           const DetailTranslate& tr = nullptr);

// Name of a trunking (bonding) mode code; unknown codes as the number.
std::string TrunkingModeName(int code, const DetailTranslate& tr = nullptr);
// Text of a trunking group (0 to 3); empty for any other value.
std::string TrunkingGroupText(int group, const DetailTranslate& tr = nullptr);
// The cloud key shown for a MAC text of the program's own vendor prefix
// "02-4F-7D"; empty when the MAC text has another prefix or its last three
// bytes are all zero.
std::string CloudKeyText(const std::string& macText);

}  // namespace px
