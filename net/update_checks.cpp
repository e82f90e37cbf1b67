/*
 * Turns the outcome of a catalogue fetch into the completion id a thread posts, where 0 means
 * nothing to post.
 */
#include "net/update_checks.h"

namespace px {

int RunFirmwareInfoCheck(const UpdateServers& servers, const FetchOptions& options, bool hasOwner,
                         int obtainedId, int failedId) {
    if (FetchFirmwareCatalogues(servers, options) != CatalogueFetch::Ok)
        return failedId;
    // Failure ids are returned even without an owner; Post drops them then.
    return hasOwner ? obtainedId : 0;
}

int RunPelnixUpdateCheck(const UpdateServers& servers, const FetchOptions& options, bool hasOwner) {
    if (!FetchSoftwareCatalogue(servers, options))
        return kPelnixUpdateFailedId;
    return hasOwner ? kPelnixUpdateFetchedId : 0;
}

}  // namespace px
