#include "engine/analysis/SpectrumFrames.h"
#include "fuzz/support/FuzzInputFile.h"

#include <algorithm>
#include <cstdint>

using fuzz_support::Check;

// Feeds arbitrary bytes to both spectrum-frame readers (CSV and
// "par-text-frame-format") through one temporary file of this process, then
// runs the frame measures on what they read. Whatever the input, every read
// consumes the file as it goes, so the frames and partials stay within a
// count bounded by the file's bytes; a failed import leaves the list as the
// readers promise; and a fundamental is either 1 or a frequency above 0 Hz
// that the frame holds.
namespace
{

void CheckMeasures(const TArray<time_frame>& frames)
{
    const int count = frames.CountItems();
    const int biggest = GetTimeframeWithBiggestEnergy(frames);
    const int most = GetTimeframeWithMostPartials(frames);
    Check(biggest >= 0 && biggest < std::max(count, 1));
    Check(most >= 0 && most < std::max(count, 1));
    for (const time_frame& frame : frames) {
        float second = 0.0f, third = 0.0f;
        const float fundamental = GetTimeframeFundamental(frame, second, third);
        for (float found : {fundamental, second, third}) {
            bool held = found == 1.0f;
            for (const freq_ampl_phase& partial : frame.partials)
                held = held || (found > 0.0f && partial.frequency == found);
            Check(held);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_support::InputPath("spectrumframesfuzz", "input");
    fuzz_support::WriteInput(path, data, size);
    const int64_t bytes = int64_t(size);
    PString error;

    TArray<time_frame> text;
    if (ImportTXT(path.c_str(), text, error) == 0) {
        int64_t partials = 0;
        for (const time_frame& frame : text) {
            Check(frame.partials.CountItems() >= 1);
            partials += frame.partials.CountItems();
        }
        Check(text.CountItems() <= kMaxSpectrumTextFrames && text.CountItems() <= bytes);
        Check(partials <= 2 * bytes && partials <= kMaxSpectrumTextPartials);
        CheckMeasures(text);
    } else {
        Check(text.CountItems() == 0 && !error.IsEmpty());
    }

    TArray<time_frame> table;
    if (ImportCSV(path.c_str(), table, error) == 0) {
        Check(table.CountItems() == 1 && table[0].time == 0.0f);
        Check(table[0].partials.CountItems() >= 1 && table[0].partials.CountItems() <= bytes);
        Check(table[0].partials.CountItems() <= kMaxSpectrumCSVPartials);
        CheckMeasures(table);
    } else if (size == 0 || error == "CSV file has too many partials") {
        Check(table.CountItems() == 0);
    } else {
        // Only an empty header fails a readable file.
        Check(table.CountItems() == 1 && table[0].partials.CountItems() == 0);
    }
    return 0;
}
