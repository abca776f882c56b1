// The PWM module per slice: type "Strong" at a duty cycle of 20 %, read for
// the voice's note; beside Partials::ApplyPWMDuty with the same arguments
// alone. See ModuleBenchVoice.h for the counters.

#include "bench/engine/modules/ModuleBenchVoice.h"
#include "engine/modules/shapers/PWM.h"

namespace
{

const int sPWMRegistered = bench_modules::RegisterFilter<PWM>(
    "PWM/RenderPartials", [](PWM&) {},
    [](Partials& set) { set.ApplyPWMDuty(0.2f, PWM::kTypeStrong); });

} // namespace
