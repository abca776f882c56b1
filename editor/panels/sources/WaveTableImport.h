#pragma once

#include "engine/analysis/AudioSpectrum.h"
#include "engine/analysis/SpectrumFrames.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <memory>
#include <mutex>
#include <vector>

class FileBuffer;
class Partials;
class SourcePartials;

// Wavetable and spectrum import for the partial source module: the pure part
// of its importers, which the importer layers, the tests and the benchmark
// call alike.
//
// A wavetable is a channel of consecutive cycles of equal length C. Each
// cycle is analysed with a transform whose sampling rate is C, so that one
// cycle lasts one second and bin k lies at frequency k: the k-th harmonic.
// Spectrum files (CSV, or SPEAR's "par-text-frame-format" text) give frames
// of partials that become the edited set or the keyframes.
//
// Every import first reads and analyses everything into memory of its own
// and checks it; only a complete, valid result changes the module, under
// its sound's mutex, so a refused file leaves the module as it was and the
// audio thread never sees half an import.
//
// Threads: importers on any window's threads load and store the remembered
// values under their lock (LoadRemembered, StoreRemembered); the analyses
// keep their memory per call.

namespace wavetable_import
{

enum class ImporterKind {
    kFrame = 0,    // one frame into the edited set
    kComplete = 1, // every frame into the module's keyframes
    kWorkspace = 2 // every frame into a new module on the workspace
};

// What one importer kind remembers for the whole process (never saved).
struct Remembered {
    int cycle_size = 2048;              // C, one of kCycleSizes
    int harmonics_count_to_import = 80; // the most partials taken from one cycle
    int current_frame = 0;              // the frame shown (and imported by the frame importer)
    int frame_count_in_file = 0;        // F, whole cycles of C samples in the file
};
// The kind's values, for importers: a copy read and stored under a lock of
// their own, since the editors of several plug-in instances in one process
// share them from their own threads.
Remembered LoadRemembered(ImporterKind kind);
void StoreRemembered(ImporterKind kind, const Remembered& values);
// The stored values themselves, unlocked: for tests and the gallery to set
// before any importer runs.
Remembered& RememberedFor(ImporterKind kind);

// The cycle sizes the "Cycle size:" menu offers.
inline constexpr int kCycleSizes[] = {256, 512, 1024, 2048, 4096};
inline constexpr int kDefaultCycleSize = 2048;
inline constexpr int kSmallestCycleSize = 256;
// The most keyframes one import makes: a wavetable of 256-sample cycles
// filling the largest audio file the reader takes would ask for tens of
// thousands, each a partial set of its own.
inline constexpr int kMaxImportedFrames = 4096;
// Hz per harmonic when a spectrum in Hz goes into a set of harmonic numbers
// (the frequency of C#4), and back.
inline constexpr float kHertzPerHarmonic = 277.18f;

bool IsOfferedCycleSize(int size);

// How a file of `samples` samples is cut into cycles.
struct Framing {
    int cycle_size = kDefaultCycleSize; // C: the single cycle's length in single-cycle mode
    int frame_count = 0;                // F: whole cycles in the file
    bool single_cycle = false;          // the whole file is one cycle of any length
    bool not_a_wavetable = false;       // the length is not a multiple of 256
};

// F := n / C; while F is 0 and C is above 256, C is halved. With
// `singleCycleMode` (complete and workspace importers) a length that is no
// multiple of 256 is one cycle of that length. A remembered size the menu
// does not offer (a stale or damaged value) starts from 2048.
Framing FrameSamples(int samples, int rememberedCycleSize, bool singleCycleMode);
// The size the kind remembers after `framing`: a single cycle's length is
// not a size the menu offers, so the kind keeps the size it had.
int CycleSizeToRemember(const Framing& framing, int remembered);

// The information text: "%d frames", with " (Not a wavetable file!)" for a
// frame importer's odd length, or the single-cycle remark.
PString InformationText(const Framing& framing);

// The bins of frame `frame` (samples frame x C to (frame + 1) x C of channel
// 0) with the sampling rate C: bin k at harmonic k. False, with `spectrum`
// unchanged, when that frame does not lie whole within the channel.
bool AnalyseFrame(const FileBuffer& buffer, int cycleSize, int frame, AudioSpectrum& spectrum);
// AnalyseFrame, at most `harmonics` bins (the lowest), exported into the set
// as harmonic numbers (fundamental 1). False, with the set unchanged, when
// the frame is missing.
bool AnalyseFrameInto(const FileBuffer& buffer, int cycleSize, int frame, int harmonics,
                      Partials& target);

// Status of the import functions.
enum Status {
    kOK = 0,
    kNoSamples = -1,     // no channel, no samples, or no whole frame
    kBadSamples = -2,    // a sample that is no finite number
    kTooManyFrames = -3, // more than kMaxImportedFrames
    kNoFrames = -4,      // a spectrum file without a frame
    kBadPartials = -5,   // a spectrum value that is no finite number, or too many partials
    kNotAudio = -6,      // neither a WAV nor an AIFF file
    kUnreadable = -7     // the file could not be read
};
// The text shown for a failure status.
const char* StatusText(int status);

// Whether every sample of channel 0 is a finite number.
bool SamplesAreFinite(const FileBuffer& buffer);

// The spectra of every frame of the framing, limited to `harmonics`; kOK or
// a failure status (then `spectra` is empty).
int AnalyseAllFrames(const FileBuffer& buffer, const Framing& framing, int harmonics,
                     std::vector<AudioSpectrum>& spectra);
// Keyframes made from spectra, ready to be listed: every set but the first
// is made here, outside any lock.
struct PreparedKeyframes {
    AudioSpectrum first;                         // written into the module's own set when installed
    std::vector<std::unique_ptr<Partials>> sets; // keyframes 1 .. F - 1, positions set
    bool valid = false;
};
// Takes the spectra (empty afterwards); keyframe i at position i / (F - 1).
PreparedKeyframes PrepareKeyframes(std::vector<AudioSpectrum>& spectra);
// Replaces the module's keyframes by the prepared ones under `soundMutex`
// when given (only the lists change and the morph is recomputed there, so
// the audio thread waits briefly); active keyframe 0. Nothing changes for
// an empty or already installed preparation.
void InstallKeyframes(PreparedKeyframes& prepared, SourcePartials& module, std::mutex* soundMutex);
// PrepareKeyframes, then InstallKeyframes. The spectra are empty afterwards.
void ApplyFramesAsKeyframes(std::vector<AudioSpectrum>& spectra, SourcePartials& module,
                            std::mutex* soundMutex);
// Analysis and ApplyFramesAsKeyframes: the complete import. kOK or a failure
// status with the module unchanged.
int ImportWaveTable(const FileBuffer& buffer, const Framing& framing, int harmonics,
                    SourcePartials& module, std::mutex* soundMutex);
// The frame importer: frame `frame` into the module's edited set. kOK or a
// failure status with the module unchanged.
int ImportWaveTableFrame(const FileBuffer& buffer, int cycleSize, int frame, int harmonics,
                         SourcePartials& module, std::mutex* soundMutex);

// --- audio files ---------------------------------------------------------------

enum class AudioKind { kUnknown, kWAV, kAIFF };
// The kind told by the file's first twelve bytes ("RIFF....WAVE",
// "FORM....AIFF" or "FORM....AIFC"), whatever its name says.
AudioKind AudioKindOfFile(const char* path);
// Reads a WAV or AIFF file recognised by its header and checks that channel
// 0 has samples, all finite. kOK, or a failure status with `buffer` as the
// reader left it.
int ReadAudioFile(const char* path, FileBuffer& buffer);

// --- spectrum files ------------------------------------------------------------

// Whether the file is a SPEAR text spectrum: its content begins with
// "par-text", or else its name ends in ".txt" in any case.
bool IsTextSpectrumFile(const char* path);
// The unit of a spectrum file's frequencies, one rule for every file, as the
// "CSV..." help says: a one-column CSV file holds harmonics 1 to N, other CSV
// files harmonic numbers unless the frequency column's title holds "Hz";
// text spectra are always in Hz.
bool SpectrumFileIsInHertz(const char* path);
// Reads the frames (CSV or text by IsTextSpectrumFile) and their unit; the
// reader's status and error text.
int ReadSpectrumFile(const char* path, TArray<time_frame>& frames, bool& inHertz, PString& error);
// Timeline positions of the frames: (t - first) / (last - first), clamped
// into 0..1; evenly spaced when the times span nothing or are no numbers.
std::vector<float> FramePositions(const TArray<time_frame>& frames);
// One frame: the edited set is replaced by it. Two or more: the keyframes
// are replaced, at FramePositions. Frequencies in Hz become harmonic numbers
// (divided by kHertzPerHarmonic) in a set of harmonic numbers, and harmonic
// numbers become Hz in a set in Hz; the same rule whatever the frame count.
// kOK, or kNoFrames / kBadPartials / kTooManyFrames with the module
// unchanged.
int ImportSpectrumFrames(const TArray<time_frame>& frames, bool inHertz, SourcePartials& module,
                         std::mutex* soundMutex);

} // namespace wavetable_import
