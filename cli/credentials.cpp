// Credentials from a private file, the environment or the terminal.
#include "cli/credentials.h"

#include "protocol/secure_clear.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace px::cli {

namespace {

// Reading stops once the text holds this many bytes. The size is checked after each read, so the
// text can end up to one 512-byte buffer past this cap.
constexpr size_t kMaxFileBytes = 4096;

// An all-blank string returns empty here; without that check, substr would be called with npos as
// its start.
std::string Trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Blank lines, lines starting with "#" after trimming, and lines without "=" are skipped. Unknown
// keys are ignored, and a repeated key takes its last line's value. The call fails unless some
// password= line was seen; a file without user= leaves user empty for the caller's default.
bool FromFile(const std::string& path, Credentials* out, std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open of
    // a FIFO from waiting for a writer before the regular-file check below can reject it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot open the credentials file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = "the credentials file " + path + " is not a regular file";
        return false;
    }
    // Any group or other permission bit (for example mode 0640) is refused, as is an owner other
    // than the effective user.
    if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        *error = "the credentials file " + path +
                 " may be read or changed by others; make it yours and chmod 600 it";
        return false;
    }
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < kMaxFileBytes)
        text.append(buf, static_cast<size_t>(n));
    // buf may still hold the chunk that was read but dropped when the size cap was reached.
    std::memset(buf, 0, sizeof buf);
    ::close(fd);
    size_t pos = 0;
    bool havePassword = false;
    // After the last line, pos becomes text.size()+1. A final line without a newline is therefore
    // still parsed, and "a\n" yields the lines "a" and "".
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        std::string t = Trimmed(line);
        if (t.empty() || t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trimmed(t.substr(0, eq));
        // The password is taken as written after "=" (blanks may belong to it).
        std::string value = line.substr(line.find('=') + 1);
        // A CRLF file leaves '\r' on the raw line. Trimmed strips it from t and key, but value
        // still has it, so only that one character is dropped: "password= pw \r" gives " pw ".
        if (!value.empty() && value.back() == '\r') value.pop_back();
        if (key == "user") out->user = Trimmed(value);
        if (key == "password") {
            out->password = value;
            havePassword = true;
        }
        Scrub(&line);
        Scrub(&t);
        Scrub(&value);
    }
    Scrub(&text);
    if (!havePassword) {
        *error = "the credentials file " + path + " has no password= line";
        return false;
    }
    return true;
}

// One line from the terminal; without echo when `secret` is set.
bool AskTerminal(int tty, const std::string& prompt, bool secret, std::string* answer) {
    // If the prompt cannot be written, the read is given up before the terminal mode is touched.
    if (::write(tty, prompt.data(), prompt.size()) < 0) return false;
    termios old {};
    bool restore = false;
    // Only a secret prompt changes the mode, and only when the current settings were read, so they
    // can be put back afterwards.
    if (secret && ::tcgetattr(tty, &old) == 0) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the final Enter, so output after the password starts on a new line.
        // TCSAFLUSH discards anything typed before the prompt.
        quiet.c_lflag |= ECHONL;
        restore = ::tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    }
    answer->clear();
    char c;
    bool ok = false;
    // Characters past 256 are consumed but dropped until the newline. End of input or a read error
    // before a newline makes the call return false.
    while (::read(tty, &c, 1) == 1) {
        if (c == '\n') {
            ok = true;
            break;
        }
        if (answer->size() < 256) answer->push_back(c);
    }
    if (restore) ::tcsetattr(tty, TCSAFLUSH, &old);
    if (!answer->empty() && answer->back() == '\r') answer->pop_back();
    return ok;
}

}  // namespace

void Scrub(std::string* secret) { px::SecureClear(*secret); }

bool ReadCredentials(const std::string& file, const std::string& defaultUser, Credentials* out,
                     CredentialSource* source, std::string* error) {
    *out = Credentials();
    *source = CredentialSource::None;
    if (!file.empty()) {
        if (!FromFile(file, out, error)) return false;
        *source = CredentialSource::File;
    } else if (const char* pw = std::getenv("PELNIX_PASSWORD")) {
        // PELNIX_USER is optional. When it is unset, user stays empty and becomes defaultUser
        // below.
        const char* user = std::getenv("PELNIX_USER");
        out->user = user ? user : "";
        out->password = pw;
        *source = CredentialSource::Environment;
    } else {
        // Opening /dev/tty reaches the controlling terminal even when standard input and output
        // are redirected. Without a terminal, the open fails.
        int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) {
            *error = "no credentials: set PELNIX_USER and PELNIX_PASSWORD, use --credentials "
                     "FILE, or run on a terminal";
            return false;
        }
        std::string user;
        // The && skips the password prompt when the user name could not be read.
        bool ok = AskTerminal(tty, "User name [" + defaultUser + "]: ", false, &user) &&
                  AskTerminal(tty, "Password: ", true, &out->password);
        ::close(tty);
        if (!ok) {
            Scrub(&out->password);
            *error = "no credentials were entered";
            return false;
        }
        out->user = user;
        *source = CredentialSource::Terminal;
    }
    // This covers every source: a file without user=, an unset PELNIX_USER, or Enter pressed at
    // the user prompt, which shows this default in brackets.
    if (out->user.empty()) out->user = defaultUser;
    out->have = true;
    return true;
}

}  // namespace px::cli
