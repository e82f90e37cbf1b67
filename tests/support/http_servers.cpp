/*
 * Starts and stops helper processes for the download tests. Spawn runs a program through
 * posix_spawnp with stdin from /dev/null, and StopChild ends it with SIGTERM, then SIGKILL if
 * needed. NginxServer writes a private configuration into a temporary directory, runs nginx and
 * waits until every port it listens on accepts TCP connections. HostileHttpServer runs the Python
 * script and reads its port from a ready file. TestCertificates drives the openssl command through
 * RunArgv, and both server classes call Stop from their destructors.
 */
#include "http_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace px::test {

namespace {

// The arguments are copied so argv can hold non-const pointers into strings that live until the
// call returns. With a log file, stdout is appended to it (created with mode 0600) and stderr is
// duplicated onto it. quiet without a log sends both to /dev/null, and otherwise the child
// inherits them.
pid_t Spawn(const std::vector<std::string>& args, bool quiet, const std::string& logFile = "") {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!logFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Must come after the open of descriptor 1, because the file actions run in order.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

// Polls 50 times at 100 ms, about five seconds, then kills the child and waits for it. Setting the
// pid to -1 makes a later Stop, such as the destructor's, do nothing.
void StopChild(pid_t* pid) {
    if (*pid <= 0)
        return;
    ::kill(*pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(*pid, nullptr, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

int RunArgv(const std::vector<std::string>& argv, bool quiet) {
    pid_t pid = Spawn(argv, quiet);
    if (pid < 0)
        return -1;
    int st = 0;
    // Retries when a signal interrupts the wait, and any other error gives -1. A child that ends
    // by a signal also gives -1.
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Binding to port 0 lets the kernel choose a port, which getsockname then reports. The socket is
// closed before returning, so the port can be taken again before it is used. The result is 0 if
// bind or getsockname fails.
int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

bool WaitForPort(const std::string& host, int port, int timeoutMs) {
    return WaitFor(
        [&] {
            // Each attempt opens a fresh socket, and the wait succeeds as soon as one connect
            // succeeds.
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            struct sockaddr_in a;
            std::memset(&a, 0, sizeof a);
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
            bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            return ok;
        },
        timeoutMs, 50);
}

std::string PatternBytes(size_t n) {
    std::string s(n, '\0');
    // For example, offset 250 holds 250 and offset 251 holds 0 again.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
}

// ---------------------------------------------------------------------------

NginxServer::~NginxServer() {
    Stop();
}

bool NginxServer::Start(const std::string& docRoot, std::vector<TlsSite> tls,
                        const std::string& bind, int port) {
    m_dir = std::make_unique<TempDir>("pxnginx");
    // A port of 0 or less means a free loopback port is picked.
    m_port = port > 0 ? port : FreeLoopbackPort();
    m_tls = std::move(tls);
    std::ostringstream conf;
    const std::string d = m_dir->Path();
    // One process, in the foreground, as the user running the test: no user
    // switch, so a private document root stays readable.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
         << "events { worker_connections 128; }\n"
         << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
         << "  sendfile on;\n  keepalive_timeout 5;\n"
         << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
         << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
         << "  scgi_temp_path " << d << "/scgi;\n"
         << "  server {\n    listen " << bind << ":" << m_port << ";\n    root " << docRoot
         << ";\n  }\n";
    for (auto& site : m_tls) {
        // Each TLS site gets its own free port, written back into m_tls so that Tls() reports it
        // after Start.
        site.port = FreeLoopbackPort();
        conf << "  server {\n    listen " << bind << ":" << site.port << " ssl;\n"
             << "    ssl_certificate " << site.cert << ";\n    ssl_certificate_key " << site.key
             << ";\n    root " << docRoot << ";\n  }\n";
    }
    conf << "}\n";
    std::string confPath = m_dir->Write("nginx.conf", conf.str());
    // An executable /usr/sbin/nginx is preferred; otherwise posix_spawnp searches PATH for
    // "nginx".
    std::string nginx = ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
    m_pid = Spawn({nginx, "-p", d + "/", "-c", confPath, "-e", d + "/error.log"}, false,
                  d + "/stderr.log");
    if (m_pid < 0) {
        m_error = "cannot start nginx";
        return false;
    }
    bool up = WaitForPort(bind, m_port, 10000);
    // The HTTP port is checked first, then each TLS port in turn, up to 10 s each. After the first
    // failure, && skips the remaining waits.
    for (const auto& site : m_tls) up = up && WaitForPort(bind, site.port, 10000);
    if (!up) {
        // Both log files are included in the error so it shows why nginx failed, then the process
        // is stopped.
        m_error =
            "nginx did not come up: " + ReadAll(d + "/error.log") + ReadAll(d + "/stderr.log");
        Stop();
        return false;
    }
    return true;
}

void NginxServer::Stop() {
    StopChild(&m_pid);
}

// ---------------------------------------------------------------------------

HostileHttpServer::~HostileHttpServer() {
    Stop();
}

bool HostileHttpServer::Start(const std::string& bind) {
    m_dir = std::make_unique<TempDir>("pxhostile");
    m_bind = bind;
    std::string ready = m_dir->File("ready");
    m_pid = Spawn({"python3", std::string(PELNIX_SOURCE_DIR) + "/tools/hostile_http.py", "--bind",
                   bind, "--port", "0", "--ready", ready},
                  false, m_dir->File("stderr.log"));
    if (m_pid < 0)
        return false;
    // The script signals that it is ready by creating the ready file, and the file's contents are
    // the port number.
    bool ok = WaitFor([&] { return ::access(ready.c_str(), R_OK) == 0; }, 10000, 20);
    if (!ok) {
        Stop();
        return false;
    }
    // An empty or non-numeric ready file gives 0 from atoi, so Start returns false.
    m_port = std::atoi(ReadAll(ready).c_str());
    return m_port > 0;
}

void HostileHttpServer::Stop() {
    StopChild(&m_pid);
}

std::string HostileHttpServer::Url(const std::string& what) const {
    return "http://" + m_bind + ":" + std::to_string(m_port) + "/Storage/" + what;
}

// ---------------------------------------------------------------------------

bool TestCertificates::Generate(const std::string& dir) {
    // The path fields are set before any openssl run, so they are filled in even when Generate
    // fails.
    auto p = [&](const char* name) { return dir + "/" + name; };
    caFile = p("ca.pem");
    goodCert = p("good.pem");
    goodKey = p("good.key");
    wrongCert = p("wrong.pem");
    wrongKey = p("wrong.key");
    selfCert = p("self.pem");
    selfKey = p("self.key");
    // Every key is an EC prime256v1 key written without a passphrase (-nodes).
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};
    // Builds the command "openssl req <head> <EC options> <tail>" and reports whether it exited
    // with 0.
    auto req = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        std::vector<std::string> a = {"openssl", "req"};
        a.insert(a.end(), head.begin(), head.end());
        a.insert(a.end(), ec.begin(), ec.end());
        a.insert(a.end(), tail.begin(), tail.end());
        return RunArgv(a) == 0;
    };
    // Issues a certificate from the CSR with the CA key, valid for two days, taking its extensions
    // from the ext file. -CAcreateserial creates the serial file next to the CA.
    auto sign = [&](const std::string& csr, const std::string& out, const std::string& ext) {
        return RunArgv({"openssl", "x509", "-req", "-in", csr, "-CA", caFile, "-CAkey", p("ca.key"),
                        "-CAcreateserial", "-days", "2", "-out", out, "-extfile", ext}) == 0;
    };
    // The extension files are written into a TempDir that is local to this call.
    TempDir scratch("pxcerts");
    std::string goodExt =
        scratch.Write("good.ext",
                      "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n");
    std::string wrongExt =
        scratch.Write("wrong.ext",
                      "subjectAltName=DNS:wrong.example\nbasicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n");
    // The steps are chained with &&, so the first openssl call that fails skips the rest and
    // Generate returns false. The CA comes first because sign needs ca.pem and ca.key. The
    // self-signed certificate is made last, independent of the CA.
    return req({"-x509"}, {"-subj", "/CN=Pelnix Test CA", "-days", "2", "-keyout", p("ca.key"),
                           "-out", caFile, "-addext", "basicConstraints=critical,CA:TRUE",
                           "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
           req({"-new"}, {"-subj", "/CN=localhost", "-keyout", goodKey, "-out", p("good.csr")}) &&
           sign(p("good.csr"), goodCert, goodExt) &&
           req({"-new"},
               {"-subj", "/CN=wrong.example", "-keyout", wrongKey, "-out", p("wrong.csr")}) &&
           sign(p("wrong.csr"), wrongCert, wrongExt) &&
           req({"-x509"}, {"-subj", "/CN=localhost", "-days", "2", "-keyout", selfKey, "-out",
                           selfCert, "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
}

}  // namespace px::test
