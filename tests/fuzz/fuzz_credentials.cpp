// Fuzz target: the command-line program's credentials file ("user=" and
// "password=" lines) may hold anything; reading it never asks the terminal
// and either fails with a reason or yields a single-line password.
#include <cstdint>
#include <string>

#include "cli/credentials.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::WriteScratch(data, size);  // a private 0600 file
    px::cli::Credentials creds;
    px::cli::CredentialSource source = px::cli::CredentialSource::None;
    std::string error;
    if (px::cli::ReadCredentials(path, "admin", &creds, &source, &error)) {
        fuzz::Check(source == px::cli::CredentialSource::File);
        fuzz::Check(creds.password.find('\n') == std::string::npos);
        fuzz::Check(creds.user.find('\n') == std::string::npos);
        fuzz::Check(error.empty());
    } else {
        fuzz::Check(!error.empty());
        // A refusal never quotes the file's secret.
        fuzz::Check(creds.password.size() < 3 || error.find(creds.password) == std::string::npos);
    }
    px::cli::Scrub(&creds.password);
    fuzz::Check(creds.password.empty());
    return 0;
}
