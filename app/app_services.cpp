/*
 * Owns the engine, device store, address opener and dialog host. The constructor wires the engine
 * to the opener and host, then bundles references to all four into the view handed to dialogs.
 */
#include "app/app_services.h"

#include "app/dialog_host.h"
#include "protocol/engine.h"
#include "ui/url_opener.h"
#include "wol/wol_store.h"

CAppServices::CAppServices()
    : m_devices(std::make_unique<px::CWOLDeviceInfoArray>()),
      m_engine(std::make_unique<px::Vide_VID_Dll>()),
      m_urlOpener(std::make_unique<CDesktopUrlOpener>()),
      m_dialogHost(std::make_unique<CPelnixDialogHost>()) {
    m_engine->SetUrlOpener(m_urlOpener.get());
    m_dialogHost->Attach(m_engine.get());
    m_view = std::make_unique<PelnixServices>(
        PelnixServices{*m_engine, *m_devices, *m_dialogHost, *m_urlOpener});
    m_dialogHost->SetServices(m_view.get());
}

CAppServices::~CAppServices() {
    Close();
}

void CAppServices::Close() {
    if (!m_engine)
        return;
    // The engine is unhooked from host and opener and destroyed before the store and host are
    // dropped. A null m_engine marks the object closed, so a second Close returns at once.
    m_engine->SetDialogHost(nullptr);
    m_engine->SetUrlOpener(nullptr);
    m_engine.reset();
    m_devices.reset();  // saves the store
    m_dialogHost.reset();
}
