// Administrator credentials for pelnix-cli: never from the command line.
#pragma once

#include <string>

namespace px::cli {

struct Credentials {
    std::string user;  // empty: the server's administrator name
    std::string password;
    bool have = false;
};

enum class CredentialSource { File, Environment, Terminal, None };

// Reads user and password, in this order of preference: `file` (when not
// empty; "user=" and "password=" lines; refused unless it is a regular file
// of this user that nobody else may read or write), PELNIX_USER /
// PELNIX_PASSWORD, or a prompt on the terminal without echo. False with
// *error set when no credentials could be had.
bool ReadCredentials(const std::string& file, const std::string& defaultUser, Credentials* out,
                     CredentialSource* source, std::string* error);

// Overwrites the text's bytes before it is freed.
void Scrub(std::string* secret);

}  // namespace px::cli
