/*
 * Turns the engine's server records into the update dialog's plain data and reads the jobs back
 * for it. FillUpdateList chooses the rows, the chosen server first and then, with grouping, its
 * peers of the same model and catalogue source, each built by MakeUpdateRow. CompareWithCatalogue
 * lines a server's version text up with a catalogue release. Snapshot loads a job's atomics once,
 * and the state text, Cancel rule, write window, counts and summary work only from those
 * snapshots, never from the shared job itself.
 */
#include "firmware/update_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>

#include "firmware/firmware_image.h"
#include "firmware/update_job.h"
#include "protocol/engine.h"

namespace px {

UpdateRow MakeUpdateRow(const SERVER_NODE& node, int noBrand) {
    UpdateRow row;
    row.serverName = node.ServerName;
    // DisplayModel wins when it is non-empty, else ModelName; either goes through the display rule
    // with `noBrand`.
    row.model = ModelDisplayName(node.DisplayModel[0] ? node.DisplayModel : node.ModelName, noBrand);
    row.version = node.FirmwareVersion;
    // Version "2.1" with build "77" gives "2.1 (77)"; with an empty build the version stands
    // alone.
    if (node.FirmwareBuild[0])
        row.version += std::string(" (") + node.FirmwareBuild + ")";
    row.mac = node.MacText;
    return row;
}

int CatalogueSourceFlag(const SERVER_NODE& node) {
    // A region code forces 0 whatever the version holds; "3.2u" without a region code gives 1.
    if (node.RegionCode != 0)
        return 0;
    for (const char* p = node.FirmwareVersion; *p; ++p) {
        if (std::tolower(static_cast<unsigned char>(*p)) == 'u')
            return 1;
    }
    return 0;
}

std::string CatalogueModel(const std::string& modelName) {
    static const char* const kVariants[] = {"NX-156P", "NX-156e", "NX-256P", "NX-256e"};
    // The match ignores case, and substr keeps the name as given, so "nx-156p" becomes "nx-156";
    // any other name comes back unchanged.
    for (const char* v : kVariants) {
        if (strcasecmp(modelName.c_str(), v) == 0)
            return modelName.substr(0, 6);
    }
    return modelName;
}

std::vector<UpdateRow> FillUpdateList(const std::vector<SERVER_NODE>& servers,
                                      const std::string& key, bool group, int noBrand) {
    std::vector<UpdateRow> rows;
    // MAC keys match without regard to case, while model names below must match exactly.
    auto sameKey = [](const char* a, const std::string& b) { return strcasecmp(a, b.c_str()) == 0; };
    auto own = std::find_if(servers.begin(), servers.end(),
                            [&](const SERVER_NODE& n) { return sameKey(n.MacText, key); });
    if (own == servers.end())
        return rows;
    rows.push_back(MakeUpdateRow(*own, noBrand));
    if (!group)
        return rows;
    // Computed once for the key server; every peer is measured against it.
    const int source = CatalogueSourceFlag(*own);
    for (const SERVER_NODE& n : servers) {
        // The key server is skipped here so that it appears only once, as the first row.
        if (sameKey(n.MacText, key) || std::string(n.ModelName) != own->ModelName ||
            CatalogueSourceFlag(n) != source)
            continue;
        rows.push_back(MakeUpdateRow(n, noBrand));
    }
    return rows;
}

std::vector<UpdateRow> FillUpdateList(const Vide_VID_Dll& engine, const std::string& key,
                                      bool group, int noBrand) {
    std::vector<SERVER_NODE> servers;
    SERVER_NODE node;
    // GetServer is read by index until it returns false, each record copied into the local list.
    for (int i = 0; engine.GetServer(i, &node); ++i)
        servers.push_back(node);
    return FillUpdateList(servers, key, group, noBrand);
}

int CompareWithCatalogue(const std::string& versionText, const SERVER_NODE* node,
                         const FirmwareEntry& latest) {
    std::string own = versionText;
    // With a null `node` the text is compared as given, with no region removed.
    if (node && node->RegionCode != 0) {
        // "version.REGION (build)": the region goes, the build stays.
        size_t dot = versionText.rfind('.');
        // "1.4.EU (55)" with build 55 cuts at the last dot and becomes "1.4 (55)".
        own = (dot == std::string::npos ? versionText : versionText.substr(0, dot)) + " (" +
              node->FirmwareBuild + ")";
    }
    return CompareVersions(own, latest.version + " (" + latest.buildNumber + ")");
}

JobSnapshot Snapshot(const UpdateJob& job) {
    JobSnapshot s;
    // Each field is a separate load, so fields may come from slightly different moments of the
    // worker.
    s.done = job.done.load() != 0;
    s.result = job.result.load();
    s.state = job.state.load();
    s.progress = job.progress.load();
    s.restartSent = job.restartSent.load() != 0;
    return s;
}

JobOutcome OutcomeOf(const JobSnapshot& job) {
    if (!job.done)
        return JobOutcome::Running;
    // Any result other than RC_OK counts as Failed, including a cancel and
    // kResultVersionUnchanged.
    return job.result == RC_OK ? JobOutcome::Succeeded : JobOutcome::Failed;
}

const char* JobStateText(const JobSnapshot& job) {
    // Done takes precedence over state, so a finished job shows its result, never its last stage.
    if (job.done) {
        if (job.result == RC_OK)
            return "Finished.";
        return job.result == RC_CANCELLED ? "Cancelled." : "Failed.";
    }
    switch (job.state) {
        case kJobConnecting:
            return "Connecting.";
        case kJobDownloading:
            return "Downloading firmware.";
        case kJobUploading:
            return "Uploading system firmware.";
        case kJobRestarting:
            return "Restarting system.";
        // kJobUpdating lands here, and so do kJobIdle and kJobFinished while done is still unset.
        default:
            return "Updating system.";
    }
}

bool CancelEnabled(const std::vector<JobSnapshot>& jobs) {
    for (const JobSnapshot& j : jobs) {
        // A job updating at progress 50 disables Cancel; at 90, restarting, it no longer does. A
        // downloading job never blocks, whatever its progress.
        if (!j.done && j.state != kJobDownloading && j.progress >= 20 && j.progress <= 89)
            return false;
    }
    return true;
}

bool WriteInProgress(const std::vector<JobSnapshot>& jobs) {
    if (!CancelEnabled(jobs))
        return true;
    for (const JobSnapshot& j : jobs) {
        // Restarting without restartSent is the pause between closing the port and sending the
        // restart request.
        if (!j.done && j.state == kJobRestarting && !j.restartSent)
            return true;
    }
    return false;
}

JobCounts CountJobs(const std::vector<JobSnapshot>& jobs) {
    JobCounts c;
    for (const JobSnapshot& j : jobs) {
        switch (OutcomeOf(j)) {
            case JobOutcome::Running:
                ++c.running;
                break;
            case JobOutcome::Succeeded:
                ++c.succeeded;
                break;
            case JobOutcome::Failed:
                ++c.failed;
                break;
        }
    }
    return c;
}

SummaryKind SummaryOf(const JobCounts& counts) {
    // No failures means AllSucceeded, even with jobs still running or with no jobs at all.
    if (counts.failed == 0)
        return SummaryKind::AllSucceeded;
    return counts.succeeded > 0 ? SummaryKind::Mixed : SummaryKind::AllFailed;
}

const char* SummaryFormat(SummaryKind kind) {
    switch (kind) {
        case SummaryKind::AllSucceeded:
            return "System update operation finished successfully.";
        case SummaryKind::Mixed:
            return "System update completed. %d server(s) updated successfully, %d server(s) "
                   "failed to be updated.";
        case SummaryKind::AllFailed:
            break;
    }
    return "System update failed. Please check the network connection and the firmware version "
           "of the system; or update the firmware from the system administration web page.";
}

std::string SummaryText(const JobCounts& counts) {
    SummaryKind kind = SummaryOf(counts);
    // Only Mixed holds format specifiers; the other texts are returned verbatim.
    if (kind != SummaryKind::Mixed)
        return SummaryFormat(kind);
    char buf[256];
    // With 2 succeeded and 1 failed: "System update completed. 2 server(s) updated successfully, 1
    // server(s) failed to be updated."
    std::snprintf(buf, sizeof buf, SummaryFormat(kind), counts.succeeded, counts.failed);
    return buf;
}

}  // namespace px
