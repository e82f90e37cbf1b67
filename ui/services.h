// What dialogs and pages reach the rest of the program through. The
// application object owns each of these for the program's lifetime and hands
// this bundle by reference to every dialog, page and feature entry function;
// tests build one from fakes. Nothing here is a global.
#pragma once

namespace px {
class CWOLDeviceInfoArray;
class IDialogHost;
class IUrlOpener;
class Vide_VID_Dll;
}  // namespace px

struct PelnixServices {
    // The discovery engine: server records and every management operation.
    px::Vide_VID_Dll& engine;
    // The wake-on-LAN device store.
    px::CWOLDeviceInfoArray& wolStore;
    // The dialogs the engine's operations open (the program's dialog host).
    px::IDialogHost& dialogHost;
    // Opens web, ftp:// and smb:// addresses in the desktop's handler.
    px::IUrlOpener& urlOpener;
};
