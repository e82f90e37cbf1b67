// Client for one HTTP exchange over one TCP connection. Every step is bounded
// by a time-out that the caller passes in and gets back reduced by the time
// the step took, and every step stops when the caller's cancel flag is set.
// The caller writes the request text itself and reads the response with the
// receive operations and the parsing functions below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

typedef struct bio_st BIO;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace px {

// Time-out used when the caller hands in none.
constexpr int kDefaultHttpTimeoutMs = 25000;
// Length of one wait step; a cancel is noticed within one step.
constexpr int kHttpWaitStepMs = 1000;
// How long a client that read a whole Content-Length body waits for bytes
// beyond it (which make the response a failure).
constexpr int kTrailingBytesWaitMs = 200;
// ReceiveAll reads in chunks of this size.
constexpr size_t kReceiveAllChunk = 65534;
// ReceiveAll gives up (and fails) past this many bytes unless told otherwise.
constexpr size_t kReceiveAllDefaultLimit = 16u * 1024u * 1024u;

// Plain TCP client on a non-blocking socket.
class VumoHttpTran {
public:
    VumoHttpTran();
    virtual ~VumoHttpTran();
    VumoHttpTran(const VumoHttpTran&) = delete;
    VumoHttpTran& operator=(const VumoHttpTran&) = delete;

    // Caller-owned flag; nonzero stops every operation at its next check.
    // May be set from another thread. Null: never cancelled.
    void SetCancelFlag(std::atomic<int>* flag) { m_cancel = flag; }

    // Last socket error code (errno value, or an OpenSSL reason for the TLS
    // variant); 0 after Close.
    virtual int GetLastError();
    // Prepares the client; true.
    virtual bool Create();
    // Closes the connection and clears the last error.
    virtual bool Close();
    // Connects to host:port. `timeoutMs` is in and out (null: 25000 ms).
    virtual bool Connect(const char* host, int port, int* timeoutMs);
    // True when all `len` bytes were sent within the time-out.
    virtual bool Send(const void* data, size_t len, int* timeoutMs);
    // Reads until the peer closes or the time runs out. True when at least one
    // byte arrived, no error occurred and no cancel was seen; `out` then holds
    // the bytes. On failure `out` is left empty. More than `limit` bytes fail.
    virtual bool ReceiveAll(std::string* out, int* timeoutMs,
                            size_t limit = kReceiveAllDefaultLimit);
    // Reads until `len` bytes have arrived, the peer closes, an error occurs,
    // the time runs out or the cancel flag is set; the byte count (0 when
    // cancelled).
    virtual int Receive(void* buffer, int len, int* timeoutMs);
    // Reads one byte at a time up to and including a line feed and writes a
    // NUL after it. `size` is in: capacity, out: line length. `error` receives
    // the last error on failure. True when a line ending in a line feed was read.
    virtual bool ReceiveLine(char* buffer, int* size, int* timeoutMs, int* error);
    // ReceiveLine with a plain capacity: the line length, or 0.
    virtual int ReadLine(char* buffer, int capacity, int* timeoutMs, int* error);

    bool IsConnected() const { return m_fd >= 0; }

protected:
    enum class Io { Ok, Closed, WantRead, WantWrite, Error };

    // One non-blocking read or write on the connection.
    virtual Io RawRead(void* buffer, size_t len, size_t* got);
    virtual Io RawWrite(const void* data, size_t len, size_t* put);
    // Waits until the connection is readable or writable, in steps of one
    // second, taking the time spent off `*timeoutMs`. False when the time ran
    // out, the cancel flag was set or the socket reported an error.
    bool WaitReady(bool forWrite, int* timeoutMs);
    bool Cancelled() const { return m_cancel && m_cancel->load() != 0; }
    void SetError(int code) { m_lastError = code; }
    static int* TimeoutOrDefault(int* timeoutMs, int* storage);

    int m_lastError = 0;
    std::atomic<int>* m_cancel = nullptr;
    std::recursive_mutex m_lock;  // held around every socket call
    int m_fd = -1;                // the connection's descriptor, -1 when none
};

// The variant the program uses: the plain client connects (its name lookup
// bounded by the time-out and the cancel flag) and the socket then runs
// through an OpenSSL socket BIO in non-blocking mode. With EnableTls it negotiates TLS on top of it and
// verifies the server's certificate chain and host name; a certificate that
// does not verify fails the connect.
class VumoHttpTranByOpenSSL : public VumoHttpTran {
public:
    VumoHttpTranByOpenSSL();
    ~VumoHttpTranByOpenSSL() override;

    // Next Connect negotiates TLS. `trustFile` names a PEM file of trusted
    // certificates that replaces the system trust store; empty means the
    // system store.
    void EnableTls(const std::string& trustFile = std::string());
    bool TlsEnabled() const { return m_tls; }
    // Text of the last TLS verification failure (empty when none).
    const std::string& TlsError() const { return m_tlsError; }

    bool Create() override;
    bool Close() override;
    bool Connect(const char* host, int port, int* timeoutMs) override;

protected:
    Io RawRead(void* buffer, size_t len, size_t* got) override;
    Io RawWrite(const void* data, size_t len, size_t* put) override;
    // Outcome of a failed SSL_read_ex/SSL_write_ex; a clean close from the
    // peer ends a read, any other failure is recorded as the error.
    Io SslFailure(int result, bool closeNotifyEnds);

private:
    bool Handshake(const char* host, int* timeoutMs);
    void Release();

    BIO* m_bio = nullptr;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    bool m_tls = false;
    std::string m_trustFile;
    std::string m_tlsError;
};

// Status code after "HTTP/1.1 " (or "HTTP/1.0 " when `allow10`) at the start
// of the response; 0 when the response does not start with either.
int ParseStatusCode(const char* response, bool allow10);
// Text after the first blank line, when the first line ends in CR LF (or
// LF CR) and the status is 200. `status` receives the status code.
bool GetBody(const char* response, int* status, std::string* body);
// Value of the "Content-Length" header (name matched without regard to case
// at the start of a line); -1 when absent or not a number.
int64_t GetContentLength(const char* header);

}  // namespace px
