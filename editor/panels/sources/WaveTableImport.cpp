/*
 * Turns wavetable samples or spectrum frames into the partial sets of a module. FrameSamples cuts
 * a wavetable into cycles and AnalyseFrame transforms one; the result is exported into the edited
 * set, or becomes keyframes through PrepareKeyframes and InstallKeyframes. ReadSpectrumFile reads
 * spectrum frames and finds their frequency unit, which ImportSpectrumFrames converts to that of
 * the target. Analysis and checks run before the sound's mutex is taken, and the module's sets and
 * keyframe list are written under it. The values remembered per importer kind live in
 * function-local statics behind a separate lock.
 */
#include "editor/panels/sources/WaveTableImport.h"

#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace wavetable_import
{

namespace
{

// Runs `edit` under the sound's mutex, or plainly for a module in no sound.
template <typename Edit> void UnderSoundLock(std::mutex* mutex, Edit&& edit)
{
    // Declared outside the branch so that a lock taken there is still held while the edit runs,
    // and is released on return even if the edit throws.
    std::unique_lock<std::mutex> lock;
    if (mutex != nullptr)
        lock = std::unique_lock<std::mutex>(*mutex);
    edit();
}

// Up to `count` bytes from the start of the file; the number read.
std::size_t ReadFileStart(const char* path, char* into, std::size_t count)
{
    if (path == nullptr)
        return 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return 0;
    // A file shorter than `count` gives a smaller number, so callers compare the result with what
    // they need. Nothing is terminated here; callers that scan the bytes must stay within the
    // number read.
    const std::size_t read = std::fread(into, 1, count, file);
    std::fclose(file);
    return read;
}

bool EndsWithNoCase(const char* text, const char* ending)
{
    const std::size_t length = std::strlen(text);
    const std::size_t tail = std::strlen(ending);
    if (length < tail)
        return false;
    for (std::size_t i = 0; i < tail; i++) {
        // The ending is aligned with the end of the text: for "a.TXT" and ".txt" the length is 5
        // and the tail 4, so comparison starts at index 1. The unsigned cast matters because
        // tolower is undefined for negative char values other than EOF.
        const unsigned char a = static_cast<unsigned char>(text[length - tail + i]);
        const unsigned char b = static_cast<unsigned char>(ending[i]);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

// Takes a length because the text is a slice of a larger buffer with no terminator of its own. A
// key longer than the slice never enters the loop and is not found.
bool ContainsNoCase(const char* text, std::size_t length, const char* key)
{
    const std::size_t keyLength = std::strlen(key);
    for (std::size_t i = 0; i + keyLength <= length; i++) {
        std::size_t k = 0;
        while (k < keyLength && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                    std::tolower(static_cast<unsigned char>(key[k])))
            k++;
        if (k == keyLength)
            return true;
    }
    return false;
}

// Frequencies of a spectrum frame in the unit of the target set.
float FrequencyFactor(bool inHertz, const Partials& target)
{
    // The two flags are equal exactly when the units differ: Hz into harmonic numbers divides,
    // harmonic numbers into Hz multiplies. For example, 554.36 Hz becomes harmonic 2 in a harmonic
    // set, while a set in Hz takes the value as it is.
    const bool harmonicTarget = target.harmonic_mode != 0;
    if (inHertz == harmonicTarget)
        return inHertz ? 1.0f / kHertzPerHarmonic : kHertzPerHarmonic;
    return 1.0f;
}

// The frame's partials in the target's unit; false for a value that is no
// finite number.
bool ConvertedFrame(const time_frame& frame, float factor, TArray<freq_ampl_phase>& out)
{
    // On a refusal `out` keeps the partials converted so far, so a caller must discard it when the
    // result is false.
    out.SetCount(0);
    for (const freq_ampl_phase& partial : frame.partials) {
        if (!std::isfinite(partial.frequency) || !std::isfinite(partial.amplitude) ||
            !std::isfinite(partial.phase))
            return false;
        out += freq_ampl_phase{partial.frequency * factor, partial.amplitude, partial.phase};
    }
    return true;
}

} // namespace

// Hands out a reference without taking the lock. LoadRemembered and StoreRemembered call it with
// the lock already held, so taking the same non-recursive mutex in here would deadlock them.
Remembered& RememberedFor(ImporterKind kind)
{
    // Function-local statics: one set per kind for the whole process.
    switch (kind) {
    case ImporterKind::kFrame: {
        static Remembered frame;
        return frame;
    }
    case ImporterKind::kComplete: {
        static Remembered complete;
        return complete;
    }
    case ImporterKind::kWorkspace:
    default: {
        static Remembered workspace;
        return workspace;
    }
    }
}

namespace
{
std::mutex& RememberedLock()
{
    // One mutex serves all the kinds. Being function-local, it is constructed on first use, and
    // the language makes that construction thread-safe.
    static std::mutex lock;
    return lock;
}
} // namespace

Remembered LoadRemembered(ImporterKind kind)
{
    std::lock_guard<std::mutex> lock(RememberedLock());
    // The returned copy is made before the guard is destroyed, so a concurrent store cannot mix
    // old and new fields in it.
    return RememberedFor(kind);
}

void StoreRemembered(ImporterKind kind, const Remembered& values)
{
    std::lock_guard<std::mutex> lock(RememberedLock());
    RememberedFor(kind) = values;
}

bool IsOfferedCycleSize(int size)
{
    return std::find(std::begin(kCycleSizes), std::end(kCycleSizes), size) != std::end(kCycleSizes);
}

Framing FrameSamples(int samples, int rememberedCycleSize, bool singleCycleMode)
{
    Framing framing;
    // A negative count is treated as an empty file, which ends with the smallest cycle size, no
    // frames and no wavetable remark, since 0 is a multiple of 256.
    samples = std::max(samples, 0);
    int cycle = IsOfferedCycleSize(rememberedCycleSize) ? rememberedCycleSize : kDefaultCycleSize;
    int frames = samples / cycle;
    // Halving keeps to offered sizes, since they are powers of two down to 256. With 700 samples
    // and 2048 remembered, 2048 and 1024 give no frame and 512 gives one; the last 188 samples
    // belong to no frame. Below 256 samples the loop stops at 256 with no frames.
    while (frames == 0 && cycle > kSmallestCycleSize) {
        cycle /= 2;
        frames = samples / cycle;
    }
    framing.cycle_size = cycle;
    framing.frame_count = frames;
    framing.not_a_wavetable = samples % kSmallestCycleSize != 0;
    // Replaces the framing found above. In this mode the 700 samples, which leave 188 over a
    // multiple of 256, become one cycle of 700 instead of one of 512. not_a_wavetable stays set
    // beside single_cycle.
    if (singleCycleMode && samples > 0 && framing.not_a_wavetable) {
        // The transform takes at most kMaxTransformSize samples; a longer
        // odd file is framed as a wavetable with the remark.
        if (samples <= AudioSpectrum::kMaxTransformSize) {
            framing.cycle_size = samples;
            framing.frame_count = 1;
            framing.single_cycle = true;
        }
    }
    return framing;
}

int CycleSizeToRemember(const Framing& framing, int remembered)
{
    // `remembered` is checked as well, so a stale value is replaced by the default here instead of
    // being stored again.
    if (framing.single_cycle || !IsOfferedCycleSize(framing.cycle_size))
        return IsOfferedCycleSize(remembered) ? remembered : kDefaultCycleSize;
    return framing.cycle_size;
}

PString InformationText(const Framing& framing)
{
    // Tested first because a single-cycle framing also has not_a_wavetable set and would otherwise
    // get the wavetable remark.
    if (framing.single_cycle)
        return PString("(Not a wavetable file, importing as single cycle waveform!)");
    PString text = PStringF("%d frames", framing.frame_count);
    if (framing.not_a_wavetable)
        text += " (Not a wavetable file!)";
    return text;
}

bool AnalyseFrame(const FileBuffer& buffer, int cycleSize, int frame, AudioSpectrum& spectrum)
{
    // A cycle of one sample is refused too, so a one-sample file framed as a single cycle ends as
    // kNoSamples in the importers.
    if (buffer.CountChannels() < 1 || cycleSize < 2 || frame < 0 ||
        cycleSize > AudioSpectrum::kMaxTransformSize)
        return false;
    const TArray<float>& channel = buffer.Channel(0);
    // Widened before multiplying, so a large frame index cannot overflow int and slip past the
    // range check. Frame 3 of 2048-sample cycles starts at 6144 and needs a channel of at least
    // 8192 samples.
    const long long first = static_cast<long long>(frame) * cycleSize;
    if (first + cycleSize > channel.CountItems())
        return false;
    // The rate is the cycle size: one cycle is one second, bin k harmonic k.
    spectrum.AnalyseFloatBuffer(channel.Data() + first, cycleSize, cycleSize, cycleSize, nullptr);
    return true;
}

bool AnalyseFrameInto(const FileBuffer& buffer, int cycleSize, int frame, int harmonics,
                      Partials& target)
{
    AudioSpectrum spectrum;
    if (!AnalyseFrame(buffer, cycleSize, frame, spectrum))
        return false;
    // A limit of zero or less means no limit: the spectrum keeps the partials the analysis gave
    // it.
    if (harmonics > 0)
        spectrum.SetPartialCount(harmonics);
    spectrum.Export(&target, 1.0f);
    return true;
}

// The results are string literals, so the caller keeps no ownership. A status outside the list
// reads as a file that could not be opened.
const char* StatusText(int status)
{
    switch (status) {
    case kOK:
        return "";
    case kNoSamples:
        return "The file holds no whole wave cycle.";
    case kBadSamples:
        return "The file holds samples that are not numbers.";
    case kTooManyFrames:
        return "The file holds too many frames.";
    case kNoFrames:
        return "The file holds no spectrum frame.";
    case kBadPartials:
        return "The file holds partials that cannot be read.";
    case kNotAudio:
        return "Error loading file.\nMake sure it is a supported wavetable format.";
    case kUnreadable:
    default:
        return "File open error!";
    }
}

bool SamplesAreFinite(const FileBuffer& buffer)
{
    // A buffer without channels passes, as it holds no bad sample. The importers report it as
    // kNoSamples through their own checks.
    if (buffer.CountChannels() < 1)
        return true;
    for (float sample : buffer.Channel(0))
        if (!std::isfinite(sample))
            return false;
    return true;
}

int AnalyseAllFrames(const FileBuffer& buffer, const Framing& framing, int harmonics,
                     std::vector<AudioSpectrum>& spectra)
{
    spectra.clear();
    // The cheap refusals come first: the frame limit is tested before the samples are scanned and
    // before one spectrum per frame is allocated.
    if (framing.frame_count < 1 || buffer.CountChannels() < 1)
        return kNoSamples;
    if (framing.frame_count > kMaxImportedFrames)
        return kTooManyFrames;
    if (!SamplesAreFinite(buffer))
        return kBadSamples;
    spectra.resize(static_cast<std::size_t>(framing.frame_count));
    for (int f = 0; f < framing.frame_count; f++) {
        // Fails when the framing asks for more than the channel holds, for instance when it was
        // computed from another sample count. The frames already analysed are dropped, so no
        // partial result gets out.
        if (!AnalyseFrame(buffer, framing.cycle_size, f, spectra[std::size_t(f)])) {
            spectra.clear();
            return kNoSamples;
        }
        if (harmonics > 0)
            spectra[std::size_t(f)].SetPartialCount(harmonics);
    }
    return kOK;
}

PreparedKeyframes PrepareKeyframes(std::vector<AudioSpectrum>& spectra)
{
    PreparedKeyframes prepared;
    const int count = static_cast<int>(spectra.size());
    if (count == 0)
        return prepared;
    prepared.sets.reserve(std::size_t(count - 1));
    // Starts at 1 because spectrum 0 goes into a set the module already has. Five spectra give
    // positions 0.25, 0.5, 0.75 and 1. With a single spectrum the loop does not run, so the
    // division by count - 1 is never by zero.
    for (int i = 1; i < count; i++) {
        auto set = std::make_unique<Partials>();
        spectra[std::size_t(i)].Export(set.get(), 1.0f);
        set->RecalculateAmplitudes();
        set->keyframe_position = float(i) / float(count - 1);
        set->keyframe_flag = false;
        prepared.sets.push_back(std::move(set));
    }
    // Moved only after the loop has exported the others; the clear below then leaves no moved-from
    // spectrum for the caller to use by mistake.
    prepared.first = std::move(spectra[0]);
    prepared.valid = true;
    spectra.clear();
    return prepared;
}

void InstallKeyframes(PreparedKeyframes& prepared, SourcePartials& module, std::mutex* soundMutex)
{
    if (!prepared.valid)
        return;
    UnderSoundLock(soundMutex, [&] {
        PartialBreakpointArray& timeline = module.timeline;
        timeline.MakeEmpty();
        module.active_keyframe = 0;
        Partials* first = timeline.breakpoints.FirstItem();
        // If emptying the timeline left no set at all, the module's own set is listed again, so
        // there is a first keyframe to write to.
        if (first == nullptr) {
            timeline.breakpoints.AddItem(&module.partials);
            first = &module.partials;
        }
        first->keyframe_position = 0.0f;
        prepared.first.Export(first, 1.0f);
        first->RecalculateAmplitudes();
        // In position order after the first; the array owns them from here.
        for (std::unique_ptr<Partials>& set : prepared.sets)
            timeline.breakpoints.AddItem(set.release());
        module.PartialsChanged(true);
    });
    // The pointers were released to the timeline, so this destroys only empty holders. Clearing
    // `valid` makes a second call with the same preparation do nothing.
    prepared.sets.clear();
    prepared.valid = false;
}

void ApplyFramesAsKeyframes(std::vector<AudioSpectrum>& spectra, SourcePartials& module,
                            std::mutex* soundMutex)
{
    PreparedKeyframes prepared = PrepareKeyframes(spectra);
    InstallKeyframes(prepared, module, soundMutex);
}

int ImportWaveTable(const FileBuffer& buffer, const Framing& framing, int harmonics,
                    SourcePartials& module, std::mutex* soundMutex)
{
    std::vector<AudioSpectrum> spectra;
    const int status = AnalyseAllFrames(buffer, framing, harmonics, spectra);
    if (status != kOK)
        return status;
    ApplyFramesAsKeyframes(spectra, module, soundMutex);
    return kOK;
}

int ImportWaveTableFrame(const FileBuffer& buffer, int cycleSize, int frame, int harmonics,
                         SourcePartials& module, std::mutex* soundMutex)
{
    // The whole channel is checked, not just the chosen frame, so a bad sample elsewhere also
    // refuses the import.
    if (!SamplesAreFinite(buffer))
        return kBadSamples;
    AudioSpectrum spectrum;
    if (!AnalyseFrame(buffer, cycleSize, frame, spectrum))
        return kNoSamples;
    if (harmonics > 0)
        spectrum.SetPartialCount(harmonics);
    int status = kOK;
    UnderSoundLock(soundMutex, [&] {
        // The active set is looked up under the lock, so it is the one current at the moment of
        // writing. The status is captured by reference to carry a missing set out of the edit.
        // PartialsChanged gets false here, and true where the keyframe list is replaced.
        Partials* set = module.GetActivePartials();
        if (set == nullptr) {
            status = kNoSamples;
            return;
        }
        spectrum.Export(set, 1.0f);
        set->RecalculateAmplitudes();
        module.PartialsChanged(false);
    });
    return status;
}

// --- audio files ---------------------------------------------------------------

AudioKind AudioKindOfFile(const char* path)
{
    // Bytes 4 to 7 hold the chunk size in both formats and are not compared. A missing file, a
    // null path or a file under twelve bytes reads short and counts as unknown.
    char head[12] = {};
    if (ReadFileStart(path, head, sizeof head) < sizeof head)
        return AudioKind::kUnknown;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return AudioKind::kWAV;
    if (std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return AudioKind::kAIFF;
    return AudioKind::kUnknown;
}

int ReadAudioFile(const char* path, FileBuffer& buffer)
{
    // The header check comes first, so a path that cannot be opened at all is reported as
    // kNotAudio; kUnreadable means the header matched but the reader failed.
    if (AudioKindOfFile(path) == AudioKind::kUnknown)
        return kNotAudio;
    if (buffer.ImportAudioFile(PString(path)) != 0)
        return kUnreadable;
    if (buffer.CountChannels() < 1 || buffer.CountFrames() < 1)
        return kNoSamples;
    if (!SamplesAreFinite(buffer))
        return kBadSamples;
    return kOK;
}

// --- spectrum files ------------------------------------------------------------

bool IsTextSpectrumFile(const char* path)
{
    if (path == nullptr)
        return false;
    char head[8] = {};
    // The signature is exactly eight characters and `head` has no terminator, so it is compared by
    // size. Content wins over the name: a text spectrum named ".csv" is still recognised.
    if (ReadFileStart(path, head, sizeof head) == sizeof head &&
        std::memcmp(head, "par-text", sizeof head) == 0)
        return true;
    return EndsWithNoCase(path, ".txt");
}

bool SpectrumFileIsInHertz(const char* path)
{
    if (IsTextSpectrumFile(path))
        return true;
    // The CSV header, the first line: its first title names the frequency
    // column of a file of two or more. Only a bounded start is read.
    char head[1024] = {};
    const std::size_t read = ReadFileStart(path, head, sizeof head - 1);
    std::size_t end = 0;
    while (end < read && head[end] != '\n' && head[end] != '\r')
        end++;
    // The search ends at the line break, so a comma in a data row does not make a one-column file
    // look wider. "Frequency (Hz),Amplitude" gives true; "Harmonic,Level in Hz" gives false, as
    // only the text before the first comma is examined.
    const char* comma = static_cast<const char*>(std::memchr(head, ',', end));
    // One column: amplitudes of harmonics 1 to N.
    if (comma == nullptr)
        return false;
    return ContainsNoCase(head, std::size_t(comma - head), "hz");
}

int ReadSpectrumFile(const char* path, TArray<time_frame>& frames, bool& inHertz, PString& error)
{
    inHertz = false;
    if (path == nullptr) {
        error = "File open error!";
        return -1;
    }
    inHertz = SpectrumFileIsInHertz(path);
    if (IsTextSpectrumFile(path))
        return ImportTXT(path, frames, error);
    return ImportCSV(path, frames, error);
}

std::vector<float> FramePositions(const TArray<time_frame>& frames)
{
    const int count = frames.CountItems();
    std::vector<float> positions(static_cast<std::size_t>(std::max(count, 0)), 0.0f);
    if (count < 2)
        return positions;
    const float first = frames[0].time;
    const float span = frames[count - 1].time - first;
    // Frames in descending or equal time order give no positive span and fall back to even
    // spacing. Times 1, 2 and 5 give 0, 0.25 and 1; without usable times the same three frames get
    // 0, 0.5 and 1.
    const bool timed = std::isfinite(first) && std::isfinite(span) && span > 0.0f;
    for (int i = 0; i < count; i++) {
        float position = float(i) / float(count - 1);
        if (timed) {
            const float t = (frames[i].time - first) / span;
            // A time in the middle that is no finite number is placed at 0, and one outside the
            // first and last times is clamped to the nearer end.
            position = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
        }
        positions[std::size_t(i)] = position;
    }
    return positions;
}

int ImportSpectrumFrames(const TArray<time_frame>& frames, bool inHertz, SourcePartials& module,
                         std::mutex* soundMutex)
{
    const int count = frames.CountItems();
    if (count < 1)
        return kNoFrames;
    if (count > kMaxImportedFrames)
        return kTooManyFrames;
    // The set that supplies the unit depends on the count: the edited set for one frame, the
    // module's own set for several. One factor then serves all the frames.
    Partials* target = count == 1 ? module.GetActivePartials() : &module.partials;
    if (target == nullptr)
        return kNoFrames;
    const float factor = FrequencyFactor(inHertz, *target);

    // Every frame converted and checked before the module changes.
    std::vector<TArray<freq_ampl_phase>> converted(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        if (frames[i].partials.CountItems() > SourcePartials::kMaxEditedPartials ||
            !ConvertedFrame(frames[i], factor, converted[std::size_t(i)]))
            return kBadPartials;
    }
    const std::vector<float> positions = FramePositions(frames);

    UnderSoundLock(soundMutex, [&] {
        if (count == 1) {
            target->SetPartialsFromArray(converted[0], 1.0f);
            target->RecalculateAmplitudes();
            module.PartialsChanged(false);
            return;
        }
        PartialBreakpointArray& timeline = module.timeline;
        timeline.MakeEmpty();
        Partials* first = timeline.breakpoints.FirstItem();
        first->SetPartialsFromArray(converted[0], 1.0f);
        first->RecalculateAmplitudes();
        for (int i = 1; i < count; i++) {
            Partials* set = timeline.AddNewPartials(positions[std::size_t(i)], false);
            if (set == nullptr)
                continue;
            set->SetPartialsFromArray(converted[std::size_t(i)], 1.0f);
            set->RecalculateAmplitudes();
        }
        // An active keyframe that still exists in the new list stays selected; an index beyond it,
        // such as 6 when three sets are listed, returns to 0.
        if (module.active_keyframe < 0 ||
            module.active_keyframe >= timeline.breakpoints.CountItems())
            module.active_keyframe = 0;
        module.PartialsChanged(true);
    });
    return kOK;
}

} // namespace wavetable_import
