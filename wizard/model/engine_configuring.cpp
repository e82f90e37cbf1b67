// The configuring run's requests, sent through the engine for one server.
#include <unistd.h>

#include <climits>

#include "config/model/clock.h"
#include "protocol/ini_file.h"
#include "protocol/settings.h"
#include "wizard/model/configuring_run.h"

namespace px {

// Each request method from here through WaitServerBack forwards to the engine with this server's
// MAC text as first argument and the progress link passed through, and returns the engine's result
// unchanged.
int EngineConfiguring::RunRemoteCommand(const std::string& commandLine, const ProgressLink* l) {
    return m_engine.RunRemoteCommand(m_mac.c_str(), commandLine, l);
}
int EngineConfiguring::SendHostName(const std::string& name, const ProgressLink* l) {
    return m_engine.SendHostName(m_mac.c_str(), name, l);
}
int EngineConfiguring::SetServerName(const std::string& name, const ProgressLink* l) {
    return m_engine.SetServerName(m_mac.c_str(), name, l);
}
int EngineConfiguring::ChangePassword(const std::string& user, const std::string& password,
                                      const ProgressLink* l) {
    return m_engine.ChangePassword(m_mac.c_str(), user, password, l);
}
int EngineConfiguring::SetDateTime(int32_t zoneIndex, bool manual, const std::string& date,
                                   const std::string& time, bool useTimeServer,
                                   const std::string& timeServer, const ProgressLink* l) {
    return m_engine.SetDateTime(m_mac.c_str(), zoneIndex, manual, date, time, useTimeServer,
                                timeServer, l);
}
int EngineConfiguring::SetLanguage(const std::string& codePage, const ProgressLink* l) {
    return m_engine.SetLanguage(m_mac.c_str(), codePage, l);
}
int EngineConfiguring::SetNetwork(const NetworkSingle& n, const ProgressLink* l) {
    return m_engine.SetNetwork(m_mac.c_str(), n, l);
}
int EngineConfiguring::SetupDisks(int32_t mode, const ProgressLink* l) {
    return m_engine.SetupDisks(m_mac.c_str(), mode, l);
}
int EngineConfiguring::GetDiskInfo(int32_t status[8], int* percent, const ProgressLink* l) {
    // The buffer size is given in bytes, 8 * sizeof(int32_t) = 32, which matches the eight entries
    // of `status`.
    return m_engine.GetDiskInfo(m_mac.c_str(), status, 8 * sizeof(int32_t), percent, l);
}
int EngineConfiguring::SetServerFlag(const ProgressLink* l) {
    // The flag value is always 1; this method has no way to send another value.
    return m_engine.SetServerFlag(m_mac.c_str(), 1, l);
}
int EngineConfiguring::SetStandardMode(const std::string& edition, const ProgressLink* l) {
    return m_engine.SetStandardMode(m_mac.c_str(), edition, l);
}
int EngineConfiguring::OpenUploadPort(int port, const ProgressLink* l) {
    return m_engine.OpenUploadPort(m_mac.c_str(), port, l);
}
int EngineConfiguring::SendUploadFile(const std::string& path, const std::string& fallback,
                                      int port, const ProgressLink* l) {
    return m_engine.SendUploadFile(m_mac.c_str(), path, fallback, port, l);
}
int EngineConfiguring::GetStatusValue(int32_t* value, const ProgressLink* l) {
    return m_engine.GetStatusValue(m_mac.c_str(), value, l);
}
int EngineConfiguring::RestartServer(const ProgressLink* l) {
    return m_engine.RestartServer(m_mac.c_str(), 0, false, l);
}
int EngineConfiguring::WaitServerBack(int waitMs, const ProgressLink* l) {
    return m_engine.WaitServerBack(m_mac.c_str(), waitMs, l);
}

// The edition is looked up under the "ServerEdition" section with the model as key. A settings
// file that fails to load gives an empty text.
std::string EngineConfiguring::ServerEdition(const std::string& model) {
    IniFile ini;
    if (!ini.Load(SettingsFilePath()))
        return std::string();
    return ini.Get("ServerEdition", model);
}

std::string EngineConfiguring::LocalHostName() {
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
    // stays NUL even when the name is cut. A failing call gives an empty string.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

// LocalNow() is converted to int64_t before the multiplication, so the product is computed in 64
// bits. The result is always a multiple of 1000, for example 1700 s gives 1700000 ms.
int64_t EngineConfiguring::NowMs() { return static_cast<int64_t>(LocalNow()) * 1000; }

}  // namespace px
