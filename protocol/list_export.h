// The server list written for other programs: CSV (RFC 4180, UTF-8) for a
// spreadsheet and JSON (the objects of `pelnix-cli discover --json`) for
// scripts and monitoring systems.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/server_node.h"

namespace px {

// The fields of a record a script wants, with stable names (the schema is
// kept in tests/netns_cli/server.schema.json).
nlohmann::json ServerJson(const SERVER_NODE& node);

// One CSV cell: a text a spreadsheet would take for a formula (starting with
// "=", "+", "-", "@", a tab or a carriage return) gets a leading "'"; a cell
// holding a quote, comma or line break is quoted with inner quotes doubled.
std::string CsvCell(const std::string& text);
// Header line and rows, each line ended by CR LF.
std::string WriteCsv(const std::vector<std::string>& header,
                     const std::vector<std::vector<std::string>>& rows);
// A JSON array of ServerJson objects, indented, ending with a line break.
std::string WriteServersJson(const std::vector<SERVER_NODE>& servers);

// Which form a file name asks for: true for ".json" (any case), else CSV.
bool IsJsonFileName(const std::string& path);

// Writes `text` to `path` (replacing it); false on failure.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace px
