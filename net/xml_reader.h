// A small XML document reader for the release catalogues. It builds a tree of
// elements with their direct text and refuses anything a catalogue never
// needs and a hostile document could abuse: document type declarations (and
// so every entity definition), nesting past a depth limit, oversized input.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace px {

struct XmlNode {
    std::string name;  // element name, exact
    std::string text;  // character data directly inside the element, untrimmed
    std::vector<std::unique_ptr<XmlNode>> children;

    // First child element with this exact name, or null.
    const XmlNode* Child(const char* childName) const;
};

struct XmlLimits {
    size_t maxBytes = 8u * 1024u * 1024u;  // whole document
    int maxDepth = 32;                     // element nesting, the root is depth 1
    size_t maxElements = 200000;
};

// Parses one whole document (UTF-8 unless its declaration names another
// encoding the reader knows). Null on any failure, with a reason in `error`.
std::unique_ptr<XmlNode> ParseXml(const std::string& document, const XmlLimits& limits = {},
                                  std::string* error = nullptr);

}  // namespace px
