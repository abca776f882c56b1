#pragma once

// An owning list of a module's mutate options, for the suites that ask
// modules for them.

#include "engine/graph/PartialProcessor.h"
#include "framework/UtilityKit/TList.h"

namespace test_support
{

// A module's mutate options, deleted with the list.
struct OptionList {
    OptionList() = default;
    OptionList(OptionList const&) = delete;
    OptionList& operator=(OptionList const&) = delete;
    ~OptionList()
    {
        for (int i = 0; i < list.CountItems(); i++)
            delete list.ItemAt(i);
    }
    TList<ProcessorParameterMutateOption*> list;
};

} // namespace test_support
