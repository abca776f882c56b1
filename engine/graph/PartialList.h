#pragma once

#include "engine/partials/Partials.h"
#include "framework/UtilityKit/TList.h"

// The partial sets that flow from module to module for one voice. It does not
// own its sets unless a holder switches ownership on (SetOwning), as the
// splitter's copy lists do.
class PartialList : public TObjectListDontDelete<Partials*>
{
public:
    PartialList() = default;
};
