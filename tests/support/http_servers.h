// HTTP servers for the download tests, all on loopback unless told otherwise:
// nginx with a private configuration, the misbehaving tools/hostile_http.py,
// and test certificates made with the openssl command.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace px::test {

// Runs a program with these arguments (no shell); its exit status, or -1.
int RunArgv(const std::vector<std::string>& argv, bool quiet = true);
// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();
// Waits until host:port accepts TCP connections.
bool WaitForPort(const std::string& host, int port, int timeoutMs);
// Bytes whose value at offset i is i % 251, as hostile_http.py sends them.
std::string PatternBytes(size_t n);

class NginxServer {
public:
    struct TlsSite {
        std::string cert, key;  // PEM files
        int port = 0;           // set by Start
    };
    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Serves `docRoot` over HTTP on bind:port (0: a free port) and over HTTPS
    // on a port of its own for every TLS site.
    bool Start(const std::string& docRoot, std::vector<TlsSite> tls = {},
               const std::string& bind = "127.0.0.1", int port = 0);
    void Stop();
    int Port() const { return m_port; }
    const std::vector<TlsSite>& Tls() const { return m_tls; }
    const std::string& Error() const { return m_error; }

private:
    std::unique_ptr<TempDir> m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    std::vector<TlsSite> m_tls;
    std::string m_error;
};

class HostileHttpServer {
public:
    HostileHttpServer() = default;
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;
    bool Start(const std::string& bind = "127.0.0.1");
    void Stop();
    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>/Storage/" + what
    std::string Url(const std::string& what) const;

private:
    std::unique_ptr<TempDir> m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_bind;
};

// A test CA and three server certificates: one the CA signed for
// "localhost" and 127.0.0.1, one it signed for "wrong.example", and a
// self-signed one for "localhost" that no one trusts.
struct TestCertificates {
    bool Generate(const std::string& dir);
    std::string caFile;
    std::string goodCert, goodKey;
    std::string wrongCert, wrongKey;
    std::string selfCert, selfKey;
};

}  // namespace px::test
