#pragma once

#include "engine/graph/PartialProcessor.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

class UIElement;

// The mutation options of one module of the current sound: whether it takes
// part, whether a random module preset or a shift of its parameters may
// change it, and the module's own parameter options. The editor keeps one
// per module, matched to the module by its identity, not its address: the
// set holds a reference to its module, so no other module can be made at
// that address while the set lives. Editor's user-interface threads.
struct ProcessorMutateOption {
    // Takes a reference to `module` (may be null) and lets the module list
    // its parameter options.
    explicit ProcessorMutateOption(PartialProcessor* module);
    ProcessorMutateOption() = default;
    // Releases the reference; a module that left its sound may go with it.
    ~ProcessorMutateOption();
    ProcessorMutateOption(ProcessorMutateOption const&) = delete;
    ProcessorMutateOption& operator=(ProcessorMutateOption const&) = delete;

    PString name;
    PartialProcessor* processor = nullptr; // one reference held
    bool allow_preset_selection = false;
    bool allow_parameter_changes = true;
    bool enabled = true;
    // Filled once by the module's GetMutateOptions; owned.
    TList<ProcessorParameterMutateOption*> parameter_options;
    // The option panel's check boxes while it is built; not owned. One per
    // parameter option in parameter_elements, in option order.
    UIElement* module_box = nullptr;
    UIElement* preset_box = nullptr;
    UIElement* parameter_box = nullptr;
    TList<UIElement*> parameter_elements;
};
