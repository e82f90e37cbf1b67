// Checks a compiled message catalogue (.mo file) before the toolkit's loader
// sees it: the loader trusts the counts and offsets inside the file, so a
// truncated or damaged catalogue would make it read outside the file.
// GUI-free; works on a byte buffer so that a fuzz harness can call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace px::app {

// Catalogues larger than this are not loaded (the program's are a few KiB).
constexpr size_t kCatalogueMaxBytes = 8u * 1024u * 1024u;

// True when the buffer is a catalogue whose header, string tables, every
// string (with its terminating NUL) and hash table lie inside it.
bool IsValidCatalogue(const uint8_t* data, size_t size);

// The same for a file: it must be a regular file of at most
// kCatalogueMaxBytes. False when it cannot be read.
bool IsValidCatalogueFile(const std::string& path);

// Of the catalogue files the toolkit would load for `domain` in language
// `canonical` ("de_DE": de_DE/LC_MESSAGES, de_DE, then de/LC_MESSAGES, de,
// each below `langDir`), the first present one of each language name that
// fails the check; empty when none does.
std::string FirstDamagedCatalogue(const std::string& langDir, const std::string& canonical,
                                  const std::string& domain);

}  // namespace px::app
