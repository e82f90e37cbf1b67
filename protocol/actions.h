// The bits of a server's action mask (Vide_VID_Dll::GetServerCapabilities):
// which commands the main window offers for the selected server.
#pragma once

namespace px {

enum ActionBit : int {
    kActConfigure = 0x001,
    kActDetails = 0x002,
    kActUnused = 0x004,
    kActWizard = 0x008,
    kActConnect = 0x010,
    kActRestart = 0x020,
    kActShutdown = 0x040,
    kActShares = 0x080,
    kActFirmware = 0x100,
    kActFileManager = 0x200,
};

// Mask of every server, and of a server the engine does not know.
constexpr int kDefaultActionMask = kActDetails | kActUnused | kActConnect;

}  // namespace px
