// pelnix-cli firmware-status: the firmware catalogue from the update servers
// and, for each server found, whether newer firmware exists.
#include <cstdio>
#include <string>

#include "list/server_list_model.h"
#include "cli/cli_common.h"
#include "net/release_catalogue.h"
#include "net/update_servers.h"

namespace px::cli {

namespace {

const char kFirmwareHelp[] =
    "Usage: pelnix-cli firmware-status [--timeout S] [--json]\n"
    "\n"
    "Fetches the firmware catalogue from the update servers configured in\n"
    "Pelnix.ini ([Info] Update Server, Regional Update Server), searches for\n"
    "servers and shows for each whether newer firmware exists, by the rule of the\n"
    "desktop program's list.\n"
    "\n"
    "Exit status: 0 done, 1 no server found, 2 catalogue not fetched or other error.\n";

// Any image value other than the three named statuses becomes "not_supported", so the JSON status
// key always has one of four fixed values.
const char* StatusKey(int image) {
    switch (image) {
        case app::kStatusLatest: return "up_to_date";
        case app::kStatusReminder: return "update_available";
        case app::kStatusFailed: return "failed_to_check";
        default: return "not_supported";
    }
}

}  // namespace

int RunFirmwareStatus(const CommandArgs& argv) {
    Args args;
    std::string error;
    if (!args.Parse(argv, {"--timeout"}, {"--json", "--help"}, &error))
        return Fail("firmware-status", error, kExitError);
    if (args.Has("--help")) {
        std::fputs(kFirmwareHelp, stdout);
        return kExitOk;
    }
    SearchOptions options;
    if (args.Has("--timeout") && !ParseSeconds(args.Value("--timeout"), &options.timeoutMs))
        return Fail("firmware-status", "--timeout needs a number of seconds", kExitError);

    // The catalogue is fetched before the search. Only a failure of the primary server makes it
    // unusable, so a failed regional fetch still counts as fetched; the JSON output reports the
    // regional fetch separately as regional_fetched.
    UpdateServers servers = ReadUpdateServers(DataFile("Pelnix.ini"));
    FetchOptions fetch;
    fetch.trustFile = servers.trustFile;
    CatalogueFetch fetched = FetchFirmwareCatalogues(servers, fetch);
    const bool usable = fetched != CatalogueFetch::PrimaryFailed;
    const FirmwareCatalogue& catalogue = GetFirmwareCatalogue();

    Vide_VID_Dll engine;
    PrepareEngine(&engine);
    SearchResult r = Search(&engine, options);
    // A failed search exits with status 2 before anything is printed. After a good search the
    // sockets are closed, and the found servers are still read from the engine afterwards.
    if (r.rc != RC_OK) return Fail("firmware-status", ResultText(r.rc), kExitError, r.rc);
    engine.CloseSockets();

    nlohmann::json list = nlohmann::json::array();
    int count = engine.GetServerCount();
    // The header is printed only in text mode and only when at least one server answered, so an
    // empty result leaves stdout empty.
    if (!args.Has("--json") && count > 0)
        std::printf("%-20s %-15s %-14s %-22s %-18s %s\n", "NAME", "ADDRESS", "MODEL", "FIRMWARE",
                    "STATUS", "LATEST");
    for (int i = 0; i < count; ++i) {
        SERVER_NODE n;
        if (!engine.GetServer(i, &n)) continue;
        // A server that reports its own model name has it mapped into the catalogue's naming.
        // Otherwise the display fallback is used, and the same name drives both the status and the
        // lookup for the latest version.
        std::string model = n.ModelName[0] ? app::CatalogueModelName(n.ModelName)
                                           : ModelForDisplay(n);
        std::string version = VersionForDisplay(n);
        app::FirmwareStatus status =
            app::EvaluateFirmwareStatus(catalogue, usable, model, version, &n);
        std::string latest;
        // The catalogue the status above came from.
        auto entry = catalogue.FindModel(model, app::CatalogueSourceFor(&n));
        // The first firmware entry of the model is shown as "version (build)", for example version
        // 2.1 with build 345 gives "2.1 (345)". With no entry or an empty firmware list, this
        // prints "--" in text and null in JSON.
        if (entry && !entry->firmware.empty())
            latest = entry->firmware.front().version + " (" + entry->firmware.front().buildNumber +
                     ")";
        if (args.Has("--json")) {
            nlohmann::json j = ServerJson(n);
            j["status"] = StatusKey(status.image);
            j["status_text"] = status.text;
            j["latest"] = latest.empty() ? nlohmann::json(nullptr) : nlohmann::json(latest);
            list.push_back(j);
        } else {
            std::printf("%-20s %-15s %-14s %-22s %-18s %s\n", n.ServerName,
                        FormatIp(n.IpAddress).c_str(), model.c_str(), version.c_str(), status.text,
                        latest.empty() ? "--" : latest.c_str());
        }
    }
    if (args.Has("--json")) {
        nlohmann::json out;
        // The JSON is printed once, after all servers, even when the catalogue failed. The replace
        // error handler keeps invalid UTF-8 in a server name from throwing during dump.
        out["catalogue"] = {{"fetched", usable},
                            {"regional_fetched", fetched == CatalogueFetch::Ok},
                            {"loaded", catalogue.IsLoaded()}};
        out["servers"] = list;
        std::printf("%s\n",
                    out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
    // The exit checks come after the output, so the listing still appears. A failed catalogue wins
    // over an empty search: exit 2 is returned before exit 1.
    if (!usable)
        return Fail("firmware-status",
                    "the firmware catalogue could not be fetched from " + servers.primary,
                    kExitError);
    if (count == 0) {
        std::fprintf(stderr, "No server found.\n");
        return kExitNegative;
    }
    return kExitOk;
}

}  // namespace px::cli
