#include "engine/analysis/AudioSpectrum.h"
#include "fuzz/support/FuzzInputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using fuzz_support::Check;

// Feeds arbitrary bytes to the spectrum text import, through one temporary
// file of this process. Whatever the input, the import succeeds with one bin
// per line after the first (so never more bins than half the file's bytes),
// amplitudes are never negative, and the bins export into a partial set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_support::InputPath("audiospectrumfuzz", "input.csv");
    fuzz_support::WriteInput(path, data, size);
    AudioSpectrum spectrum;
    Check(spectrum.ImportCSV(PString(path.c_str())) == 0);
    const int bins = spectrum.Bins().CountItems();
    Check(int64_t(bins) * 2 <= int64_t(size));
    for (const freq_ampl& bin : spectrum.Bins())
        Check(std::isnan(bin.amplitude) || bin.amplitude >= 0.0f);

    Partials partials;
    spectrum.Export(&partials, 0.0f);
    Check(partials.GetPartialCount() == std::min(bins, AudioSpectrum::kMaxExportedPartials));
    return 0;
}
