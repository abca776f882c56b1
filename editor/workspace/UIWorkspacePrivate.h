#pragma once

#include "editor/workspace/UIWorkspace.h"

#include <cstdint>

class PartialProcessor;
class UIPartialProcessor;
class UIWorkspace;

// What the workspace's source files share beyond its class: the colour
// table, the panel factory and the insert tables of the menus.
class UIWorkspacePrivate
{
public:
    // Registers the 44 colour tokens (nothing without a colour manager).
    static void RegisterColors();
    static int CountRegisteredColors();
    // The panel of the module's class; null for classes without one.
    static UIPartialProcessor* CreatePanel(PartialProcessor* processor, UIWorkspace* workspace);
    // The kind of the files dropped on the canvas ('_DRP').
    static constexpr std::uint32_t kDropKind = 0x5F445250;

    // The module classes the menus offer, in menu order (see
    // UIWorkspaceMenus.cpp).
    struct ClassTable {
        const char* name;
        const std::int32_t* classes;
        int count;
    };
    static ClassTable InsertsAtInput();
    static ClassTable InsertsAtOutput();
    static ClassTable InsertsIntoConnection();
    static ClassTable MIDIControllerInserts();
    static ClassTable ExperimentalInserts();
    static ClassTable SignalSources();
};
