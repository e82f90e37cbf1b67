// pelnix-cli restart and shutdown: the desktop program's operations with the
// login answered from a private file, the environment or the terminal.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/cli_common.h"
#include "cli/credentials.h"
#include "protocol/engine_ui.h"
#include "protocol/requests.h"

namespace px::cli {

namespace {

const char kRestartHelp[] =
    "Usage: pelnix-cli restart <MAC|NAME|ADDRESS> [--credentials FILE] [--no-wait]\n"
    "       pelnix-cli shutdown <MAC|NAME|ADDRESS> [--credentials FILE]\n"
    "\n"
    "Logs in as the server's administrator and restarts or shuts down the server.\n"
    "restart waits (up to two minutes) until the server answers again, unless\n"
    "--no-wait is given.\n"
    "\n"
    "Credentials, never taken from the command line:\n"
    "  --credentials FILE  lines \"user=NAME\" and \"password=SECRET\"; the file must\n"
    "                      be yours and readable by nobody else (chmod 600)\n"
    "  PELNIX_USER, PELNIX_PASSWORD  environment variables\n"
    "  otherwise the user name and password are asked on the terminal (no echo).\n"
    "\n"
    "Exit status: 0 done, 1 server not found, login refused, failure or no answer,\n"
    "2 error (no credentials, unsafe credentials file, no endpoint).\n";

// Answers the engine's login prompt once, with the credentials read before.
class FixedLogin : public ILoginPrompt {
public:
    explicit FixedLogin(Credentials* c) : m_credentials(c) {}
    // Credentials are handed over only on the first prompt and only if some were read. A second
    // prompt, for instance after a refusal, is declined instead of being answered again with the
    // same password.
    bool AskLogin(void*, const std::string&, std::string* user, std::string* password) override {
        if (m_asked || !m_credentials->have) return false;
        m_asked = true;
        *user = m_credentials->user;
        *password = m_credentials->password;
        return true;
    }
    // A refusal is only recorded here; Refused reports it afterwards.
    void ShowLoginRefused(void*) override { m_refused = true; }
    bool Refused() const { return m_refused; }

private:
    // Not owned: the Credentials must outlive this prompt, which RunRestart ensures by detaching
    // the prompt before either goes out of scope.
    Credentials* m_credentials;
    bool m_asked = false;
    bool m_refused = false;
};

}  // namespace

int RunRestart(const CommandArgs& argv, bool shutdown) {
    const char* command = shutdown ? "shutdown" : "restart";
    Args args;
    std::string error;
    std::vector<std::string> flags = {"--help"};
    // --no-wait is only in the flag list for restart, so it is not an accepted flag for shutdown.
    if (!shutdown) flags.push_back("--no-wait");
    if (!args.Parse(argv, {"--credentials", "--timeout", "--to"}, flags, &error))
        return Fail(command, error, kExitError);
    if (args.Has("--help")) {
        std::fputs(kRestartHelp, stdout);
        return kExitOk;
    }
    if (args.Operands().size() != 1)
        return Fail(command, "name one server (MAC, name or address)", kExitError);
    SearchOptions options;
    // The search may end early once no answer has come for 300 ms, which is enough to find the
    // single named server.
    options.quietMs = 300;
    if (args.Has("--timeout") && !ParseSeconds(args.Value("--timeout"), &options.timeoutMs))
        return Fail(command, "--timeout needs a number of seconds", kExitError);
    if (args.Has("--to") && !ParseDestination(args.Value("--to"), &options.destination))
        return Fail(command, "--to needs an IPv4 address or ADDRESS/PREFIX", kExitError);
    // A file or environment is read, and a file that others can read is
    // refused, before anything is sent; the terminal is asked once the
    // server (and its administrator's name) is known.
    std::string file = args.Value("--credentials");
    // An empty --credentials value is refused explicitly, because an empty file name would
    // otherwise fall through to the environment or the terminal.
    if (args.Has("--credentials") && file.empty())
        return Fail(command, "--credentials needs a file", kExitError);
    Credentials credentials;
    CredentialSource source = CredentialSource::None;
    // Credentials are read now only when a file is named or PELNIX_PASSWORD is set. Otherwise
    // reading waits until the server's administrator name is known, so the terminal prompt can
    // offer it.
    if (!file.empty() || std::getenv("PELNIX_PASSWORD")) {
        if (!ReadCredentials(file, "", &credentials, &source, &error))
            return Fail(command, error, kExitError);
    }

    Vide_VID_Dll engine;
    PrepareEngine(&engine);
    SearchResult r = Search(&engine, options);
    if (r.rc != RC_OK) return Fail(command, ResultText(r.rc), kExitError, r.rc);
    const std::string& key = args.Operands()[0];
    SERVER_NODE node;
    if (FindServerBy(engine, key, &node) < 0)
        return Fail(command, "no server answered as " + key, kExitNegative, RC_UNKNOWN);

    // Nothing was read before, so credentials are read now, with the server's administrator name
    // passed in.
    if (!credentials.have) {
        if (!ReadCredentials("", node.AdminUser, &credentials, &source, &error))
            return Fail(command, error, kExitError);
    } else if (credentials.user.empty()) {
        credentials.user = node.AdminUser;
    }
    if (credentials.user.empty()) {
        // The password is scrubbed before this early return too, so it does not stay in memory on
        // any failing path after it was read.
        Scrub(&credentials.password);
        return Fail(command, "no administrator name: set PELNIX_USER or a user= line", kExitError);
    }
    FixedLogin login(&credentials);
    // The prompt is attached only for this one operation and detached below, before FixedLogin
    // goes out of scope.
    engine.SetLoginPrompt(&login);

    int rc;
    if (shutdown) {
        rc = engine.ShutdownFromList(node.MacText);
    } else if (!args.Has("--no-wait")) {
        rc = engine.RestartFromList(node.MacText);
    } else {
        // The desktop program's gate and login, without the wait for the return.
        if (!engine.Settings().ignoreProtocolVersion &&
            node.ProtocolVersion < kRestartProtocolVersion) {
            rc = RC_UNSUPPORTED;
        } else {
            rc = engine.Login(node.MacText);
            if (rc == RC_OK) rc = engine.RestartServer(node.MacText, 0, false, nullptr);
        }
        engine.ReleasePortIfAsked();
    }
    engine.SetLoginPrompt(nullptr);
    Scrub(&credentials.password);
    // The credentials stored in the engine for this server are cleared whatever the result, after
    // the local password has been scrubbed.
    engine.SetServerCredentials(node.MacText, "", "");

    if (rc != RC_OK) {
        // A missing endpoint or a cancellation gives exit 2; any other failing result gives exit
        // 1.
        int exit = rc == RC_NO_ENDPOINT || rc == RC_CANCELLED ? kExitError : kExitNegative;
        return Fail(command, std::string(node.ServerName) + ": " + ResultText(rc), exit, rc);
    }
    if (shutdown) {
        std::printf("%s: The system is shutting down, please wait for a while.\n", node.ServerName);
    } else {
        std::printf("%s: The system is rebooting, please wait for a while.\n", node.ServerName);
        // This line is printed only on the waiting path, where RestartFromList returned RC_OK.
        if (!args.Has("--no-wait")) std::printf("%s answers again.\n", node.ServerName);
    }
    return kExitOk;
}

}  // namespace px::cli
