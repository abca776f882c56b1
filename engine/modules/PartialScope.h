#pragma once

#include "engine/graph/PartialProcessor.h"

#include <cstdint>

// Modifier module "Partial Viewer" (class 8).
//
// It carries its catalogue data, no module-preset record and the common
// mutation rules; its settings, content and rendering are still to come,
// so it passes what reaches it through unchanged.
//
// Threads: as PartialProcessor (under the mutex of its sound).
class PartialScope : public PartialProcessor
{
public:
    PartialScope();
    ~PartialScope() override;
};
