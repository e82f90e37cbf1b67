// The two background checks without their threads: fetch the firmware or the
// software catalogue and say which completion the owner window is told of.
// The program's thread classes (net/ui/) run these and post the ids.
#pragma once

#include "net/update_servers.h"

namespace px {

// Completion ids the main panel handles.
constexpr int kFirmwareInfoObtainedId = 9996;
constexpr int kFirmwareInfoFailedId = 9995;
constexpr int kPelnixUpdateFetchedId = 32804;
constexpr int kPelnixUpdateFailedId = 32805;

// The firmware catalogue from the primary server, then the regional one from
// the secondary server (the secondary is not asked when the primary fails).
// Yields `failedId` on any fetch failure; after both fetches `obtainedId`
// when there is an owner to tell, else 0 (nothing to post). A document that
// does not parse still counts as fetched: readers look at the catalogue.
int RunFirmwareInfoCheck(const UpdateServers& servers, const FetchOptions& options, bool hasOwner,
                         int obtainedId = kFirmwareInfoObtainedId,
                         int failedId = kFirmwareInfoFailedId);

// The software catalogue from the primary server: kPelnixUpdateFailedId on
// failure; kPelnixUpdateFetchedId (or 0 without an owner) once parsed.
int RunPelnixUpdateCheck(const UpdateServers& servers, const FetchOptions& options, bool hasOwner);

}  // namespace px
