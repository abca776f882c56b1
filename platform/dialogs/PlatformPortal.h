#pragma once

#include "platform/dialogs/PlatformDBus.h"
#include "platform/dialogs/PlatformFileChooser.h"

// The portal back end over a given library table: null (the library is
// missing) answers kChooserUnavailable. PlatformPortalChoose passes
// PlatformDBusGet().
[[nodiscard]] int PlatformPortalChooseWith(const PlatformDBus* dbus,
                                           const PlatformFileChooserRequest& request,
                                           std::vector<std::string>* paths,
                                           const PlatformChooserCancel& cancel);

// The session bus address to use: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus when that socket exists; empty when neither (a bus
// is never started for us).
std::string PlatformSessionBusAddress(const PlatformDBus* dbus);
