#include "engine/analysis/VaxoInstrument.h"

#include "engine/audiofile/FileBuffer.h"
#include "framework/ApplicationKit/PFile.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

// The fewest bytes a stored peak takes (frequency and amplitude).
constexpr int kMinPeakBytes = 8;

int CountPeaks(const VaxoInstrument::VaxoNoteProperties& note)
{
    int peaks = 0;
    for (const PeakList* list : note.breakpoints) {
        if (list != nullptr)
            peaks += list->peaks.CountItems();
    }
    return peaks;
}

// One peak list of a note; the phases are stored with the first only.
void ReadBreakpoint(PCheckedReader& in, PBuffer& buffer, PeakList& list)
{
    std::uint32_t count = 0;
    std::uint8_t withPhases = 0;
    in.Get(list.time);
    in.Get(count);
    in.Get(withPhases);
    // Storage for no more peaks than the remaining bytes can hold (one more
    // for a peak cut short), whatever the count claims.
    const std::uint32_t fit = std::uint32_t(buffer.Remaining() / kMinPeakBytes) + 1;
    list.peaks.resize(int(std::min(count, fit)));
    for (std::uint32_t i = 0; i < count && buffer.Remaining() > 0 && !in.Failed(); i++) {
        freq_ampl peak{};
        in.Get(peak.frequency);
        in.Get(peak.amplitude);
        if (withPhases == 1)
            in.Get(peak.phase);
        list.peaks.AddItem(peak);
    }
}

// What Flatten writes for a model: its notes, its breakpoints over all
// notes, and the record's bytes.
struct RecordSize {
    long long notes = 0;
    long long breakpoints = 0;
    long long bytes = 0;
};

RecordSize MeasureRecord(const VaxoInstrument& model)
{
    RecordSize size;
    // Tag, version, name and its NUL, note count.
    size.bytes = 4 + 1 + model.name.Length() + 1 + 4;
    for (const VaxoInstrument::VaxoNoteProperties* note : model.notes) {
        if (note == nullptr)
            continue;
        size.notes++;
        // Key, velocity, flags, two times, the loop, breakpoint count.
        size.bytes += 3 + 8 + 4 + 4;
        bool first = true;
        for (const PeakList* list : note->breakpoints) {
            if (list == nullptr)
                continue;
            size.breakpoints++;
            // Time, peak count, phase flag; then the peaks, with phases in
            // the first list only.
            size.bytes += 4 + 4 + 1 + (first ? 12LL : 8LL) * list->peaks.CountItems();
            first = false;
        }
    }
    return size;
}

} // namespace

int VaxoInstrument::Flatten(PBuffer& buffer) const
{
    PCheckedWriter out(buffer);
    out.Put(kRecordTag).Put(kRecordVersion).PutText(name);
    out.Put(std::uint32_t(notes.CountItems()));
    for (const VaxoNoteProperties* note : notes) {
        if (note == nullptr)
            continue;
        out.Put(note->midi).Put(note->velo).Put(note->flags);
        out.Put(note->releaseD).Put(note->endD);
        out.Put(note->loop_start).Put(note->loop_end);
        out.Put(std::uint32_t(note->breakpoints.CountItems()));
        bool first = true;
        for (const PeakList* list : note->breakpoints) {
            if (list == nullptr)
                continue;
            out.Put(list->time).Put(std::uint32_t(list->peaks.CountItems()));
            out.Put(std::uint8_t(first ? 1 : 0));
            for (const freq_ampl& peak : list->peaks) {
                out.Put(peak.frequency).Put(peak.amplitude);
                if (first)
                    out.Put(peak.phase);
            }
            first = false;
        }
    }
    return out.Finish();
}

int VaxoInstrument::Unflatten(PBuffer& buffer)
{
    PCheckedReader in(buffer);
    std::uint32_t tag = 0;
    std::uint8_t version = 0;
    if (!in.Get(tag) || tag != kRecordTag || buffer.Remaining() < 1)
        return in.Reject();
    if (!in.Get(version) || version != kRecordVersion)
        return in.Reject();

    // Read apart and taken over at the end, so that a refused record leaves
    // the model as it was.
    PString readName;
    buffer -= readName;
    TObjectList<VaxoNoteProperties*> read;
    if (buffer.Remaining() > 0) {
        std::uint32_t noteCount = 0;
        in.Get(noteCount);
        int breakpointsRead = 0;
        // A note is made only while bytes remain: a count larger than the
        // record (a damaged or hostile file) cannot make the loop run on
        // empty notes.
        for (std::uint32_t n = 0; n < noteCount && buffer.Remaining() > 0 && !in.Failed(); n++) {
            if (read.CountItems() >= kMaxNotes) {
                (void)in.Reject();
                return kStatusFileTooLarge;
            }
            auto note = std::make_unique<VaxoNoteProperties>();
            in.Get(note->midi);
            in.Get(note->velo);
            in.Get(note->flags);
            in.Get(note->releaseD);
            in.Get(note->endD);
            in.Get(note->loop_start);
            in.Get(note->loop_end);
            if (buffer.Remaining() > 0 && !in.Failed()) {
                std::uint32_t breakpointCount = 0;
                in.Get(breakpointCount);
                for (std::uint32_t b = 0;
                     b < breakpointCount && buffer.Remaining() > 0 && !in.Failed(); b++) {
                    if (breakpointsRead++ >= kMaxBreakpoints) {
                        (void)in.Reject();
                        return kStatusFileTooLarge;
                    }
                    auto list = std::make_unique<PeakList>();
                    ReadBreakpoint(in, buffer, *list);
                    note->breakpoints.AddItem(list.release());
                }
            }
            read.AddItem(note.release());
        }
    }
    name = readName;
    // The old notes go with `read`.
    notes.SwapLists(&read);
    return 0;
}

int VaxoInstrument::Save(const PString& path) const
{
    // Measured before anything is written, so that a model too large to be
    // read back costs no record.
    const RecordSize size = MeasureRecord(*this);
    if (size.notes > kMaxNotes || size.breakpoints > kMaxBreakpoints ||
        size.bytes > PBuffer::kMaxZipLength)
        return kStatusFileTooLarge;
    if (notes.CountItems() == 0) {
        VaxoInstrument existing;
        if (existing.Load(path) == 0 && existing.notes.CountItems() > 0)
            return -1;
    }
    PBuffer record;
    if (Flatten(record) != 0)
        return -1;
    PBuffer packed;
    if (record.Zip(packed) != 0)
        return -1;
    return packed.Save(path);
}

int VaxoInstrument::Load(const PString& path)
{
    PBuffer file;
    const int loaded = file.Load(path, false, kMaxFileBytes);
    if (loaded != 0)
        return loaded == kStatusFileTooLarge ? loaded : -1;
    PBuffer record;
    if (record.Unzip(file) != 0)
        return -1;
    VaxoInstrument read;
    const int status = read.Unflatten(record);
    if (status != 0)
        return status;
    name = read.name;
    // The old notes go with `read`.
    notes.SwapLists(&read.notes);
    return 0;
}

VaxoInstrument::VaxoNoteProperties* VaxoInstrument::NoteForMIDIKey(int key) const
{
    return notes.FindFirst(
        [key](const VaxoNoteProperties* note) { return note != nullptr && note->midi == key; });
}

void VaxoInstrument::GetStatistics(int& breakpoints, int& peaks) const
{
    breakpoints = 0;
    peaks = 0;
    for (const VaxoNoteProperties* note : notes) {
        if (note == nullptr)
            continue;
        breakpoints += note->breakpoints.CountItems();
        peaks += CountPeaks(*note);
    }
}

void VaxoInstrument::GetStatisticsForNote(int key, int& breakpoints, int& peaks) const
{
    breakpoints = 0;
    peaks = 0;
    if (const VaxoNoteProperties* note = NoteForMIDIKey(key)) {
        breakpoints = note->breakpoints.CountItems();
        peaks = CountPeaks(*note);
    }
}

PString VaxoInstrument::DumpStatistics() const
{
    int breakpoints = 0, peaks = 0;
    GetStatistics(breakpoints, peaks);
    PString text = name;
    text += PStringF(": %d notes, ", notes.CountItems());
    text += PStringF(" %d breakpoints, ", breakpoints);
    text += PStringF(" %d partials ", peaks);
    return text;
}

namespace
{

// The heading line of the dumps and the line of each note, each note
// followed by what `perNote` adds.
template <typename PerNote> PString DumpNotes(const VaxoInstrument& instrument, PerNote&& perNote)
{
    PString text = PStringF("VaxoInstrument '%s': %d notes\n", instrument.name.String(),
                            instrument.notes.CountItems());
    int index = 0;
    for (const VaxoInstrument::VaxoNoteProperties* note : instrument.notes) {
        if (note == nullptr)
            continue;
        const PeakList* last = note->breakpoints.LastItem();
        text += PStringF("note[%d]: midi=%d (%s)  velo=%d  allpeaks=%d  duration=%.3f sec | "
                         "flags=%d  releaseD=%.4f  endD=%.4f  loop_start=%d, loop_end=%d  "
                         "breakpoints=%d\n      ",
                         index++, note->midi, GetMIDINote(note->midi), note->velo,
                         CountPeaks(*note), last != nullptr ? double(last->time) : 0.0, note->flags,
                         double(note->releaseD), double(note->endD), note->loop_start,
                         note->loop_end, note->breakpoints.CountItems());
        perNote(text, *note);
    }
    return text;
}

} // namespace

PString VaxoInstrument::Dump() const
{
    return DumpNotes(*this, [](PString& text, const VaxoNoteProperties& note) {
        for (const PeakList* list : note.breakpoints) {
            if (list != nullptr)
                text += list->DumpShort();
        }
        text += "\n";
    });
}

PString VaxoInstrument::DumpLong() const
{
    return DumpNotes(*this, [](PString& text, const VaxoNoteProperties& note) {
        for (const PeakList* list : note.breakpoints) {
            if (list != nullptr)
                text += list->Dump();
            text += "\n";
        }
        text += "\n";
    });
}

const char* GetMIDINote(int key)
{
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    static char sText[32];
    // Floor division, so that a key below 0 still names a note.
    const long long wide = key;
    const long long octave = wide >= 0 ? wide / 12 : (wide - 11) / 12;
    std::snprintf(sText, sizeof(sText), "%s%lld", kNames[wide - octave * 12], octave - 1);
    return sText;
}

SampleName ReadSampleName(const PString& path)
{
    // Base 10: a key written "060" is key 60, not octal 48.
    const PString file = path.Filename();
    const char* text = file.String();
    const char* underscore = std::strchr(text, '_');
    SampleName result;
    result.key = std::strtol(text, nullptr, 10);
    result.velocity = std::strtol(underscore != nullptr ? underscore + 1 : text, nullptr, 10);
    return result;
}

void BuildInstrumentFromSamples(VaxoInstrument& instrument, const PString& folder,
                                const SampleAnalyser& analyse)
{
    // A trailing slash would leave an empty name and a hidden "/.snth".
    int length = folder.Length();
    while (length > 1 && folder.String()[length - 1] == '/')
        length--;
    const PString path(folder.String(), length);
    instrument.name = path.Filename();
    instrument.notes.MakeEmpty();

    PFile directory(path, 0);
    auto files = directory.GetFiles("*.wav", true);
    for (const PString* file : *files) {
        const SampleName sample = ReadSampleName(*file);
        if (sample.velocity != 127)
            continue;
        FileBuffer buffer;
        if (buffer.ImportAudioFile(*file) != 0)
            continue;
        auto note = std::make_unique<VaxoInstrument::VaxoNoteProperties>();
        note->midi = std::uint8_t(sample.key & 0xFF);
        note->velo = 127;
        analyse(buffer, note->breakpoints, FrequencyForNote(note->midi));
        instrument.notes.AddItem(note.release());
    }
    instrument.notes.Sort([](const VaxoInstrument::VaxoNoteProperties* a,
                             const VaxoInstrument::VaxoNoteProperties* b) {
        return a != nullptr && b != nullptr && a->midi < b->midi;
    });

    (void)instrument.Save(path + "/" + instrument.name + ".snth");
}

void BuildInstrumentFromSamples(VaxoInstrument& instrument, const PString& folder,
                                float lowestFrequency, SamplingStrategy strategy,
                                float minimumPeakDb, float stopLevelDb)
{
    BuildInstrumentFromSamples(
        instrument, folder,
        [=](FileBuffer& file, TList<PeakList*>& breakpoints, float frequencyDivisor) {
            // A recording that cannot be analysed keeps its note without
            // breakpoints, as one that is silent from the start does.
            (void)AnalyseAudioFile(file, breakpoints, 0, 0.0f, lowestFrequency, strategy,
                                   frequencyDivisor, minimumPeakDb, stopLevelDb);
        });
}
