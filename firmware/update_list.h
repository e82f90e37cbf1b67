// What the firmware update dialog shows, as plain data: its rows, which
// servers belong in the list, the state text of a job, whether Cancel may be
// pressed, and the summary at the end. The dialog only copies these into its
// controls.
#pragma once

#include <string>
#include <vector>

#include "net/release_catalogue.h"
#include "protocol/server_node.h"

namespace px {

class Vide_VID_Dll;
struct UpdateJob;

// Result of a job whose server came back from its restart still announcing
// the firmware it had before (the new image was not taken).
constexpr int kResultVersionUnchanged = -7;

// One list row: server name, model, version text, MAC text and check mark.
struct UpdateRow {
    std::string serverName;
    std::string model;    // after the model display rule
    std::string version;  // "version (build)", or the version alone
    std::string mac;
    bool checked = true;
};

UpdateRow MakeUpdateRow(const SERVER_NODE& node, int noBrand);

// 1 when the server's firmware comes from the secondary (regional) catalogue:
// no region code and a version text holding a "u" in any case; else 0.
int CatalogueSourceFlag(const SERVER_NODE& node);

// The model name to look up in the catalogue: the "P" and "e" variants of
// NX-156 and NX-256 use the entries of their base model.
std::string CatalogueModel(const std::string& modelName);

// The rows for the server `key`: its own first, then (with `group`) every
// other server of `servers`, in order, with exactly the same model name and
// the same catalogue source flag. Empty when `key` is not among `servers`.
std::vector<UpdateRow> FillUpdateList(const std::vector<SERVER_NODE>& servers,
                                      const std::string& key, bool group, int noBrand);
// The same over the engine's current list.
std::vector<UpdateRow> FillUpdateList(const Vide_VID_Dll& engine, const std::string& key,
                                      bool group, int noBrand);

// How a server's version as the lists show it ("version[.REGION] (build)")
// compares with the catalogue release `latest`: CompareVersions with the
// server first, so 2 means the catalogue is newer. Both sides carry their
// build; a server with a region code (`node`, may be null) is compared
// without its region suffix. The main list's status and the update dialog's
// latest-version question both follow this rule.
int CompareWithCatalogue(const std::string& versionText, const SERVER_NODE* node,
                         const FirmwareEntry& latest);

// How a job counts in the summary.
enum class JobOutcome { Running, Succeeded, Failed };

// A job's state and progress as read once by the dialog's tick.
struct JobSnapshot {
    bool done = false;
    int result = 0;
    int state = 0;
    int progress = 0;
    bool restartSent = false;
};
JobSnapshot Snapshot(const UpdateJob& job);

JobOutcome OutcomeOf(const JobSnapshot& job);
// Untranslated state text of the row: "Finished.", "Cancelled.", "Failed.",
// "Connecting.", "Downloading firmware.", "Uploading system firmware.",
// "Restarting system." or "Updating system.".
const char* JobStateText(const JobSnapshot& job);

// Cancel must not be pressed while a server writes its new image (progress
// 20 to 89 of a running job that is not downloading): false then; true once
// no running job is in that window.
bool CancelEnabled(const std::vector<JobSnapshot>& jobs);

// Whether ending the batch now would cut a server's update short where it
// hurts: a job in the write window above, or one whose image is written but
// whose restart request has not gone out yet. Every way of leaving the
// dialog (close box, Escape, the main window, a signal) waits while true.
bool WriteInProgress(const std::vector<JobSnapshot>& jobs);

struct JobCounts {
    int succeeded = 0;
    int failed = 0;
    int running = 0;
};
JobCounts CountJobs(const std::vector<JobSnapshot>& jobs);

// The report at the end of an upload phase.
enum class SummaryKind {
    AllSucceeded,  // "System update operation finished successfully." (information)
    Mixed,         // "System update completed. %d server(s) updated ..." (error)
    AllFailed,     // "System update failed. ..." (error)
};
SummaryKind SummaryOf(const JobCounts& counts);
// The untranslated text (a printf format with two %d for Mixed).
const char* SummaryFormat(SummaryKind kind);
// The English summary with the counts filled in.
std::string SummaryText(const JobCounts& counts);

}  // namespace px
