#pragma once

// Asks a plug-in's object for another of its interfaces, as the host's
// pieces do when they load a factory and make an instance.

#include "platform/vst3/VST3Interfaces.h"

// The object as `Interface`, holding a reference the caller releases; null
// when the object is null or does not offer the interface.
template <typename Interface> Interface* QueryInterface(vst3::FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr
        || object->queryInterface(Interface::kIID.data(), &result) != vst3::kResultOk)
        return nullptr;
    return static_cast<Interface*>(result);
}
