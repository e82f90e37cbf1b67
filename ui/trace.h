// Trace masks of the program's diagnostic output. Messages go through
// wxLogTrace and are shown on standard error only for the masks that the
// WXTRACE environment variable names (comma-separated), e.g.
//   WXTRACE=discovery,requests ./Pelnix
// Nothing is written to a file.
#pragma once

namespace px::app {

constexpr char kTraceDiscovery[] = "discovery";  // searches, rows, firmware status
constexpr char kTraceRequests[] = "requests";    // actions on servers and their results
constexpr char kTraceApp[] = "app";              // start-up, language, relaunch
constexpr char kTraceLayout[] = "layout";        // where each wizard page put its controls

// Adds the masks named by WXTRACE (the toolkit does this itself in debug
// builds; this makes it independent of the build) and sends trace output to
// standard error.
void InstallTraceMasks();

}  // namespace px::app
