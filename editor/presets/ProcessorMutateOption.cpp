#include "editor/presets/ProcessorMutateOption.h"

ProcessorMutateOption::~ProcessorMutateOption()
{
    for (int i = 0; i < parameter_options.CountItems(); i++)
        delete parameter_options.ItemAt(i);
}
