/*
 * Runs HTTP exchanges over a non-blocking TCP socket, optionally wrapped in TLS through OpenSSL,
 * and reads the status, body and Content-Length out of the response text. Each public call takes
 * an optional pointer to a millisecond budget and subtracts the time it spends, so consecutive
 * calls can share one budget; a null pointer gives the call its own default. Every step checks the
 * cancel flag between waits. The plain client resolves the name and connects; the OpenSSL client
 * reuses that connect, hands the socket to a BIO and, when TLS is enabled, verifies the peer
 * before any Send or Receive. m_fd is replaced and closed under m_lock.
 */
#include "net/http_tran.h"

#include "net/name_lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace px {

namespace {

using Clock = std::chrono::steady_clock;

int ElapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Decides whether the certificate is checked against an IP address or a host name, and whether SNI
// is sent.
bool IsIpLiteral(const char* host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// Writes through a socket owned by OpenSSL cannot pass MSG_NOSIGNAL, so a peer
// that has gone away would raise SIGPIPE and end the whole program. The signal
// is blocked on this thread around the write and a SIGPIPE it caused is taken
// off the pending set before the mask is restored.
class SigpipeGuard {
public:
    // Notes whether SIGPIPE was already pending before the block, so that the destructor only
    // discards a signal raised inside the guarded span.
    SigpipeGuard() {
        sigset_t pending;
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeGuard() {
        if (!m_wasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                struct timespec zero = {0, 0};
                // A zero time-out takes the pending SIGPIPE without waiting, and the wait is
                // retried if interrupted.
                while (sigtimedwait(&m_pipe, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_pipe, m_old;
    bool m_wasPending = false;
};

// Callers clear the OpenSSL error queue before each call, so the last queued error belongs to the
// failing call. An empty queue maps to EIO.
int OpenSslReason() {
    unsigned long e = ERR_peek_last_error();
    return e ? static_cast<int>(ERR_GET_REASON(e)) : EIO;
}

}  // namespace

// ---------------------------------------------------------------------------
// VumoHttpTran

VumoHttpTran::VumoHttpTran() = default;

VumoHttpTran::~VumoHttpTran() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int VumoHttpTran::GetLastError() {
    return m_lastError;
}

bool VumoHttpTran::Create() {
    return true;
}

bool VumoHttpTran::Close() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Also resets the last error, so errors from earlier connections do not leak into the next
    // one.
    m_lastError = 0;
    return true;
}

// With a caller's pointer the caller's variable is decremented and the remaining budget is visible
// afterwards. Without one, `storage` holds a fresh default budget that lasts for this call only.
int* VumoHttpTran::TimeoutOrDefault(int* timeoutMs, int* storage) {
    if (timeoutMs)
        return timeoutMs;
    *storage = kDefaultHttpTimeoutMs;
    return storage;
}

// Polls in slices of at most kHttpWaitStepMs so that cancellation is noticed between slices,
// subtracting the measured time from the budget each round. A cancel returns false without setting
// an error, while an exhausted budget sets ETIMEDOUT.
bool VumoHttpTran::WaitReady(bool forWrite, int* timeoutMs) {
    for (;;) {
        if (Cancelled())
            return false;
        if (*timeoutMs <= 0) {
            SetError(ETIMEDOUT);
            *timeoutMs = 0;
            return false;
        }
        int step = std::min(*timeoutMs, kHttpWaitStepMs);
        struct pollfd pfd = {m_fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        Clock::time_point start = Clock::now();
        int r = ::poll(&pfd, 1, step);
        // errno is saved before the clock is read, so a later call cannot overwrite it.
        int err = errno;
        int spent = ElapsedMs(start);
        // A step that timed out costs the whole step even when the clock
        // rounds it down, so the loop always ends.
        if (r == 0)
            spent = std::max(spent, step);
        *timeoutMs = std::max(0, *timeoutMs - spent);
        if (r > 0) {
            if (pfd.revents & POLLNVAL) {
                SetError(EBADF);
                return false;
            }
            // Readable, writable, hung up or in error: the next read or write
            // tells which.
            return true;
        }
        // An interrupted poll retries with whatever budget remains.
        if (r < 0 && err != EINTR) {
            SetError(err);
            return false;
        }
    }
}

VumoHttpTran::Io VumoHttpTran::RawRead(void* buffer, size_t len, size_t* got) {
    for (;;) {
        ssize_t n = ::recv(m_fd, buffer, len, 0);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return Io::Ok;
        }
        // recv returning 0 is the peer's orderly shutdown. EAGAIN only means the non-blocking
        // socket has no data yet.
        if (n == 0)
            return Io::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Io::WantRead;
        SetError(errno);
        return Io::Error;
    }
}

VumoHttpTran::Io VumoHttpTran::RawWrite(const void* data, size_t len, size_t* put) {
    for (;;) {
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE on this plain path.
        ssize_t n = ::send(m_fd, data, len, MSG_NOSIGNAL);
        if (n >= 0) {
            *put = static_cast<size_t>(n);
            return Io::Ok;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Io::WantWrite;
        SetError(errno);
        return Io::Error;
    }
}

bool VumoHttpTran::Connect(const char* host, int port, int* timeoutMs) {
    int storage;
    int* t = TimeoutOrDefault(timeoutMs, &storage);
    if (!host || !*host || port <= 0 || port > 65535)
        return false;
    if (Cancelled())
        return false;
    // Drops any previous connection first, so a failed Connect leaves the object unconnected.
    Close();

    // The lookup counts against the time-out and ends with the cancel flag.
    struct addrinfo* list = nullptr;
    int lookupError = 0;
    if (!LookUpHost(host, std::to_string(port), t, m_cancel, &list, &lookupError)) {
        SetError(lookupError);
        return false;
    }
    bool connected = false;
    // Tries each resolved address in order until one connects. The shared budget, not a
    // per-address limit, ends the attempts, and the last attempt's error is the one kept.
    for (struct addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
        if (Cancelled() || *t <= 0)
            break;
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          ai->ai_protocol);
        if (fd < 0) {
            SetError(errno);
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            // The socket is stored in m_fd under the same lock that Close takes while the attempt
            // runs.
            m_fd = fd;
        }
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r == 0) {
            connected = true;
            break;
        }
        // A non-blocking connect reports EINPROGRESS; writability then signals completion, and
        // SO_ERROR tells whether it succeeded.
        if (errno == EINPROGRESS && WaitReady(true, t)) {
            int soError = 0;
            socklen_t l = sizeof soError;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &l);
            if (soError == 0) {
                connected = true;
                break;
            }
            SetError(soError);
        } else if (errno != EINPROGRESS) {
            SetError(errno);
        }
        // A failed attempt closes its socket and clears m_fd before the next address is tried.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        ::close(fd);
        m_fd = -1;
    }
    ::freeaddrinfo(list);
    // After a cancel that follows a successful connect, this returns false but the socket stays in
    // m_fd, where Close or the destructor closes it.
    return connected && !Cancelled();
}

// Repeats partial writes until every byte is sent, drawing all waits from one budget. A zero
// length succeeds immediately. WantRead can come from the TLS layer, so the wait direction follows
// the reported need.
bool VumoHttpTran::Send(const void* data, size_t len, int* timeoutMs) {
    int storage;
    int* t = TimeoutOrDefault(timeoutMs, &storage);
    if (!data || m_fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < len) {
        if (Cancelled())
            return false;
        size_t put = 0;
        Io r;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            r = RawWrite(p + sent, len - sent, &put);
        }
        if (r == Io::Ok) {
            sent += put;
        } else if (r == Io::WantRead || r == Io::WantWrite) {
            if (!WaitReady(r == Io::WantWrite, t))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads until the peer closes the connection or the budget runs out, keeping what arrived in both
// cases. A cancel, an error or exceeding `limit` discards everything. An empty result is reported
// as failure.
bool VumoHttpTran::ReceiveAll(std::string* out, int* timeoutMs, size_t limit) {
    int storage;
    int* t = TimeoutOrDefault(timeoutMs, &storage);
    if (!out)
        return false;
    out->clear();
    if (m_fd < 0)
        return false;
    std::vector<char> chunk(kReceiveAllChunk);
    for (;;) {
        if (Cancelled()) {
            out->clear();
            return false;
        }
        size_t got = 0;
        Io r;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            r = RawRead(chunk.data(), chunk.size(), &got);
        }
        if (r == Io::Ok) {
            // For example, with limit 1000, 900 bytes held and 200 more received, the read fails
            // and the buffer's memory is released.
            if (out->size() + got > limit) {
                SetError(EMSGSIZE);
                out->clear();
                out->shrink_to_fit();
                return false;
            }
            out->append(chunk.data(), got);
        } else if (r == Io::Closed) {
            break;
        } else if (r == Io::WantRead || r == Io::WantWrite) {
            if (!WaitReady(r == Io::WantWrite, t)) {
                // Running out of time ends the read; an error or a cancel fails it.
                if (Cancelled() || m_lastError != ETIMEDOUT) {
                    out->clear();
                    return false;
                }
                break;
            }
        } else {
            out->clear();
            return false;
        }
    }
    if (out->empty())
        return false;
    return true;
}

// Returns the number of bytes read, up to `len`, and hands back a partial count on close, error or
// time-out. A cancel returns 0 even if some data arrived.
int VumoHttpTran::Receive(void* buffer, int len, int* timeoutMs) {
    int storage;
    int* t = TimeoutOrDefault(timeoutMs, &storage);
    if (!buffer || len <= 0 || m_fd < 0)
        return 0;
    char* p = static_cast<char*>(buffer);
    int total = 0;
    while (total < len) {
        if (Cancelled())
            return 0;
        size_t got = 0;
        Io r;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            r = RawRead(p + total, static_cast<size_t>(len - total), &got);
        }
        if (r == Io::Ok) {
            total += static_cast<int>(got);
        } else if (r == Io::WantRead || r == Io::WantWrite) {
            if (!WaitReady(r == Io::WantWrite, t))
                break;
        } else {
            break;  // closed or failed: hand back what arrived
        }
    }
    return Cancelled() ? 0 : total;
}

bool VumoHttpTran::ReceiveLine(char* buffer, int* size, int* timeoutMs, int* error) {
    int storage;
    int* t = TimeoutOrDefault(timeoutMs, &storage);
    // Terminates whatever was read, keeps its length in `size` and passes the last error out. At
    // this point *size still holds the capacity.
    auto fail = [&](int n) {
        if (buffer && size && *size > 0)
            buffer[std::min(n, *size - 1)] = '\0';
        if (size)
            *size = n;
        if (error)
            *error = m_lastError;
        return false;
    };
    // A buffer needs room for at least one byte plus the NUL.
    if (!buffer || !size || *size < 2 || m_fd < 0)
        return fail(0);
    int capacity = *size;
    int n = 0;
    // Reads one byte at a time so that nothing after the line feed is taken from the connection;
    // the next read starts at the following line.
    while (n < capacity - 1) {
        if (Cancelled())
            return fail(n);
        size_t got = 0;
        Io r;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            r = RawRead(buffer + n, 1, &got);
        }
        if (r == Io::Ok) {
            // The line feed is kept and counted, so "OK\r\n" gives size 4.
            if (buffer[n++] == '\n') {
                buffer[n] = '\0';
                *size = n;
                if (error)
                    *error = 0;
                return true;
            }
        } else if (r == Io::WantRead || r == Io::WantWrite) {
            if (!WaitReady(r == Io::WantWrite, t))
                return fail(n);
        } else {
            // A connection that closes before the line feed leaves the line incomplete, which is
            // reported as a reset.
            if (r == Io::Closed)
                SetError(ECONNRESET);
            return fail(n);
        }
    }
    // With capacity 5, up to 4 bytes are read; if none is '\n', this fails with buffer[4] = '\0'
    // and size 4.
    SetError(EMSGSIZE);  // no line feed within the buffer
    return fail(n);
}

int VumoHttpTran::ReadLine(char* buffer, int capacity, int* timeoutMs, int* error) {
    int size = capacity;
    // A successful line holds at least the line feed, so 0 can only mean failure.
    return ReceiveLine(buffer, &size, timeoutMs, error) ? size : 0;
}

// ---------------------------------------------------------------------------
// VumoHttpTranByOpenSSL

VumoHttpTranByOpenSSL::VumoHttpTranByOpenSSL() = default;

VumoHttpTranByOpenSSL::~VumoHttpTranByOpenSSL() {
    Release();
}

// Takes effect at the next Connect. An empty trustFile selects the system's default trust paths.
void VumoHttpTranByOpenSSL::EnableTls(const std::string& trustFile) {
    m_tls = true;
    m_trustFile = trustFile;
}

bool VumoHttpTranByOpenSSL::Create() {
    return true;
}

// The SSL object is freed first, which drops the BIO reference it was given during the handshake.
// BIO_free_all then drops this object's reference and, because of BIO_CLOSE, closes the socket.
void VumoHttpTranByOpenSSL::Release() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_ssl) {
        SigpipeGuard guard;
        ERR_clear_error();
        SSL_shutdown(m_ssl);  // one non-blocking attempt at a close notice
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_bio) {
        BIO_free_all(m_bio);
        m_bio = nullptr;
    }
    if (m_ctx) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    m_fd = -1;  // owned by the BIO, closed with it
    ERR_clear_error();
}

bool VumoHttpTranByOpenSSL::Close() {
    Release();
    m_lastError = 0;
    return true;
}

bool VumoHttpTranByOpenSSL::Connect(const char* host, int port, int* timeoutMs) {
    int storage;
    int* t = TimeoutOrDefault(timeoutMs, &storage);
    if (!host || !*host || port <= 0 || port > 65535)
        return false;
    if (Cancelled())
        return false;
    Release();
    // Clears any TLS error text left from an earlier connection.
    m_tlsError.clear();
    // The plain client looks the name up (bounded, abortable) and connects;
    // OpenSSL only gets the connected socket. Its connect BIO would look the
    // name up itself, blocking beyond the time-out and the cancel flag.
    if (!VumoHttpTran::Connect(host, port, t)) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Only a connect that succeeded and was then cancelled leaves a socket here.
        if (m_fd >= 0)
            ::close(m_fd);  // connected, then cancelled: no BIO owns it yet
        m_fd = -1;
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        ERR_clear_error();
        // From here on the BIO owns the descriptor. Without TLS, reads and writes go straight
        // through this BIO.
        m_bio = BIO_new_socket(m_fd, BIO_CLOSE);
        if (!m_bio) {
            ::close(m_fd);
            m_fd = -1;
            SetError(ENOMEM);
            return false;
        }
    }
    if (m_tls && !Handshake(host, t)) {
        // Frees whatever the failed handshake had already created.
        Release();
        return false;
    }
    return true;
}

// Builds a new context for each connection, requiring at least TLS 1.2 and peer verification, with
// trust from m_trustFile or the default paths. It then drives the non-blocking handshake within
// the budget. m_tlsError holds readable text, while m_lastError holds an errno or an OpenSSL
// reason.
bool VumoHttpTranByOpenSSL::Handshake(const char* host, int* timeoutMs) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ERR_clear_error();
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx) {
        SetError(OpenSslReason());
        return false;
    }
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    int loaded = m_trustFile.empty()
                     ? SSL_CTX_set_default_verify_paths(m_ctx)
                     : SSL_CTX_load_verify_locations(m_ctx, m_trustFile.c_str(), nullptr);
    if (loaded != 1) {
        m_tlsError = "cannot load the trusted certificates";
        SetError(OpenSslReason());
        return false;
    }
    m_ssl = SSL_new(m_ctx);
    if (!m_ssl) {
        SetError(OpenSslReason());
        return false;
    }
    // The SSL object takes a reference of its own to the connect BIO.
    BIO_up_ref(m_bio);
    SSL_set_bio(m_ssl, m_bio, m_bio);
    if (IsIpLiteral(host)) {
        // SNI carries host names only, so an IP literal is checked against the certificate's IP
        // address entries instead.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host);
    } else {
        SSL_set_tlsext_host_name(m_ssl, host);
        // A wildcard may only stand for a whole label, never part of one.
        SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(m_ssl, host) != 1) {
            SetError(OpenSslReason());
            return false;
        }
    }
    for (;;) {
        if (Cancelled())
            return false;
        int r;
        int err;
        {
            // The handshake writes to the socket, so SIGPIPE is held off around it.
            SigpipeGuard guard;
            ERR_clear_error();
            r = SSL_connect(m_ssl);
            err = SSL_get_error(m_ssl, r);
        }
        if (r == 1)
            break;
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            // A time-out or cancel here fails the handshake, and Connect then releases the
            // connection.
            if (!WaitReady(err == SSL_ERROR_WANT_WRITE, timeoutMs))
                return false;
            continue;
        }
        long verify = SSL_get_verify_result(m_ssl);
        m_tlsError =
            verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "TLS handshake failed";
        SetError(OpenSslReason());
        return false;
    }
    // SSL_VERIFY_PEER already refuses a chain or name that does not verify;
    // the explicit check keeps that true whatever the context says.
    if (SSL_get_verify_result(m_ssl) != X509_V_OK) {
        m_tlsError = X509_verify_cert_error_string(SSL_get_verify_result(m_ssl));
        SetError(EACCES);
        return false;
    }
    // SSL_get1 returns a new reference, so it is freed after the check. A handshake without any
    // server certificate is refused.
    X509* peer = SSL_get1_peer_certificate(m_ssl);
    if (!peer) {
        m_tlsError = "no server certificate";
        SetError(EACCES);
        return false;
    }
    X509_free(peer);
    return true;
}

// `closeNotifyEnds` is true for reads, where the peer's close notice marks the end of the stream;
// during a write it counts as an error. A system error reports errno when errno is set.
VumoHttpTran::Io VumoHttpTranByOpenSSL::SslFailure(int result, bool closeNotifyEnds) {
    int err = SSL_get_error(m_ssl, result);
    if (err == SSL_ERROR_WANT_READ)
        return Io::WantRead;
    if (err == SSL_ERROR_WANT_WRITE)
        return Io::WantWrite;
    if (closeNotifyEnds && err == SSL_ERROR_ZERO_RETURN)
        return Io::Closed;
    SetError(err == SSL_ERROR_SYSCALL && errno ? errno : OpenSslReason());
    return Io::Error;
}

VumoHttpTran::Io VumoHttpTranByOpenSSL::RawRead(void* buffer, size_t len, size_t* got) {
    if (m_ssl) {
        ERR_clear_error();
        int r = SSL_read_ex(m_ssl, buffer, len, got);
        return r == 1 ? Io::Ok : SslFailure(r, true);
    }
    if (!m_bio)
        return Io::Error;
    ERR_clear_error();
    // errno is cleared so that a stale value is not reported as this call's error.
    errno = 0;
    // BIO_read takes an int, so one call moves at most 2^30 bytes and the callers loop for the
    // rest.
    int want = static_cast<int>(std::min<size_t>(len, 1u << 30));
    int n = BIO_read(m_bio, buffer, want);
    if (n > 0) {
        *got = static_cast<size_t>(n);
        return Io::Ok;
    }
    // On the non-blocking socket, a retry means no data is available yet.
    if (BIO_should_retry(m_bio))
        return Io::WantRead;
    if (n == 0)
        return Io::Closed;
    SetError(errno ? errno : OpenSslReason());
    return Io::Error;
}

VumoHttpTran::Io VumoHttpTranByOpenSSL::RawWrite(const void* data, size_t len, size_t* put) {
    // OpenSSL writes without MSG_NOSIGNAL, so the guard covers the whole write on both paths.
    SigpipeGuard guard;
    if (m_ssl) {
        ERR_clear_error();
        int r = SSL_write_ex(m_ssl, data, len, put);
        return r == 1 ? Io::Ok : SslFailure(r, false);
    }
    if (!m_bio)
        return Io::Error;
    ERR_clear_error();
    errno = 0;
    int want = static_cast<int>(std::min<size_t>(len, 1u << 30));
    int n = BIO_write(m_bio, data, want);
    if (n > 0) {
        *put = static_cast<size_t>(n);
        return Io::Ok;
    }
    if (BIO_should_retry(m_bio))
        return Io::WantWrite;
    SetError(errno ? errno : OpenSslReason());
    return Io::Error;
}

// ---------------------------------------------------------------------------
// Response text

int ParseStatusCode(const char* response, bool allow10) {
    // The version prefix must match exactly, including case, and HTTP/1.0 is accepted only with
    // `allow10`. Exactly three digits are read: "HTTP/1.1 404 Not Found" gives 404, "HTTP/1.1 20
    // OK" gives 0, and "HTTP/1.1 2000" gives 200.
    if (!response)
        return 0;
    const char* p = nullptr;
    if (std::strncmp(response, "HTTP/1.1 ", 9) == 0) {
        p = response + 9;
    } else if (allow10 && std::strncmp(response, "HTTP/1.0 ", 9) == 0) {
        p = response + 9;
    } else {
        return 0;
    }
    int code = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 3) {
        code = code * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    return digits == 3 ? code : 0;
}

bool GetBody(const char* response, int* status, std::string* body) {
    if (status)
        *status = 0;
    if (!response)
        return false;
    // The status line must end in "\r\n" or "\n\r". Because strpbrk stopped at a line-end
    // character, eol[1] is at worst the terminating NUL.
    const char* eol = std::strpbrk(response, "\r\n");
    if (!eol || !((eol[0] == '\r' && eol[1] == '\n') || (eol[0] == '\n' && eol[1] == '\r'))) {
        return false;
    }
    int code = ParseStatusCode(response, false);
    // The status is passed out even when it is not 200, so callers can report it.
    if (status)
        *status = code;
    if (code != 200)
        return false;
    const char* a = std::strstr(response, "\r\n\r\n");
    const char* b = std::strstr(response, "\n\r\n\r");
    // Takes whichever blank-line form comes first. The body is everything after it, up to the
    // first NUL in `response`.
    const char* blank = a && b ? std::min(a, b) : (a ? a : b);
    if (!blank)
        return false;
    if (body)
        body->assign(blank + 4);
    return true;
}

// Scans every line, splitting on '\n' only, for a case-insensitive "content-length:" at the start
// of the line. The last header with a valid number wins. No header, no digits or an overflowing
// value give -1, so "Content-Length: 1234\r\n" gives 1234.
int64_t GetContentLength(const char* header) {
    if (!header)
        return -1;
    static const char kName[] = "content-length:";
    const size_t nameLen = sizeof kName - 1;
    int64_t result = -1;
    const char* line = header;
    while (*line) {
        if (strncasecmp(line, kName, nameLen) == 0) {
            const char* p = line + nameLen;
            while (*p == ' ' || *p == '\t') ++p;
            int64_t value = 0;
            bool any = false, overflow = false;
            while (*p >= '0' && *p <= '9') {
                // value * 10 + d exceeds INT64_MAX exactly when value > (INT64_MAX - d) / 10.
                // After an overflow, the remaining digits are still consumed.
                if (value > (INT64_MAX - (*p - '0')) / 10)
                    overflow = true;
                if (!overflow)
                    value = value * 10 + (*p - '0');
                any = true;
                ++p;
            }
            if (any && !overflow)
                result = value;
        }
        const char* next = std::strchr(line, '\n');
        if (!next)
            break;
        line = next + 1;
    }
    return result;
}

}  // namespace px
