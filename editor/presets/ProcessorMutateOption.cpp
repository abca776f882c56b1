/*
 * Ties a module's lifetime to its option set: the reference is taken before the module fills the
 * list and released after the options are deleted.
 */
#include "editor/presets/ProcessorMutateOption.h"

ProcessorMutateOption::ProcessorMutateOption(PartialProcessor* module) : processor(module)
{
    if (processor == nullptr)
        return;
    processor->Acquire();
    processor->GetMutateOptions(parameter_options);
}

ProcessorMutateOption::~ProcessorMutateOption()
{
    for (int i = 0; i < parameter_options.CountItems(); i++)
        delete parameter_options.ItemAt(i);
    if (processor != nullptr)
        processor->Release();
}
