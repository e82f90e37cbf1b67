// Stand-ins for system commands: small scripts put first on PATH for the
// lifetime of the object. Each records its arguments (NUL-separated) in
// Log() + ".argv"; an argument "credentials=FILE" also records FILE's mode
// (".mode", as `stat -c %a` prints it), content (".cred") and path
// (".credpath"). With $PX_FAKE_SLEEP set it first waits for a child
// `sleep $PX_FAKE_SLEEP`, whose process id it records (".sleeper"). The
// script prints $PX_FAKE_SAY and exits with $PX_FAKE_EXIT.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace px::test {

class StandInCommands {
public:
    explicit StandInCommands(const std::vector<std::string>& names);
    ~StandInCommands();

    // Arguments of the last run (without the command name).
    std::vector<std::string> Argv() const;
    std::string Recorded(const char* suffix) const;  // ".mode", ".cred", ".credpath"
    bool Ran() const;
    void Clear() const;
    const std::string& Log() const { return m_log; }

private:
    TempDir m_dir{"pxstandin"};
    std::string m_log;
    std::unique_ptr<ScopedEnv> m_path, m_logEnv;
};

}  // namespace px::test
