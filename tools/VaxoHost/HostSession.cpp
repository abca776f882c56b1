/*
 * Drives one plug-in instance from loading its bundle to rendering and saving its state, and puts
 * into words why a state was turned down. Open must succeed before the state, parameter and render
 * calls have an instance to act on. A render runs BuildTimeline, SetUp, the free Render function
 * and Stop in that order, and ApplyParameters takes the same path with a render of no length. When
 * the instance refuses a state, DescribeRefusedState walks the bytes from the outer header inwards
 * and returns the first thing that does not fit.
 */
#include "tools/VaxoHost/HostSession.h"

#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCheckedRecordIO.h"
#include "framework/UtilityKit/PReadFile.h"
#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IPlugVST3.h"
#include "plugin/Plugin/QorinPluginUnit.h"
#include "tools/VaxoHost/ClaimText.h"
#include "tools/VaxoHost/MemoryStream.h"
#include "tools/VaxoHost/MidiFile.h"

#include <cstdio>
#include <cstring>

using namespace vst3;

namespace
{

// Drops the audio: ApplyParameters needs the plug-in to process, not what it plays.
class DiscardSink final : public RenderSink
{
public:
    int Write(const float*, const float*, int) override { return 0; }
};

// The plug-in kit's header, as its setState reads it: the magic and the
// version, then the count of parameter values, the values (doubles) and the
// plug-in's own part.
constexpr int kKitHeaderBytes = 12;

// Reads four bytes in the machine's own byte order; the caller must have checked that four are
// there. memcpy makes no demand on the alignment of `at`, which a cast pointer would.
uint32_t NativeUInt32(const uint8_t* at)
{
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The signed view lets callers refuse a count or length with its top bit set: FF FF FF FF reads as
// -1, not as 4294967295.
int32_t NativeInt32(const uint8_t* at)
{
    return static_cast<int32_t>(NativeUInt32(at));
}

std::string Bytes(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// A record tag as its four characters ('SChn'), or in hexadecimal when they
// are not all printable.
std::string TagText(uint32_t tag)
{
    std::string text = "'";
    // Goes from the high byte down, so 0x5343686E reads as 'SChn'.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((tag >> shift) & 0xFF);
        // One unprintable byte turns the whole tag into hexadecimal. Bytes from 0x80 up are caught
        // whether char is signed (negative, so below 0x20) or not (above 0x7E).
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(tag));
            return hex;
        }
        text += c;
    }
    return text + "'";
}

// The record where the sound's own reader turns the payload down, read here
// as the plug-in reads it; none when the reader takes it, or fails without
// naming a record.
PRejectedRecord FindRejectedRecord(const uint8_t* payload, size_t length)
{
    // The trial read works on a copy, so the caller's const bytes stay as they are whatever the
    // reader does with its buffer.
    std::vector<uint8_t> copy(payload, payload + length);
    PBuffer buffer(copy.data(), static_cast<int>(copy.size()));
    SoundManager manager;
    // The rejected record lives outside the manager and the buffer. It is cleared before the read
    // so that an earlier failure is not taken for this one, and again afterwards so that the trial
    // leaves no trace.
    p_forget_rejected_record();
    const int status = manager.Unflatten(buffer);
    const PRejectedRecord rejected = p_rejected_record();
    p_forget_rejected_record();
    return status != 0 ? rejected : PRejectedRecord();
}

// The sound manager's record that opens the instrument's payload (at byte
// `payloadAt` of the state): what its head says, when it says anything, and
// else the record inside it that fails.
std::string DescribeSoundRecord(const uint8_t* payload, size_t length, size_t payloadAt)
{
    // Eight bytes cover the tag and the version, so both reads stay inside the payload.
    if (length < 8 || NativeUInt32(payload) != SoundManager::kRecordTag)
        return "the sound in it is damaged (no sound record where it belongs)";
    const int32_t version = NativeInt32(payload + 4);
    if (version > SoundManager::kRecordVersion)
        return "saved by a newer Vaxo (sound version " + std::to_string(version) + ")";
    if (version < SoundManager::kOldestRecordVersion)
        return "the sound in it is damaged (sound version " + std::to_string(version) + ")";
    // The trial read comes last: a version outside the known range already has a clearer
    // explanation than the record it would fail on.
    const PRejectedRecord rejected = FindRejectedRecord(payload, length);
    if (!rejected.any)
        return "the sound in it is damaged";
    // The reader counts from the start of the payload, the message from the start of the state:
    // offset 96 in a payload that begins at byte 36 is reported as byte 132.
    const std::string at = "at byte " + std::to_string(payloadAt + static_cast<size_t>(rejected.offset));
    if (rejected.tag == 0)
        return "the sound in it is damaged (a record " + at + ")";
    return "the sound in it is damaged (the " + TagText(rejected.tag) + " record " + at + ")";
}

} // namespace

int ReadStateFile(const std::string& path, MemoryStream& stream, std::string& error)
{
    // An empty path gets its own message, since the one below begins with the path.
    if (path.empty()) {
        error = "no state file named";
        return -1;
    }
    const int status = stream.ReadFile(path.c_str());
    if (status == 0)
        return 0;
    error = path + ": " + p_read_status_text(status);
    // Only this status has a limit to quote; the shift by 20 turns bytes into MiB, 268435456 into
    // 256.
    if (status == kStatusFileTooLarge)
        error += " (over " + std::to_string(MemoryStream::kMaxBytes >> 20) + " MiB)";
    return -1;
}

std::string DescribeEventsPastLimit(const RenderReport& report)
{
    if (report.eventsPastLimit <= 0)
        return {};
    char text[160];
    // snprintf cuts a text that would not fit instead of running past the buffer. One event at
    // 12.5 s starts "1 MIDI event from 12.500 s on", two start "2 MIDI events".
    std::snprintf(text, sizeof text,
                  "%lld MIDI event%s from %.3f s on not played: the render stops at %.0f s",
                  static_cast<long long>(report.eventsPastLimit),
                  report.eventsPastLimit == 1 ? "" : "s", report.firstSecondsPastLimit,
                  Timeline::kMaxSeconds);
    return text;
}

// The order of the checks matters: each size test comes before the reads that depend on it, and
// the first mismatch ends the walk.
std::string DescribeRefusedState(const std::vector<uint8_t>& bytes)
{
    const size_t size = bytes.size();
    const uint8_t* const data = bytes.data();
    if (size == 0)
        return "not a Vaxo state (empty)";
    // The kit reads no more than this and refuses a stream that goes on.
    if (size > static_cast<size_t>(iplug::IByteChunk::kMaxSize))
        return "is too large for a state (over " +
               std::to_string(iplug::IByteChunk::kMaxSize >> 20) + " MiB)";
    // The magic is judged before the header's length, so a foreign file of 6 bytes is called "not
    // a Vaxo state" and not a damaged one.
    if (size < 4 || NativeUInt32(data) != iplug::kKitChunkMagic)
        return "not a Vaxo state (wrong header)";
    if (size < kKitHeaderBytes)
        return "damaged: the header is cut short after " + Bytes(size);
    const int32_t version = NativeInt32(data + 4);
    if (version > iplug::kKitChunkVersion)
        return "saved by a newer Vaxo (state version " + std::to_string(version) + ")";
    if (version < 1)
        return "damaged: the header gives version " + std::to_string(version);
    const int32_t count = NativeInt32(data + 8);
    // A negative count has to stop here, because the cast to size_t below would make it huge.
    if (count < 0 || count > iplug::kMaxChunkParameters)
        return "damaged: the header claims " + std::to_string(count) + " parameter values";
    const size_t valueBytes = static_cast<size_t>(count) * sizeof(double);
    // The subtraction cannot wrap, as at least 12 bytes are known to be there. Three values need
    // 24 bytes, so a state of 30 bytes, with 18 left after the header, is reported here.
    if (valueBytes > size - kKitHeaderBytes)
        return "damaged: " + ClaimText("the header", static_cast<uint64_t>(count),
                                       size - kKitHeaderBytes,
                                       " parameter values (" + Bytes(valueBytes) + ")");

    // The instrument's chunk (plugin/Plugin/QorinPluginUnit.h): the magic
    // 'Vaxo', a 32-bit length and the payload.
    const size_t at = kKitHeaderBytes + valueBytes;
    // Cannot wrap either: the check above keeps `at` within the size. With three values the chunk
    // starts at 12 + 24 = 36.
    const size_t left = size - at;
    if (left == 0)
        return "damaged: it ends after the parameter values, before the instrument's chunk";
    // Four bytes are enough to tell a foreign chunk from one cut short. With fewer, the magic
    // cannot be judged and the next check reports the cut.
    if (left >= 4 && NativeUInt32(data + at) != kStateChunkMagic)
        return "not a Vaxo state (another plug-in's chunk follows the parameter values)";
    if (left < static_cast<size_t>(kStateChunkHeaderBytes))
        return "damaged: the instrument's chunk is cut short after " + Bytes(left);
    const int32_t length = NativeInt32(data + at + 4);
    const size_t payloadLeft = left - kStateChunkHeaderBytes;
    if (length < 0)
        return "damaged: the instrument's chunk claims " + std::to_string(length) + " bytes";
    // Only a claim larger than what is left is an error here; bytes beyond the claimed length are
    // not looked at.
    if (static_cast<size_t>(length) > payloadLeft)
        return "damaged: " +
               ClaimText("the instrument's chunk", static_cast<uint64_t>(length), payloadLeft);
    return DescribeSoundRecord(data + at + kStateChunkHeaderBytes, static_cast<size_t>(length),
                               at + kStateChunkHeaderBytes);
}

// Members are built in the order the class declares them, not the order written here, so the
// handler and the module exist before the instance is given them. Keep that order when adding
// members.
HostSession::HostSession()
    : fApplication(HostApplication::Shared()), fModule(fApplication), fInstance(fModule, fApplication, fHandler)
{
}

HostSession::~HostSession()
{
    Close();
}

int HostSession::Open(const std::string& bundle, std::string& error)
{
    // Reopening starts from an empty session, so the old instance is gone before another bundle is
    // loaded.
    Close();
    if (fModule.Load(bundle, error) != kPluginModuleOk)
        return -1;
    const int index = fModule.FindAudioModuleClass();
    // The index is tested first, so GetClassInfo is not asked for a negative one. It fills fClass,
    // whose cid Create needs below.
    if (index < 0 || fModule.GetClassInfo(index, fClass) != 0) {
        error = "the bundle offers no \"Audio Module Class\"";
        Close();
        return -1;
    }
    if (fInstance.Create(fClass.cid, error) != 0) {
        Close();
        return -1;
    }
    return 0;
}

void HostSession::Close()
{
    // The instance's code lives in the module, so it must be destroyed before the module is
    // unloaded. Open relies on this also working for a session that holds nothing yet.
    fInstance.Destroy();
    fModule.Unload();
}

int HostSession::GetState(std::vector<uint8_t>& bytes, std::string& error)
{
    MemoryStream stream;
    if (fInstance.GetState(stream) != 0) {
        error = "the plug-in gave no state";
        return -1;
    }
    // `bytes` is replaced only on success; after a failure the caller still has its old contents.
    bytes = stream.Bytes();
    return 0;
}

int HostSession::SetState(const std::vector<uint8_t>& bytes, std::string& error)
{
    MemoryStream stream;
    stream.SetBytes(bytes);
    if (fInstance.SetState(stream) != 0) {
        error = "the plug-in refused the state: " + DescribeRefusedState(bytes);
        return -1;
    }
    return 0;
}

int HostSession::LoadStateFile(const std::string& path, std::string& error)
{
    MemoryStream stream;
    if (ReadStateFile(path, stream, error) != 0)
        return -1;
    if (fInstance.SetState(stream) != 0) {
        // The plug-in may have moved the stream's position while reading, so the description works
        // from the bytes and starts at the first one.
        error = path + ": " + DescribeRefusedState(stream.Bytes());
        return -1;
    }
    return 0;
}

int HostSession::SaveStateFile(const std::string& path, std::string& error)
{
    MemoryStream stream;
    // The state is complete in memory before the file is touched, so a plug-in that gives none
    // leaves an existing file as it was.
    if (fInstance.GetState(stream) != 0) {
        error = "the plug-in gave no state";
        return -1;
    }
    if (stream.WriteFile(path.c_str()) != 0) {
        error = "cannot write the state file " + path;
        return -1;
    }
    return 0;
}

int HostSession::ResolveParameter(const std::string& name, ParamID& id, std::string& error)
{
    long number = 0;
    // A number wins over a title: "7" means id 7 even if a parameter is titled "7", and the
    // plug-in is not asked whether that id exists. A negative or larger number goes on to the
    // search by title.
    if (ParseInteger(name, number) && number >= 0 && number <= 0x7FFFFFFF) {
        id = static_cast<ParamID>(number);
        return 0;
    }
    if (fInstance.FindParameterByTitle(name, id) >= 0)
        return 0;
    error = "the plug-in has no parameter \"" + name + "\"";
    return -1;
}

int HostSession::AddParameterChanges(Timeline& timeline,
                                     const std::vector<ParameterChangeSpec>& changes,
                                     double sampleRate, std::string& error)
{
    for (const ParameterChangeSpec& change : changes) {
        ParamID id = 0;
        if (ResolveParameter(change.parameter, id, error) != 0)
            return -1;
        // The user gives plain values, while the timeline carries normalised ones; only the
        // plug-in knows the conversion.
        const double normalized = fInstance.PlainToNormalized(id, change.value);
        // Changes added before a failing one stay in the timeline, so after -1 it is incomplete
        // and should be dropped, as Render does.
        if (timeline.AddParameter(change.seconds, id, normalized, sampleRate) != 0) {
            error = "parameter change of \"" + change.parameter + "\" out of range";
            return -1;
        }
    }
    return 0;
}

int HostSession::BuildTimeline(double sampleRate, const std::vector<NoteSpec>& notes,
                               const MidiFile* midi,
                               const std::vector<ParameterChangeSpec>& changes, Timeline& timeline,
                               int& droppedControllers, std::string& error)
{
    droppedControllers = 0;
    timeline.Clear();
    // Parameter changes first: at one frame they reach the plug-in with the
    // block, before the notes of that frame are played.
    if (AddParameterChanges(timeline, changes, sampleRate, error) != 0)
        return -1;
    if (timeline.AddNotes(notes, sampleRate) != 0) {
        error = "a note lies out of range";
        return -1;
    }
    if (midi != nullptr) {
        // Which parameter a controller moves is up to the plug-in, so the timeline asks it through
        // this callback.
        droppedControllers = timeline.AddMidiFile(
            *midi, sampleRate, [this](int channel, int controller, ParamID& id) {
                return fInstance.MapController(channel, controller, id);
            });
    }
    // Sorting waits until all sources are in, since they are added one after another and not by
    // time.
    timeline.Sort();
    return 0;
}

int HostSession::Render(const RenderSettings& settings, const std::vector<NoteSpec>& notes,
                        const MidiFile* midi, const std::vector<ParameterChangeSpec>& changes,
                        RenderSink& sink, RenderReport& report, int& droppedControllers,
                        std::string& error)
{
    // Set before the first check, so an early failure does not leave the caller an old count.
    droppedControllers = 0;
    if (CheckRenderSettings(settings, error) != 0)
        return -1;
    Timeline timeline;
    // The timeline is built before SetUp, so an unknown parameter or a note out of range is
    // reported without setting the instance up.
    if (BuildTimeline(settings.sampleRate, notes, midi, changes, timeline, droppedControllers,
                      error) != 0)
        return -1;
    if (fInstance.SetUp(settings.sampleRate, settings.blockFrames, kRealtime, error) != 0)
        return -1;
    // The `::` is needed: a plain Render would find this member function instead of the free one.
    const int status = ::Render(fInstance, timeline, settings, sink, report, error);
    // Copied after the render and whatever its status, so the caller can warn about left-out
    // events even when it failed.
    report.eventsPastLimit = timeline.EventsPastLimit();
    report.firstSecondsPastLimit = timeline.FirstSecondsPastLimit();
    fInstance.Stop();
    return status;
}

int HostSession::ApplyParameters(const std::vector<ParameterChangeSpec>& changes, std::string& error)
{
    // Without changes the instance is not even set up, and no block is processed.
    if (changes.empty())
        return 0;
    RenderSettings settings;
    settings.lengthSeconds = 0.0;
    settings.tailSeconds = 0.0;
    RenderReport report;
    DiscardSink sink;
    int dropped = 0;
    // Works on a copy with all times set to 0: a change meant for 2.5 s would lie beyond a render
    // that has neither length nor tail.
    std::vector<ParameterChangeSpec> atStart(changes);
    for (ParameterChangeSpec& change : atStart)
        change.seconds = 0.0;
    return Render(settings, {}, nullptr, atStart, sink, report, dropped, error);
}
