// The discovery engine: owns the endpoints, the server list and the one
// outstanding request; carries every exchange with the servers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_socket.h"
#include "datagram.h"
#include "engine_ui.h"
#include "net_forms.h"
#include "search_networks.h"
#include "server_node.h"
#include "settings.h"

namespace px {

enum class ResultRule;  // requests.h

// Result codes shared by the engine's operations.
enum Result : int {
    RC_SENT = 2,
    RC_OK = 1,
    RC_UNSUPPORTED = 0,
    RC_UNKNOWN = -1,
    RC_CANCELLED = -2,
    RC_TIMEOUT = -3,
    RC_REFUSED = -4,
    RC_NO_ENDPOINT = -5,
    RC_FAILED = -6,
};

// Handed in by callers that wait on a worker thread; either pointer may be null.
struct ProgressLink {
    std::atomic<int>* cancel = nullptr;   // nonzero: the user cancelled
    std::atomic<int>* percent = nullptr;  // receives a percentage
    bool Cancelled() const { return cancel && cancel->load() != 0; }
    void SetPercent(int p) const {
        if (percent) percent->store(p);
    }
};

// Told of every server found or refreshed: record, address text, version
// text, model text, MAC text, cloud device name, user data, an empty text.
// Runs on the engine's receive thread.
using ServerCallback = void (*)(const SERVER_NODE* node, const char* address,
                                const char* version, const char* model, const char* macText,
                                const char* cloudName, void* userData, const char* extra);

// How long management requests and the firmware upload wait. The defaults
// are the product's; tests shorten them so that a fault at any step ends soon.
struct RequestTiming {
    int shortMs = 3000;     // quick questions: details, login check, settings, progress
    int requestMs = 20000;  // ordinary changes, restart, upload port
    int longMs = 30000;     // time and network changes
    int hostNameMs = 60000;
    int tries = 3;            // sends of one request
    int stepMs = 2500;        // each further send waits this much longer
    int uploadPingMs = 5000;  // an upload address must answer a ping within this
    int uploadConnectMs = 30000;
    int uploadStallMs = 60000;  // the upload connection takes no byte for this long
    int uploadAckMs = 120000;   // for the acknowledgement once the image is sent
};

class Vide_VID_Dll {
public:
    Vide_VID_Dll();
    virtual ~Vide_VID_Dll();
    Vide_VID_Dll(const Vide_VID_Dll&) = delete;
    Vide_VID_Dll& operator=(const Vide_VID_Dll&) = delete;

    // ---- settings -------------------------------------------------------
    void LoadSettings();                          // "res/Pelnix.ini" under the working dir
    void LoadSettings(const std::string& path);
    const EngineSettings& Settings() const { return m_settings; }
    void SetSettings(const EngineSettings& s) { m_settings = s; }
    // Set before any request starts; requests on other threads read it.
    const RequestTiming& Timing() const { return m_timing; }
    void SetTiming(const RequestTiming& t) { m_timing = t; }

    // ---- the user's side: windows and the interfaces the GUI implements --
    void SetParentWindow(void* parent) { m_parent = parent; }
    void* GetParentWindow() const { return m_parent; }
    void SetWaitUi(IWaitUi* ui) { m_waitUi = ui; }
    void SetLoginPrompt(ILoginPrompt* prompt) { m_login = prompt; }
    void SetUrlOpener(IUrlOpener* opener) { m_urls = opener; }
    // The application's main window: the wait-dialog parent of these operations.
    void SetMainWindow(void* window) { m_mainWindow = window; }
    void SetDialogHost(IDialogHost* host) { m_dialogs = host; }
    // Desktop notifications of events (null: none), for the windows that
    // reach the engine.
    void SetEventNotifier(IEventNotifier* notifier) { m_notifier = notifier; }
    IEventNotifier* GetEventNotifier() const { return m_notifier; }

    // ---- endpoints and discovery ---------------------------------------
    bool OpenSockets(bool force = false);
    void CloseSockets();
    int GetEndpointCount() const;
    void SetCallback(ServerCallback fn, void* userData);
    // Port the endpoints use (8097; tests may change it before opening).
    void SetPort(int port) { m_port = port; }
    // Where the endpoints send: 0 (the default) is 255.255.255.255; any other
    // host-order address (a server behind a router, a subnet's directed
    // broadcast) receives every datagram instead.
    void SetDestination(uint32_t hostOrder) { m_destination = hostOrder; }
    // Other networks the discovery request also goes to (a subnet's directed
    // broadcast or one address), besides the destination above. A server
    // heard from outside this computer's networks whose address lies inside
    // one of them is sent its requests at its own address, since a broadcast
    // never reaches it. Empty (the default): discovery as before.
    void SetSearchNetworks(const std::vector<SearchNetwork>& networks);
    std::vector<SearchNetwork> GetSearchNetworks() const;

    // Received datagrams by what became of them, counted since construction
    // (for diagnosis: replies that arrive but are set aside).
    struct DatagramCounts {
        uint64_t own = 0;           // this computer's own broadcasts coming back
        uint64_t clientOrigin = 0;  // origin "Cl": requests of other clients
        uint64_t zeroMac = 0;       // discovery replies with an all-zero MAC
        uint64_t malformed = 0;     // shorter than a header
        uint64_t discovery = 0;     // discovery replies taken into the list
    };
    DatagramCounts GetDatagramCounts() const;

    void Refresh();
    void SendDiscovery();
    bool SendToSockets(const uint8_t* data, size_t len, int endpoint);
    // Handles one received datagram; `endpoint` is the index that heard it.
    void OnDatagram(uint32_t sender, const uint8_t* data, size_t len, int endpoint);
    // The receive thread's id (tests and assertions).
    std::thread::id ReceiveThreadId() const { return m_rxId.load(); }

    // ---- server list ----------------------------------------------------
    SERVER_NODE_LIST& Servers() { return m_servers; }
    int FindServer(const char* macText, SERVER_NODE* copy) const { return m_servers.FindServer(macText, copy); }
    int FindServerIndex(const char* macText) const { return m_servers.FindServerIndex(macText); }
    int GetServerCount() const { return m_servers.GetServerCount(); }
    bool GetServer(int index, SERVER_NODE* copy) const { return m_servers.GetServer(index, copy); }
    bool SetServer(int index, const SERVER_NODE& n) { return m_servers.SetServer(index, n); }
    int SetServerCredentials(const char* mac, const char* user, const char* pw) {
        return m_servers.SetServerCredentials(mac, user, pw);
    }
    int GetServerProperty(const char* mac, const char* key, char* buf, size_t size) const {
        return m_servers.GetServerProperty(mac, key, buf, size);
    }
    void ClearServers() { m_servers.ClearServers(); }

    // ---- requests ---------------------------------------------------------
    int SendRequest(int index, uint16_t command, const ItemList* items, bool advance);
    // Each wait has a slot of its own: a reply ends only the waits for its
    // command and MAC. `reply` (may be null) receives the reply that ended
    // this wait, whatever other requests ran meanwhile.
    int WaitReply(int timeoutMs, uint16_t command, const uint8_t mac[6], const ProgressLink* link,
                  std::vector<uint8_t>* reply = nullptr);
    // The request is addressed by the server's MAC text down to the send;
    // `index` is used only when `macText` is null.
    int Transact(const char* macText, int index, uint16_t command, const ItemList* items,
                 const ProgressLink* link, int timeoutMs, int tries, int stepMs,
                 std::vector<uint8_t>* reply = nullptr);
    // Copy of the last matched reply of any wait (empty when none); callers
    // that need their own reply take it from Transact or WaitReply.
    std::vector<uint8_t> GetReplyBuffer(uint32_t* sender = nullptr) const;
    int CheckReplyHeader(const uint8_t* reply, size_t len, int* status) const;
    int CheckReply(const uint8_t* reply, size_t len) const;

    // ---- management requests (requests.cpp); network forms in net_forms.h --
    int CheckLogin(const char* macText);
    int GetServerDetails(const char* macText, uint8_t* buffer, int size, int* length,
                         const ProgressLink* link);
    int SendHostName(const char* macText, const std::string& hostName, const ProgressLink* link);
    int SetServerFlag(const char* macText, int32_t value, const ProgressLink* link);
    int GetDiskInfo(const char* macText, int32_t* values, int sizeBytes, int* status,
                    const ProgressLink* link);
    int SetServerName(const char* macText, const std::string& name, const ProgressLink* link);
    int ChangePassword(const char* macText, const std::string& newUser,
                       const std::string& newPassword, const ProgressLink* link);
    int SetDateTime(const char* macText, int32_t zoneIndex, bool manual, const std::string& date,
                    const std::string& time, bool useTimeServer, const std::string& timeServer,
                    const ProgressLink* link);
    int SetLanguage(const char* macText, const std::string& text, const ProgressLink* link);
    int SetNetwork(const char* macText, const NetworkSingle& n, const ProgressLink* link);
    int SetNetwork(const char* macText, const NetworkMulti& n, const ProgressLink* link);
    int SetNetwork(const char* macText, const NetworkRecords& n, const ProgressLink* link);
    int SetupDisks(const char* macText, int32_t option, const ProgressLink* link);
    // Asks the server to restart; with waitMs > 0 then waits as WaitServerBack.
    // The model that restarts without answering is sent the request once and
    // its missing reply taken as the restart under way.
    int RestartServer(const char* macText, int waitMs, bool restartFlag, const ProgressLink* link);
    // Waits up to waitMs for a restarting server to answer discovery again
    // (its details, when the wait ran out). Sends it no restart.
    int WaitServerBack(const char* macText, int waitMs, const ProgressLink* link);
    int ShutdownServer(const char* macText, const ProgressLink* link);
    int OpenUploadPort(const char* macText, int port, const ProgressLink* link);
    int SetServerAddress(const char* macText, const std::string& address, const ProgressLink* link);
    int GetStatusValue(const char* macText, int32_t* value, const ProgressLink* link);
    int GetServerAddress(const char* macText, uint8_t address[4], const ProgressLink* link);
    int OpenUploadPortEx(const char* macText, int32_t port, int32_t value, const ProgressLink* link);
    int RunRemoteCommand(const char* macText, const std::string& commandLine,
                         const ProgressLink* link);
    int SetStandardMode(const char* macText, const std::string& mode, const ProgressLink* link);
    // Upload of a firmware image through the port opened before; progress runs
    // from rangeStart to rangeEnd in the link's percentage.
    int SendUploadFile(const char* macText, const std::string& file, const std::string& fallback,
                       int port, const ProgressLink* link, int rangeStart = 5, int rangeEnd = 100);
    // As above; *ack receives the server's last acknowledgement byte (-1 when none).
    int SendUploadFile(const char* macText, const std::string& file, const std::string& fallback,
                       int port, const ProgressLink* link, int rangeStart, int rangeEnd, int* ack);

    // ---- operations for the main window (main_ops.cpp) ------------------
    int Login(const char* macText);
    int RestartFromList(const char* macText);
    int ShutdownFromList(const char* macText);
    int OpenWebAdmin(const char* macText, const char* path = nullptr);
    void OpenFtp(const char* macText);
    int GetInitializedFlag(const char* macText, int* flag) const;
    std::string GetAdminUser(const char* macText, bool* found = nullptr) const;
    int GetServerCapabilities(const char* macText, int* mask) const;
    // Closes the endpoints when "No Occupy Network Port" is set.
    void ReleasePortIfAsked();
    // Login, configuration read (command 2), then the configuration dialog.
    int OpenConfigDialog(const char* macText);
    // Details exchange that refreshes the record, then the detail dialog.
    int ShowServerDetails(const char* macText);
    // The detail dialog of the server's last reply, without asking it (a
    // server that stopped answering): its last details reply, else its last
    // discovery reply. RC_UNKNOWN when it never answered.
    int ShowLastServerDetails(const char* macText);
    // Setup wizard, or the web setup for models the wizard does not serve;
    // `plan` is handed to the wizard unchanged.
    int RunSetupWizard(const char* macText, WIZARD_SETUP_PLAN* plan, bool askLogin);
    int OpenFirmwareUpdateDialog(const char* macText);
    int MapServerShare(const char* macText);

private:
    void UseMainWindow();
    // Looks the server up and opens the endpoints: its index, or -1 / -5.
    int PrepareRequest(const char* macText, SERVER_NODE* node);
    // Command 3 with the given credentials; the refusal message on refusal.
    int CheckCredentials(const char* macText, int index, const std::string& user,
                         const std::string& password);
    // Transact, header check and result rule; the reply is handed back on success.
    int RuleRequest(const char* macText, int index, uint16_t command, const ItemList& items,
                    int timeoutMs, const ProgressLink* link, ResultRule rule,
                    int32_t* item255 = nullptr, std::vector<uint8_t>* reply = nullptr);
    void* m_mainWindow = nullptr;
    IDialogHost* m_dialogs = nullptr;
    IEventNotifier* m_notifier = nullptr;
    // Where the requests of a server at `hostOrder` go (see SetSearchNetworks).
    uint32_t RequestDestination(uint32_t serverAddress) const;
    // Sends on one endpoint (or all for -1) to `to`; m_socketMutex held.
    bool SendLocked(const uint8_t* data, size_t len, int endpoint, uint32_t to);

    void ReceiveLoop();
    void StopReceiver();
    // Waits up to timeoutMs for datagrams on the endpoints and delivers them.
    // Runs on the receive thread only (also nested, while a request made from
    // that thread waits).
    void PollOnce(int timeoutMs);
    void WakeReceiver();
    bool OnReceiveThread() const { return m_rxId.load() == std::this_thread::get_id(); }
    void ReleaseBusy(std::atomic<bool>& flag);
    // One outstanding wait: what it waits for and the reply that ended it.
    struct WaitSlot {
        uint16_t command = 0;
        uint8_t mac[6] = {};
        std::thread::id owner;
        bool matched = false;
        bool dialogShown = false;
        std::vector<uint8_t> reply;
        uint32_t sender = 0;
    };
    // The two halves of WaitReply. A request arms the wait before it sends,
    // so that a reply arriving at once (on the receive thread) is not missed.
    void ArmWait(WaitSlot* slot, uint16_t command, const uint8_t mac[6]);
    int AwaitArmed(WaitSlot* slot, int timeoutMs, const ProgressLink* link);
    // SendRequest by the server's MAC text; RC_UNKNOWN when it left the list.
    int SendRequestTo(const char* macText, uint16_t command, const ItemList* items, bool advance);
    void HandleDiscoveryReply(uint32_t sender, const uint8_t* data, size_t len, int endpoint);
    void HandleDetailsReply(const uint8_t* data, size_t len);
    void TellCallback(const SERVER_NODE& node);
    void SendDetailsRequest(const char* macText);
    // Completes an incomplete record from the server's last details reply
    // when there is one; otherwise asks for details unless a request for
    // them is in flight, or defers that while another request waits for
    // this server. True when the record was completed.
    bool CompleteFromDetails(SERVER_NODE* node);
    void AskDetailsIfNeeded(const std::string& macText);
    void SendDeferredDetails(const std::string& macText);

    void AcquireBusy(std::atomic<bool>& flag, const ProgressLink* link);

    EngineSettings m_settings;
    RequestTiming m_timing;
    ServerCallback m_callback = nullptr;
    void* m_callbackData = nullptr;
    void* m_parent = nullptr;
    IWaitUi* m_waitUi = nullptr;
    ILoginPrompt* m_login = nullptr;
    IUrlOpener* m_urls = nullptr;
    int m_port = kServerPort;
    std::atomic<uint32_t> m_destination{0};
    std::vector<SearchNetwork> m_searchNetworks;  // under m_socketMutex
    std::atomic<uint64_t> m_countOwn{0}, m_countClient{0}, m_countZeroMac{0},
        m_countMalformed{0}, m_countDiscovery{0};

    SERVER_NODE_LIST m_servers;

    // Endpoints and the thread that receives on them.
    mutable std::mutex m_socketMutex;
    std::vector<LocalAddress> m_localAddresses;
    std::vector<std::unique_ptr<CBroadcastSocket>> m_endpoints;
    std::thread m_rxThread;
    std::atomic<std::thread::id> m_rxId{};
    std::atomic<bool> m_stopRx{false};
    int m_wakePipe[2] = {-1, -1};
    // Closing endpoints waits until the receive thread no longer polls them:
    // each change bumps the generation, the thread acknowledges it when it
    // takes its next look at the endpoint set.
    uint64_t m_generation = 0;
    uint64_t m_ackGeneration = 0;
    std::condition_variable m_ackCv;
    std::vector<std::unique_ptr<CBroadcastSocket>> m_retired;  // closed on the receive thread
    int m_pollDepth = 0;                                       // receive thread only
    std::mutex m_callbackMutex;

    // The outstanding waits, each with its own slot.
    mutable std::mutex m_replyMutex;
    std::condition_variable m_replyCv;
    std::vector<WaitSlot*> m_waits;
    std::vector<uint8_t> m_reply;  // last matched reply, for GetReplyBuffer
    uint32_t m_replySender = 0;

    // Details requests made for incomplete records, per MAC text.
    struct DetailsState {
        std::vector<uint8_t> reply;           // last details reply (empty: none)
        std::chrono::steady_clock::time_point askedAt{};
        bool inFlight = false;
        bool deferred = false;  // wanted while another request was outstanding
    };
    std::mutex m_detailsMutex;
    std::map<std::string, DetailsState> m_details;
    std::map<std::string, std::vector<uint8_t>> m_lastDiscovery;  // under m_detailsMutex
    std::string m_transactMac;  // server of the running Transact ("" when none)

    // Busy flags, taken first come, first served (tickets per flag).
    std::atomic<bool> m_transactBusy{false};
    std::atomic<bool> m_detailsBusy{false};
    struct BusyQueue {
        uint64_t next = 0;
        uint64_t serving = 0;
    };
    std::mutex m_busyMutex;
    std::condition_variable m_busyCv;
    BusyQueue m_transactQueue;
    BusyQueue m_detailsQueue;
};

}  // namespace px
