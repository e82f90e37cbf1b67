// The record of one firmware batch: one JSON object per line and server,
// written once the batch has ended into a new file of the report folder
// (protocol/paths.h, UpdateReportFolder). It names each server, what it ran
// before and after, the result and when the update began and ended; it never
// holds a credential. No GUI header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace px {

struct SERVER_NODE;

// One server's line.
struct UpdateReportEntry {
    std::string name;
    std::string mac;
    std::string address;
    std::string model;
    std::string versionBefore, buildBefore;
    std::string versionAfter, buildAfter;
    int result = 0;          // the job's result code
    std::string resultText;  // "Finished.", "Cancelled.", "Failed." ...
    int64_t started = 0;     // seconds since the epoch; 0: never started
    int64_t ended = 0;
};

// Fills name, MAC, address, model and the version and build of `node` as
// "before" (after = false) or "after" (after = true) fields of `entry`.
void FillFromServer(const SERVER_NODE& node, bool after, UpdateReportEntry* entry);

// "2026-12-13T10:22:46Z"; empty for 0.
std::string IsoUtc(int64_t seconds);

// `text` as a JSON string literal (quotes included). Bytes that are not
// valid UTF-8 become U+FFFD, so a hostile server name cannot break the line.
std::string JsonString(const std::string& text);

// The JSON object of one entry, without a line end.
std::string ReportLine(const UpdateReportEntry& entry);

// Writes `entries` as a new file "update-<UTC time>[-n].jsonl" in `folder`,
// which is created (mode 0700, parents too) when missing. The file is
// created exclusively (never through an existing name or link), mode 0600,
// and synced. The path written, or empty with `error` set.
std::string WriteUpdateReport(const std::string& folder,
                              const std::vector<UpdateReportEntry>& entries, int64_t batchStart,
                              std::string* error);

// Copies the report `from` to `to` (the user's choice; replaced when it is
// a file, never followed when it is a link). False with `error` set.
bool CopyUpdateReport(const std::string& from, const std::string& to, std::string* error);

}  // namespace px
