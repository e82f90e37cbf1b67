// What the program owns for its lifetime and hands to every dialog and page:
// the discovery engine, the wake-on-LAN device store, the dialog host (with
// the engine's wait dialog and login prompt) and the address opener. The
// application object owns one; dialogs see it as PelnixServices.
#pragma once

#include <memory>

#include "ui/services.h"

class CPelnixDialogHost;

class CAppServices {
public:
    // Loads the device store, creates the engine and gives it the dialog
    // host, the wait dialog, the login prompt and the address opener.
    CAppServices();
    // Close().
    ~CAppServices();
    CAppServices(const CAppServices&) = delete;
    CAppServices& operator=(const CAppServices&) = delete;

    // The bundle handed to dialogs; valid until Close().
    PelnixServices& Get() { return *m_view; }
    px::Vide_VID_Dll& Engine() { return *m_engine; }
    px::CWOLDeviceInfoArray& DeviceStore() { return *m_devices; }
    CPelnixDialogHost& DialogHost() { return *m_dialogHost; }
    px::IUrlOpener& UrlOpener() { return *m_urlOpener; }
    bool IsOpen() const { return m_engine != nullptr; }

    // Ends the engine (its threads and sockets), then saves and drops the
    // device store. The program ends without running destructors, so the
    // window that ends it calls this first. Further calls do nothing.
    void Close();

private:
    std::unique_ptr<px::CWOLDeviceInfoArray> m_devices;
    std::unique_ptr<px::Vide_VID_Dll> m_engine;
    std::unique_ptr<px::IUrlOpener> m_urlOpener;
    std::unique_ptr<CPelnixDialogHost> m_dialogHost;
    std::unique_ptr<PelnixServices> m_view;
};
