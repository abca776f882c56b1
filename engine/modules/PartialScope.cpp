/*
 * Sets the kind, class, flags and help text of a display module, then resets it.
 */
#include "engine/modules/PartialScope.h"

#include "engine/modules/ModuleSupport.h"

PartialScope::PartialScope()
{
    kind = kKindModifier;
    processor_class = kClassPartialScope;
    flags = 0x2;
    help_text = "Realtime partial display, useful during sound design.\n\n";
    Reset();
}

PartialScope::~PartialScope() = default;
