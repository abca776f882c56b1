#pragma once

#include "engine/partials/Partials.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

// Spectrum frames: sets of partials (frequency, amplitude, phase in cycles)
// at one point in time, imported from spectrum files for the partial-source
// panel, and small measures over them. Two file kinds are read:
// - CSV files with a header row: one frame (time 0). One column holds the
//   amplitudes of harmonics 1, 2, 3 ...; two columns frequency and
//   amplitude; three or more frequency, amplitude and phase (radians, or
//   degrees when the third title holds "deg"; further columns ignored).
//   Amplitudes are in dB when the amplitude column's title holds "dB".
// - Text files in "par-text-frame-format": any number of frames, one per
//   line, each "time count index frequency amplitude index frequency
//   amplitude ...". Decimal commas are read as points.
// Numbers are read with the decimal point '.' whatever the process's locale.
// Free functions; the caller owns every list passed in. Used by one thread
// at a time per list.

struct time_frame {
    time_frame() = default;
    // The bins' frequency, amplitude and phase (copied unchanged, so radians
    // for transform bins); the bins' levels are dropped.
    time_frame(float frameTime, const TArray<freq_ampl>& bins);

    // The frame's time from the file (0 for CSV files).
    float time = 0.0f;
    // In file order. Copying a frame copies its partials.
    TArray<freq_ampl_phase> partials;
};

// The largest text file ImportTXT reads (larger ones fail to load), and the
// most frames it takes from one file (more make it fail): together they
// bound the memory of one import to a small multiple of the file's size.
inline constexpr long long kMaxSpectrumTextBytes = 64LL << 20;
inline constexpr int kMaxSpectrumTextFrames = 65536;
// The most partials one import makes; a file that holds more fails and adds
// nothing. A CSV file holds one frame: 1,048,576 partials are thirty-two
// times the bins of the largest transform. The frames of a text file share
// 4,194,304, more than a 64 MiB file of partials written with their usual
// digits can hold.
inline constexpr int kMaxSpectrumCSVPartials = 1 << 20;
inline constexpr int kMaxSpectrumTextPartials = 1 << 22;

// Reads a spectrum file: paths ending in ".txt" or ".TXT" with ImportTXT,
// every other path with ImportCSV. 0, or -1 with a message in `error`.
[[nodiscard]] int ImportCSVOrTXTFile(char const* path, TArray<time_frame>& frames, PString& error);
// Replaces `frames` by the file's one frame. A file that cannot be read
// leaves the list unchanged ("Could not open CSV file!"), and so does one of
// more than kMaxSpectrumCSVPartials data lines ("CSV file has too many
// partials"); an empty header leaves one empty frame ("File is not CSV
// file!"). Missing or unreadable values read as 0, and the first data line
// is always read.
[[nodiscard]] int ImportCSV(char const* path, TArray<time_frame>& frames, PString& error);
// Appends the file's frames to `frames`; on failure nothing is appended
// (among the messages: "Text file has too many frames", "Text file has too
// many partials").
[[nodiscard]] int ImportTXT(char const* path, TArray<time_frame>& frames, PString& error);

// Amplitudes in dB become linear amplitudes relative to the largest one
// (which becomes 1); 0 at or below -100 dB below it.
void ConvertAmplitudesFromdB(TArray<freq_ampl_phase>& partials);

// The sum of the partials' amplitudes (not squared).
float GetTimeframeEnergy(const time_frame& frame);
// The index of the first frame with the largest energy; 0 for fewer than two.
int GetTimeframeWithBiggestEnergy(const TArray<time_frame>& frames);
// The index of the first frame with the most partials; 0 for an empty list.
int GetTimeframeWithMostPartials(const TArray<time_frame>& frames);

// Whether `frequency` is at least `base` and within `tolerance` (a fraction
// of `base`) of a whole multiple of it. False for a base at or below 0 Hz,
// which has no multiples.
bool IsMultipleOf(float base, float frequency, float tolerance);
// The number of partials that are multiples of `base` within 0.02; the sum of
// their amplitudes goes to `sum`. None for a base at or below 0 Hz.
int FindMultipleFrequencies(const TArray<freq_ampl_phase>& partials, float base, float& sum);
// The most likely fundamental of the frame: among its 15 loudest partials,
// the frequency whose multiples in the frame have the largest average
// amplitude. The runners-up go to `second` and `third` (1 when missing).
// Candidates at or below 0 Hz are passed over. 1 (and 1, 1) when no
// candidate's multiples have any amplitude, a frame without partials
// included.
float GetTimeframeFundamental(const time_frame& frame, float& second, float& third);
