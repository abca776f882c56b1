// The Inharmonicity module per slice: an amount of 3 (B = 1e-4), read for
// the voice's note, with the phase increments updated after the stretch;
// beside Partials::ApplyInharmonicity and UpdateDeltaPhases_Next alone. See
// ModuleBenchVoice.h for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/shapers/Inharmonicity.h"

namespace
{

const int sInharmonicityRegistered = bench_modules::RegisterFilter<Inharmonicity>(
    "Inharmonicity/RenderPartials", [](Inharmonicity&) {},
    [](Partials& set) {
        set.ApplyInharmonicity(1e-4f);
        set.UpdateDeltaPhases_Next(bench_modules::kRate);
    });

} // namespace
