/*
 * Supplies the catalogue data of the inharmonicity modifier and ties it to the shared preset
 * header and mutation helpers; Generate leaves the settings alone and returns true.
 */
#include "engine/modules/Inharmonicity.h"

#include "engine/modules/ModuleSupport.h"

Inharmonicity::Inharmonicity()
{
    kind = kKindModifier;
    processor_class = kClassInharmonicity;
    flags = 0x147;
    help_text =
        "Inharmonicity is the degree to which the frequencies of partials (overtones)\ndepart from "
        "whole multiples of the fundamental frequency.\nInharmonicity is present in sounds "
        "produced by string instruments, such as\nthe piano or the guitar and can be precisely "
        "simulated in additive synthesis.";
    Reset();
}

Inharmonicity::~Inharmonicity() = default;

void Inharmonicity::FlattenPreset(PBuffer& buffer) const
{
    WriteModulePresetHeader(buffer, kPresetTag, kPresetVersion);
}

int Inharmonicity::UnflattenPreset(PBuffer& buffer)
{
    // On success the position stands just after the version; on -1 it is back at the tag, so the
    // caller finds the record as it was before the attempt.
    return ReadModulePresetHeader(buffer, kPresetTag, kOldestPresetVersion, kNewestPresetVersion,
                                  nullptr);
}

bool Inharmonicity::Generate()
{
    return true;
}

void Inharmonicity::Mutate(TList<ProcessorParameterMutateOption*>& options, float amount)
{
    MutateParametersByOptionNumber(*this, options, amount);
}

void Inharmonicity::GetMutateOptions(TList<ProcessorParameterMutateOption*>& options)
{
    AppendParameterMutateOptions(*this, options);
}
