/*
 * Joins a plug-in to a VST3 host as one object that is both audio processor and edit controller.
 * Parameter changes and events enter through process, which cuts the block at event offsets and
 * calls ProcessMidiMsg and ProcessBlock in turn; outgoing MIDI gathers in a fixed array that is
 * flushed at the end. The IParam values serve the audio side, the controller calls and the saved
 * state alike. initialize builds the table of host parameters and units that the controller calls
 * look up, and a lock-free ring carries MIDI to the editor.
 */
#include "platform/iplug/IPlugVST3.h"

#include "platform/iplug/IPlugVST3View.h"

#include "platform/vst3/VST3Strings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <xmmintrin.h>

namespace iplug
{

namespace
{

// Streams are read and written in pieces of this size.
constexpr vst3::int32 kStreamPiece = 64 * 1024;

// Denormal operands slow the render loops; flush them for the block and
// restore the host's mode afterwards.
class ScopedFlushDenormals
{
public:
    // 0x8000 is flush-to-zero for results and 0x0040 treats denormal operands as zero. The control
    // register belongs to the calling thread, which is the host's, hence the restore in the
    // destructor on whatever path the scope is left.
    ScopedFlushDenormals() : fSaved(_mm_getcsr()) { _mm_setcsr(fSaved | 0x8040u); }
    ~ScopedFlushDenormals() { _mm_setcsr(fSaved); }
    ScopedFlushDenormals(ScopedFlushDenormals const&) = delete;
    ScopedFlushDenormals& operator=(ScopedFlushDenormals const&) = delete;

private:
    unsigned fSaved;
};

// "<in>-<out>" into channel counts, each limited to 0..2; a missing or zero
// output count reads as 2.
void ParseChannelIO(char const* text, int& inputs, int& outputs)
{
    // These defaults stand when the text is null or does not hold two numbers. "1-0" gives one
    // input and two outputs, "5-1" gives two inputs and one output.
    inputs = 0;
    outputs = 2;
    if (text == nullptr)
        return;
    int in = 0;
    int out = 0;
    if (std::sscanf(text, "%d-%d", &in, &out) == 2) {
        inputs = std::clamp(in, 0, 2);
        outputs = out <= 0 ? 2 : std::clamp(out, 1, 2);
    }
}

vst3::SpeakerArrangement ArrangementFor(int channels)
{
    return channels == 1 ? vst3::kArrMono : (channels == 2 ? vst3::kArrStereo : vst3::kArrEmpty);
}

std::uint8_t MidiByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}

// A 0..1 level as a 7-bit MIDI value. A level above 0 never becomes 0, so a
// quiet note-on stays a note-on.
std::uint8_t LevelToMidi(float level)
{
    // The negated comparison sends NaN to 0 as well.
    if (!(level > 0.0f))
        return 0;
    // 0.5 gives lround(63.5) = 64. 0.001 rounds to 0, which the lower bound of 1 then lifts.
    int const v = static_cast<int>(std::lround(std::min(level, 1.0f) * 127.0f));
    return MidiByte(std::max(v, 1));
}

void CopyString(std::string const& text, vst3::String128 out)
{
    vst3::p_utf8_to_string128(text.c_str(), out);
}

} // namespace

std::mutex& MakePlugMutex()
{
    static std::mutex mutex;
    return mutex;
}

// IParam holds an atomic and can be neither copied nor moved, so the parameters sit in an array
// allocated at its final size. A negative count becomes 0.
IPlugVST3::IPlugVST3(Config const& config)
    : fConfig(config), fParams(std::make_unique<IParam[]>(
                           static_cast<std::size_t>(std::max(0, config.fParameterCount))))
{
    // The copied configuration still has the raw count; this brings it in line with the size of
    // the array.
    fConfig.fParameterCount = std::max(0, config.fParameterCount);
    ParseChannelIO(config.fChannelIO, fInputChannels, fOutputChannels);
    SetEditorSizeLimits(config.fEditorMinWidth, config.fEditorMaxWidth, config.fEditorMinHeight,
                        config.fEditorMaxHeight);
    fEditorWidth = std::max(1, config.fEditorWidth);
    fEditorHeight = std::max(1, config.fEditorHeight);
}

IPlugVST3::~IPlugVST3()
{
    // terminate releases and clears both pointers; this covers a host that lets the object go
    // without calling it.
    if (fComponentHandler != nullptr)
        fComponentHandler->release();
    if (fHostContext != nullptr)
        fHostContext->release();
}

// Null for an index out of range is a normal answer: the controller methods use it to tell host
// parameters backed by an IParam from those that carry their own title, flags and value.
IParam* IPlugVST3::GetParam(int index)
{
    return (index >= 0 && index < NParams()) ? &fParams[static_cast<std::size_t>(index)] : nullptr;
}

IParam const* IPlugVST3::GetParam(int index) const
{
    return (index >= 0 && index < NParams()) ? &fParams[static_cast<std::size_t>(index)] : nullptr;
}

// ---- Queues ----------------------------------------------------------------

bool IPlugVST3::SendMidiMsg(IMidiMsg const& msg)
{
    // A full array refuses the new message and keeps the earlier ones. It is filled while process
    // runs and emptied by FlushMidiOutput at its end, and there is no lock, so the call belongs on
    // the thread that runs process.
    if (fMidiOutCount >= kMidiOutCapacity)
        return false;
    fMidiOut[fMidiOutCount++] = msg;
    return true;
}

bool IPlugVST3::QueueMidiForEditor(IMidiMsg const& msg)
{
    // A ring for one producer and one consumer: this side advances fEditorMidiWrite,
    // DrainMidiForEditor advances fEditorMidiRead. The counters run on and wrap, and their
    // unsigned difference is the number waiting: write 2 after a wrap and read 4294967294 give 4.
    // Masking the counter into a slot needs kEditorMidiCapacity to be a power of two.
    std::uint32_t const write = fEditorMidiWrite.load(std::memory_order_relaxed);
    std::uint32_t const read = fEditorMidiRead.load(std::memory_order_acquire);
    if (write - read >= static_cast<std::uint32_t>(kEditorMidiCapacity)) {
        fEditorMidiDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    fEditorMidi[write & (kEditorMidiCapacity - 1)] = msg;
    // The release store comes after the slot is filled and pairs with the acquire load in
    // DrainMidiForEditor, so the reader finds a complete message.
    fEditorMidiWrite.store(write + 1, std::memory_order_release);
    return true;
}

int IPlugVST3::DrainMidiForEditor(IMidiMsg* out, int capacity)
{
    if (out == nullptr || capacity < 1)
        return 0;
    // What does not fit into the caller's array stays in the ring for the next call.
    std::uint32_t read = fEditorMidiRead.load(std::memory_order_relaxed);
    std::uint32_t const write = fEditorMidiWrite.load(std::memory_order_acquire);
    int count = 0;
    while (read != write && count < capacity) {
        out[count++] = fEditorMidi[read & (kEditorMidiCapacity - 1)];
        ++read;
    }
    // Stored after the copying. Until then the producer counts these slots as taken and cannot
    // overwrite a message that is being read.
    fEditorMidiRead.store(read, std::memory_order_release);
    return count;
}

// ---- Parameters --------------------------------------------------------------

void IPlugVST3::SetParameterFromHost(int index, double normalizedValue)
{
    IParam* param = GetParam(index);
    // Set would ignore a NaN by itself; the test here also keeps OnParamChange from running for a
    // value that was not stored.
    if (param == nullptr || std::isnan(normalizedValue))
        return;
    param->SetNormalized(normalizedValue);
    OnParamChange(index);
}

bool IPlugVST3::LastParameterPoint(vst3::IParamValueQueue* queue, vst3::int32& sampleOffset,
                                   double& value)
{
    if (queue == nullptr)
        return false;
    // Points in a queue are ordered by offset, so the last one holds the value at the end of the
    // block. The outputs are written after getPoint succeeds and stay untouched on false.
    vst3::int32 const count = queue->getPointCount();
    if (count <= 0)
        return false;
    vst3::int32 offset = 0;
    double v = 0.0;
    if (queue->getPoint(count - 1, offset, v) != vst3::kResultOk)
        return false;
    sampleOffset = offset;
    value = v;
    return true;
}

void IPlugVST3::ProcessParameterChanges(vst3::IParameterChanges* changes)
{
    if (changes == nullptr)
        return;
    vst3::int32 const count = changes->getParameterCount();
    for (vst3::int32 i = 0; i < count; ++i) {
        vst3::IParamValueQueue* queue = changes->getParameterData(i);
        vst3::int32 offset = 0;
        double value = 0.0;
        // The block's final value applies from its first sample, as this runs before rendering;
        // the offset is fetched but not used. Three points 0.1, 0.5 and 0.9 in one block thus give
        // one change, to 0.9.
        if (!LastParameterPoint(queue, offset, value))
            continue;
        vst3::ParamID const id = queue->getParameterId();
        // Tested before the range check because the bypass identifier is not an index into the
        // parameters. Instruments register no bypass parameter, so a change for it is ignored
        // there.
        if (id == kBypassParamID) {
            if (!IsInstrument() && !std::isnan(value))
                SetBypassed(value > 0.5);
        } else if (id < static_cast<vst3::ParamID>(NParams())) {
            SetParameterFromHost(static_cast<int>(id), value);
        }
    }
}

void IPlugVST3::AddHostUnit(HostUnit unit)
{
    fHostUnits.push_back(std::move(unit));
}

void IPlugVST3::AddHostParameter(HostParameter parameter)
{
    fHostParameters.push_back(std::move(parameter));
    // Grows together with fHostParameters: entry i of one vector belongs to entry i of the other.
    fHostParameterValues.push_back(fHostParameters.back().fDefaultNormalized);
}

void IPlugVST3::ClearHostParameters()
{
    fHostUnits.clear();
    fHostParameters.clear();
    fHostParameterValues.clear();
}

// Plug-ins that build their own table in InitializeHostParameters can call this to get the
// standard part: the root unit, the bypass parameter of an effect and one entry for each IParam.
void IPlugVST3::RegisterKitHostParameters()
{
    // The root comes first because a new unit takes the current list size as its identifier. With
    // just the root present, the first group gets 1 and the next 2.
    AddHostUnit({vst3::kRootUnitId, vst3::kNoParentUnitId, "Root"});
    if (!IsInstrument()) {
        HostParameter bypass;
        bypass.fID = kBypassParamID;
        bypass.fTitle = "Bypass";
        bypass.fStepCount = 1;
        bypass.fFlags = vst3::kCanAutomate | vst3::kIsBypass | vst3::kIsList;
        // One step means two positions: normalised 0 reads "off" and 1 reads "on".
        bypass.fListEntries = {"off", "on"};
        AddHostParameter(std::move(bypass));
    }
    for (int i = 0; i < NParams(); ++i) {
        char const* group = GetParam(i)->GetGroup();
        vst3::UnitID unit = vst3::kRootUnitId;
        if (group[0] != 0) {
            // Parameters with the same group text share a unit, and a text not met before adds one
            // below the root. The groups "Osc", "Filter", "Osc" give units 1, 2, 1.
            auto const found = std::find_if(fHostUnits.begin(), fHostUnits.end(),
                                            [&](HostUnit const& u) { return u.fName == group; });
            if (found != fHostUnits.end() && found->fID != vst3::kRootUnitId) {
                unit = found->fID;
            } else {
                unit = static_cast<vst3::UnitID>(fHostUnits.size());
                AddHostUnit({unit, vst3::kRootUnitId, group});
            }
        }
        // Title, units and flags stay at their defaults, since getParameterInfo takes them from
        // the IParam.
        HostParameter parameter;
        parameter.fID = static_cast<vst3::ParamID>(i);
        parameter.fPluginParameterIndex = i;
        parameter.fUnitID = unit;
        AddHostParameter(std::move(parameter));
    }
}

void IPlugVST3::EnsureHostParameters()
{
    if (fHostParametersBuilt)
        return;
    // Set before building: InitializeHostParameters may reach FindHostParameter or
    // getParameterCount, which call back into this method and would otherwise recurse.
    fHostParametersBuilt = true;
    ClearHostParameters();
    try {
        InitializeHostParameters();
    } catch (...) {
        // Out of memory: the host sees no parameters rather than a part.
        ClearHostParameters();
    }
}

// The result points into fHostParameters, so it holds until the table grows or is rebuilt. Callers
// also use its position to reach the matching entry of fHostParameterValues.
HostParameter* IPlugVST3::FindHostParameter(vst3::ParamID id)
{
    EnsureHostParameters();
    // The plug-in's own parameters usually sit at their index.
    if (id < fHostParameters.size() && fHostParameters[id].fID == id)
        return &fHostParameters[id];
    // In an effect the bypass parameter is registered first, so parameter 0 sits at position 1;
    // the shortcut above misses and this search finds it.
    for (HostParameter& parameter : fHostParameters) {
        if (parameter.fID == id)
            return &parameter;
    }
    return nullptr;
}

// ---- State -------------------------------------------------------------------

int IPlugVST3::SerializeKitState(IByteChunk& chunk)
{
    // Layout: magic, version and count at four bytes each, then the plain (not normalised) values
    // as doubles, then what SerializeState appends. With three parameters the plug-in's part
    // begins at byte 12 + 3 * 8 = 36. UnserializeKitState relies on this order, so a change here
    // needs one there.
    std::uint32_t const magic = kKitChunkMagic;
    std::int32_t const version = kKitChunkVersion;
    std::int32_t const count = NParams();
    if (chunk.Put(&magic) < 0 || chunk.Put(&version) < 0 || chunk.Put(&count) < 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        double const value = GetParam(i)->Value();
        if (chunk.Put(&value) < 0)
            return -1;
    }
    return SerializeState(chunk) ? 0 : -1;
}

int IPlugVST3::UnserializeKitState(IByteChunk const& chunk)
{
    std::uint32_t magic = 0;
    std::int32_t version = 0;
    std::int32_t count = 0;
    int pos = chunk.Get(&magic, 0);
    if (pos < 0 || magic != kKitChunkMagic)
        return -1;
    pos = chunk.Get(&version, pos);
    // An unknown layout version refuses the chunk; a parameter count that differs does not, as the
    // code below copes with it.
    if (pos < 0 || version < 1 || version > kKitChunkVersion)
        return -1;
    pos = chunk.Get(&count, pos);
    // The count comes from the stream and is checked before it is multiplied. Dividing the
    // remaining bytes avoids the overflow that count * 8 could cause: a chunk of 40 bytes has 28
    // left after the header, so at most 3 values are accepted.
    if (pos < 0 || count < 0 || count > kMaxChunkParameters ||
        count > (chunk.Size() - pos) / static_cast<int>(sizeof(double)))
        return -1;
    int const valuesPos = pos;
    pos += count * static_cast<int>(sizeof(double));

    // The plug-in's part first: the parameters follow only a chunk that
    // reads whole, so a damaged one leaves them as they were.
    if (UnserializeState(chunk, pos) <= 0)
        return -1;

    // Parameters the chunk lacks (an older plug-in) keep their values;
    // extra ones (a newer plug-in) are skipped.
    int const known = std::min<int>(count, NParams());
    for (int i = 0; i < known; ++i) {
        double value = 0.0;
        if (chunk.Get(&value, valuesPos + i * static_cast<int>(sizeof(double))) >= 0)
            GetParam(i)->Set(value); // NaN keeps the current value
    }
    // Runs after the values are in place, so a hook that reads several parameters sees the
    // restored set. Parameters the chunk did not carry are announced too.
    for (int i = 0; i < NParams(); ++i)
        OnParamChange(i);
    return 0;
}

// ---- Default hooks -----------------------------------------------------------

void IPlugVST3::ProcessBlock(float**, float**, int) {}
void IPlugVST3::ProcessMidiMsg(IMidiMsg const&) {}
void IPlugVST3::OnParamChange(int) {}
void IPlugVST3::OnReset() {}
void IPlugVST3::OnActivate(bool) {}
bool IPlugVST3::SerializeState(IByteChunk&)
{
    return true;
}
int IPlugVST3::UnserializeState(IByteChunk const&, int startPos)
{
    // Nothing of its own: the position stays, and a chunk that ends at the
    // parameters is complete.
    return startPos > 0 ? startPos : 0;
}
void IPlugVST3::OnIdle() {}
void* IPlugVST3::OpenWindow(void*)
{
    return nullptr;
}
void IPlugVST3::CloseWindow() {}
void IPlugVST3::OnParentWindowResize(int, int) {}
bool IPlugVST3::HasEditorView() const
{
    return fConfig.fHasUI;
}

vst3::tresult IPlugVST3::QueryViewInterface(vst3::TUID const, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    return vst3::kNoInterface;
}

// ---- Editor size -------------------------------------------------------------

void IPlugVST3::SetEditorSize(int width, int height)
{
    fEditorWidth = std::max(1, width);
    fEditorHeight = std::max(1, height);
}

void IPlugVST3::SetEditorSizeLimits(int minWidth, int maxWidth, int minHeight, int maxHeight)
{
    // 0 or less means no limit on that side, so a pair is swapped just when both sides are set;
    // swapping with an unset one would turn a minimum into a maximum.
    if (minWidth > 0 && maxWidth > 0 && minWidth > maxWidth)
        std::swap(minWidth, maxWidth);
    if (minHeight > 0 && maxHeight > 0 && minHeight > maxHeight)
        std::swap(minHeight, maxHeight);
    fEditorLimits[0] = std::max(0, minWidth);
    fEditorLimits[1] = std::max(0, maxWidth);
    fEditorLimits[2] = std::max(0, minHeight);
    fEditorLimits[3] = std::max(0, maxHeight);
}

void IPlugVST3::GetEditorSizeLimits(int& minWidth, int& maxWidth, int& minHeight,
                                    int& maxHeight) const
{
    minWidth = fEditorLimits[0];
    maxWidth = fEditorLimits[1];
    minHeight = fEditorLimits[2];
    maxHeight = fEditorLimits[3];
}

void IPlugVST3::ConstrainEditorSize(int& width, int& height) const
{
    // A bound of 0 is switched off. With limits 400 and 800, 900 gives 800 and 100 gives 400. The
    // last step keeps the size at 1 or more when there is no minimum.
    auto hold = [](int value, int low, int high) {
        if (high > 0 && value > high)
            value = high;
        if (low > 0 && value < low)
            value = low;
        return std::max(1, value);
    };
    width = hold(width, fEditorLimits[0], fEditorLimits[1]);
    height = hold(height, fEditorLimits[2], fEditorLimits[3]);
}

vst3::IPlugFrame* IPlugVST3::EditorFrame() const
{
    // Null while no view is attached, which makes EditorResizeFromUI answer false without a host
    // call.
    return fAttachedView != nullptr ? fAttachedView->Frame() : nullptr;
}

bool IPlugVST3::EditorResizeFromUI(int width, int height, bool)
{
    vst3::IPlugFrame* frame = EditorFrame();
    // A host answering resizeView with a resize of its own that asks again
    // would recurse without end.
    if (frame == nullptr || fInEditorResize || width < 1 || height < 1)
        return false;
    if (width == fEditorWidth && height == fEditorHeight)
        return true;
    vst3::ViewRect rect{0, 0, width, height};
    fInEditorResize = true;
    const vst3::tresult result =
        frame->resizeView(static_cast<vst3::IPlugView*>(fAttachedView), &rect);
    fInEditorResize = false;
    // A refusal returns before SetEditorSize below, so the wanted size is not recorded as the
    // current one.
    if (result != vst3::kResultOk)
        return false;
    // The host sends onSize as well, mostly from inside resizeView; a host
    // that does not still has the size it accepted.
    SetEditorSize(width, height);
    return true;
}
void IPlugVST3::InitializeHostParameters()
{
    RegisterKitHostParameters();
}
bool IPlugVST3::GetMidiControllerAssignment(int, int, int, vst3::ParamID&)
{
    return false;
}

// ---- FUnknown ----------------------------------------------------------------

vst3::tresult IPlugVST3::queryInterface(vst3::TUID const iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    void* found = nullptr;
    // The interfaces are separate base classes, so each cast yields the pointer with the matching
    // function table; handing out the wrong one would make the host call the wrong functions.
    // FUnknown goes through IComponent, which gives the object one stable identity pointer, as COM
    // rules ask.
    if (vst3::IIDEqual(iid, vst3::FUnknown::kIID) || vst3::IIDEqual(iid, vst3::IPluginBase::kIID) ||
        vst3::IIDEqual(iid, vst3::IComponent::kIID))
        found = static_cast<vst3::IComponent*>(this);
    else if (vst3::IIDEqual(iid, vst3::IAudioProcessor::kIID))
        found = static_cast<vst3::IAudioProcessor*>(this);
    else if (vst3::IIDEqual(iid, vst3::IEditController::kIID))
        found = static_cast<vst3::IEditController*>(this);
    else if (vst3::IIDEqual(iid, vst3::IMidiMapping::kIID))
        found = static_cast<vst3::IMidiMapping*>(this);
    else if (vst3::IIDEqual(iid, vst3::IUnitInfo::kIID))
        found = static_cast<vst3::IUnitInfo*>(this);
    else if (vst3::IIDEqual(iid, vst3::IConnectionPoint::kIID))
        found = static_cast<vst3::IConnectionPoint*>(this);
    else if (vst3::IIDEqual(iid, vst3::IProcessContextRequirements::kIID))
        found = static_cast<vst3::IProcessContextRequirements*>(this);
    if (found == nullptr) {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    addRef();
    *obj = found;
    return vst3::kResultOk;
}

vst3::uint32 IPlugVST3::addRef()
{
    return fRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

vst3::uint32 IPlugVST3::release()
{
    vst3::uint32 const remaining = fRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        delete this;
    return remaining;
}

// ---- IPluginBase -------------------------------------------------------------

vst3::tresult IPlugVST3::initialize(vst3::FUnknown* context)
{
    // A host may initialise the object once as component and once as
    // controller; the second call only counts.
    if (fInitializeCount++ > 0)
        return vst3::kResultOk;
    // This reference is held until the terminate that brings the count back to 0.
    if (context != nullptr)
        context->addRef();
    fHostContext = context;
    // A controller call made before initialize may already have built the table, so it is built
    // afresh here.
    fHostParametersBuilt = false;
    EnsureHostParameters();
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::terminate()
{
    // An unmatched terminate is ignored, which keeps the count from going below 0.
    if (fInitializeCount == 0)
        return vst3::kResultOk;
    // After two initialize calls, the first terminate lowers 2 to 1 and keeps the references; the
    // second drops them.
    if (--fInitializeCount > 0)
        return vst3::kResultOk;
    if (fComponentHandler != nullptr) {
        fComponentHandler->release();
        // Cleared so that the destructor does not release the handler again.
        fComponentHandler = nullptr;
    }
    if (fHostContext != nullptr) {
        fHostContext->release();
        fHostContext = nullptr;
    }
    return vst3::kResultOk;
}

// ---- IComponent --------------------------------------------------------------

vst3::tresult IPlugVST3::getControllerClassId(vst3::TUID classId)
{
    // The object is its own controller; hosts find that by querying
    // IEditController. No class identifier, so none creates a second one.
    if (classId != nullptr)
        std::memset(classId, 0, 16);
    return vst3::kNotImplemented;
}

vst3::tresult IPlugVST3::setIoMode(vst3::IoMode)
{
    return vst3::kResultOk;
}

vst3::int32 IPlugVST3::getBusCount(vst3::MediaType type, vst3::BusDirection dir)
{
    // One output bus in each configuration, and an input bus when there are input channels. The
    // other bus methods check their index against this count, so without inputs they refuse input
    // bus 0.
    if (type == vst3::kAudio)
        return dir == vst3::kOutput ? 1 : (dir == vst3::kInput && fInputChannels > 0 ? 1 : 0);
    if (type == vst3::kEvent)
        return dir == vst3::kInput && DoesMidiIn() ? 1 : 0;
    return 0;
}

vst3::tresult IPlugVST3::getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                                    vst3::BusInfo& bus)
{
    if (index < 0 || index >= getBusCount(type, dir))
        return vst3::kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = vst3::kMain;
    bus.flags = vst3::kDefaultActive;
    if (type == vst3::kAudio) {
        bus.channelCount = dir == vst3::kOutput ? fOutputChannels : fInputChannels;
        vst3::p_utf8_to_string128(dir == vst3::kOutput ? "Output" : "Input", bus.name);
    } else {
        // For an event bus this is the number of MIDI channels, not of audio channels.
        bus.channelCount = 16;
        vst3::p_utf8_to_string128("MIDI Input", bus.name);
    }
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::getRoutingInfo(vst3::RoutingInfo&, vst3::RoutingInfo&)
{
    return vst3::kNotImplemented;
}

vst3::tresult IPlugVST3::activateBus(vst3::MediaType type, vst3::BusDirection dir,
                                     vst3::int32 index, vst3::TBool state)
{
    if (index < 0 || index >= getBusCount(type, dir))
        return vst3::kInvalidArgument;
    bool const on = state != 0;
    // process takes no input events while the event bus is off.
    if (type == vst3::kEvent)
        fEventBusActive = on;
    else if (dir == vst3::kOutput)
        fOutputBusActive = on;
    else
        fInputBusActive = on;
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::setActive(vst3::TBool state)
{
    bool const on = state != 0;
    fActive.store(on, std::memory_order_relaxed);
    // OnActivate runs in both directions, OnReset just on the way out, so a plug-in can clear
    // there what the last run left behind.
    OnActivate(on);
    if (!on)
        OnReset();
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::setState(vst3::IBStream* state)
{
    if (state == nullptr)
        return vst3::kInvalidArgument;
    // The plug-in's UnserializeState runs inside this block, so an exception from it ends as an
    // error code instead of travelling into the host.
    try {
        IByteChunk chunk;
        // Read in pieces up to the limit; a stream that keeps giving more is
        // refused rather than followed.
        for (;;) {
            int const size = chunk.Size();
            if (size >= IByteChunk::kMaxSize) {
                // At the limit, a read of one byte tells a stream that ends exactly here from one
                // that goes on.
                std::uint8_t probe = 0;
                vst3::int32 got = 0;
                if (state->read(&probe, 1, &got) == vst3::kResultOk && got > 0)
                    return vst3::kResultFalse;
                break;
            }
            // The chunk is grown by the wanted piece, read into, then cut to what arrived. A state
            // of 100,000 bytes can come as 65,536 and 34,464, after which a read that gives 0 ends
            // the loop.
            vst3::int32 const want = std::min(kStreamPiece, IByteChunk::kMaxSize - size);
            if (chunk.Resize(size + want) < 0)
                return vst3::kOutOfMemory;
            vst3::int32 got = 0;
            vst3::tresult const result = state->read(chunk.GetData() + size, want, &got);
            if (got < 0 || got > want)
                return vst3::kResultFalse; // the stream reports what it cannot have done
            // Drops the zeros Resize added beyond what was read; left in place they would pass for
            // state.
            chunk.Resize(size + got);
            // A failing read ends the loop like the end of the stream does, since hosts differ in
            // how they report it. UnserializeKitState then judges whether the bytes make a whole
            // chunk.
            if (result != vst3::kResultOk || got == 0)
                break;
        }
        return UnserializeKitState(chunk) == 0 ? vst3::kResultOk : vst3::kResultFalse;
    } catch (...) {
        return vst3::kInternalError;
    }
}

vst3::tresult IPlugVST3::getState(vst3::IBStream* state)
{
    if (state == nullptr)
        return vst3::kInvalidArgument;
    try {
        IByteChunk chunk;
        // The whole state is built before the first write, so a failure here leaves the host's
        // stream untouched.
        if (SerializeKitState(chunk) != 0)
            return vst3::kResultFalse;
        int pos = 0;
        while (pos < chunk.Size()) {
            vst3::int32 const want = std::min(kStreamPiece, chunk.Size() - pos);
            vst3::int32 written = 0;
            vst3::tresult const result = state->write(chunk.GetData() + pos, want, &written);
            // A short write is fine: pos moves on by what was taken and the rest is offered again.
            // A count of 0 would repeat for ever, and one above want would move pos past the bytes
            // offered.
            if (result != vst3::kResultOk || written <= 0 || written > want)
                return vst3::kResultFalse;
            pos += written;
        }
        return vst3::kResultOk;
    } catch (...) {
        return vst3::kInternalError;
    }
}

// ---- IAudioProcessor ---------------------------------------------------------

vst3::tresult IPlugVST3::setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                            vst3::SpeakerArrangement* outputs, vst3::int32 numOuts)
{
    // The layout is fixed by the configuration, so a proposal is accepted when it matches and
    // nothing is stored. A host that is refused can ask getBusArrangement for the layout in force.
    int const wantIns = fInputChannels > 0 ? 1 : 0;
    if (numIns != wantIns || numOuts != 1)
        return vst3::kResultFalse;
    if ((numIns > 0 && (inputs == nullptr || inputs[0] != ArrangementFor(fInputChannels))) ||
        outputs == nullptr || outputs[0] != ArrangementFor(fOutputChannels))
        return vst3::kResultFalse;
    return vst3::kResultTrue;
}

vst3::tresult IPlugVST3::getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                           vst3::SpeakerArrangement& arr)
{
    if (index < 0 || index >= getBusCount(vst3::kAudio, dir))
        return vst3::kInvalidArgument;
    arr = ArrangementFor(dir == vst3::kOutput ? fOutputChannels : fInputChannels);
    return vst3::kResultTrue;
}

vst3::tresult IPlugVST3::canProcessSampleSize(vst3::int32 symbolicSampleSize)
{
    return symbolicSampleSize == vst3::kSample32 ? vst3::kResultTrue : vst3::kResultFalse;
}

vst3::uint32 IPlugVST3::getLatencySamples()
{
    // Without the lower bound, a latency of -1 would turn into 4294967295 samples in the unsigned
    // result.
    return static_cast<vst3::uint32>(std::max(0, fConfig.fLatency));
}

vst3::tresult IPlugVST3::setupProcessing(vst3::ProcessSetup& setup)
{
    if (setup.symbolicSampleSize != vst3::kSample32)
        return vst3::kResultFalse;
    // The negated comparison refuses a NaN rate too. The checks come before the stores, so a
    // refused setup leaves the earlier rate and block size in place.
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate) ||
        setup.maxSamplesPerBlock < 0)
        return vst3::kInvalidArgument;
    fSampleRate.store(setup.sampleRate, std::memory_order_relaxed);
    fBlockSize.store(setup.maxSamplesPerBlock, std::memory_order_relaxed);
    // Called after the stores, so the hook can size buffers and filters for the new rate and block
    // size.
    OnReset();
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::setProcessing(vst3::TBool state)
{
    // May come on the audio thread: only a flag here.
    fProcessing.store(state != 0, std::memory_order_relaxed);
    return vst3::kResultOk;
}

void IPlugVST3::DispatchEvent(vst3::Event const& event, int sampleOffset)
{
    // A channel or pitch out of range drops the event; masking it into range would sound a
    // different note or channel.
    IMidiMsg msg;
    msg.fOffset = sampleOffset;
    switch (event.type) {
    case vst3::kNoteOnEvent: {
        vst3::NoteOnEvent const& e = event.noteOn;
        if (e.channel < 0 || e.channel > 15 || e.pitch < 0 || e.pitch > 127)
            return;
        // The high half is the message type and the low half the channel counted from 0: channel 3
        // gives 0x93.
        msg.fStatus = static_cast<std::uint8_t>(0x90 | e.channel);
        msg.fData1 = static_cast<std::uint8_t>(e.pitch);
        // By MIDI convention a note-on with velocity 0 means note-off, so the level's rounding to
        // at least 1 matters here.
        msg.fData2 = LevelToMidi(e.velocity);
        break;
    }
    case vst3::kNoteOffEvent: {
        vst3::NoteOffEvent const& e = event.noteOff;
        if (e.channel < 0 || e.channel > 15 || e.pitch < 0 || e.pitch > 127)
            return;
        msg.fStatus = static_cast<std::uint8_t>(0x80 | e.channel);
        msg.fData1 = static_cast<std::uint8_t>(e.pitch);
        msg.fData2 = LevelToMidi(e.velocity);
        break;
    }
    case vst3::kPolyPressureEvent: {
        vst3::PolyPressureEvent const& e = event.polyPressure;
        if (e.channel < 0 || e.channel > 15 || e.pitch < 0 || e.pitch > 127)
            return;
        msg.fStatus = static_cast<std::uint8_t>(0xA0 | e.channel);
        msg.fData1 = static_cast<std::uint8_t>(e.pitch);
        msg.fData2 = LevelToMidi(e.pressure);
        break;
    }
    case vst3::kLegacyMIDICCOutEvent: {
        // Not meant for input, but some hosts send controllers this way.
        vst3::LegacyMIDICCOutEvent const& e = event.midiCCOut;
        if (e.channel < 0 || e.channel > 15)
            return;
        // Numbers below 128 are ordinary controllers. Aftertouch and pitch bend have numbers above
        // that range, which a MIDI data byte cannot hold, so they become messages of their own
        // type.
        if (e.controlNumber < 128) {
            msg.MakeControlChangeMsg(e.controlNumber, e.value, sampleOffset, e.channel);
        } else if (e.controlNumber == vst3::kAfterTouch) {
            msg.MakeChannelATMsg(e.value, sampleOffset, e.channel);
        } else if (e.controlNumber == vst3::kPitchBend) {
            // value carries the low seven bits and value2 the high seven: 0 and 64 give 64 << 7 =
            // 8192, the centre.
            msg.MakePitchWheelMsg((e.value2 & 0x7F) << 7 | (e.value & 0x7F), sampleOffset,
                                  e.channel);
        } else {
            return;
        }
        break;
    }
    default:
        return; // SysEx, note expression, chords, scales: not taken
    }
    ProcessMidiMsg(msg);
}

void IPlugVST3::FlushMidiOutput(vst3::IEventList* outputEvents)
{
    // When the host passes no list, or MIDI output is off in the configuration, the array is still
    // emptied at the end, so messages do not pile up into later blocks.
    if (outputEvents != nullptr && fConfig.fMidiOut) {
        for (int i = 0; i < fMidiOutCount; ++i) {
            IMidiMsg const& msg = fMidiOut[i];
            vst3::Event event{};
            event.busIndex = 0;
            // A negative offset would lie before the block, so it becomes 0.
            event.sampleOffset = std::max(0, msg.fOffset);
            event.flags = vst3::kIsLive;
            int const channel = msg.Channel();
            switch (msg.GetStatusMsg()) {
            case IMidiMsg::kNoteOn:
                event.type = vst3::kNoteOnEvent;
                event.noteOn.channel = static_cast<vst3::int16>(channel);
                event.noteOn.pitch = static_cast<vst3::int16>(msg.fData1 & 0x7F);
                event.noteOn.velocity = static_cast<float>(msg.fData2 & 0x7F) / 127.0f;
                // -1 says that the note has no identifier; hosts then match notes by channel and
                // pitch.
                event.noteOn.noteId = -1;
                break;
            case IMidiMsg::kNoteOff:
                event.type = vst3::kNoteOffEvent;
                event.noteOff.channel = static_cast<vst3::int16>(channel);
                event.noteOff.pitch = static_cast<vst3::int16>(msg.fData1 & 0x7F);
                event.noteOff.velocity = static_cast<float>(msg.fData2 & 0x7F) / 127.0f;
                event.noteOff.noteId = -1;
                break;
            case IMidiMsg::kPolyAftertouch:
                event.type = vst3::kPolyPressureEvent;
                event.polyPressure.channel = static_cast<vst3::int16>(channel);
                event.polyPressure.pitch = static_cast<vst3::int16>(msg.fData1 & 0x7F);
                event.polyPressure.pressure = static_cast<float>(msg.fData2 & 0x7F) / 127.0f;
                event.polyPressure.noteId = -1;
                break;
            // VST3 has no event types of their own for these four, so they travel as legacy
            // controller events. The three that are no controllers use reserved numbers above 127.
            case IMidiMsg::kControlChange:
            case IMidiMsg::kProgramChange:
            case IMidiMsg::kChannelAftertouch:
            case IMidiMsg::kPitchWheel: {
                event.type = vst3::kLegacyMIDICCOutEvent;
                vst3::LegacyMIDICCOutEvent& cc = event.midiCCOut;
                cc.channel = static_cast<vst3::int8>(channel);
                IMidiMsg::StatusMsg const s = msg.GetStatusMsg();
                if (s == IMidiMsg::kControlChange) {
                    cc.controlNumber = static_cast<vst3::uint8>(msg.fData1 & 0x7F);
                    cc.value = static_cast<vst3::int8>(msg.fData2 & 0x7F);
                } else if (s == IMidiMsg::kProgramChange) {
                    cc.controlNumber = static_cast<vst3::uint8>(vst3::kCtrlProgramChange);
                    cc.value = static_cast<vst3::int8>(msg.fData1 & 0x7F);
                } else if (s == IMidiMsg::kChannelAftertouch) {
                    cc.controlNumber = static_cast<vst3::uint8>(vst3::kAfterTouch);
                    cc.value = static_cast<vst3::int8>(msg.fData1 & 0x7F);
                } else {
                    // Low seven bits in value, high seven in value2, the same split DispatchEvent
                    // puts together.
                    cc.controlNumber = static_cast<vst3::uint8>(vst3::kPitchBend);
                    cc.value = static_cast<vst3::int8>(msg.fData1 & 0x7F);
                    cc.value2 = static_cast<vst3::int8>(msg.fData2 & 0x7F);
                }
                break;
            }
            default:
                // A message without a channel status has no VST3 form here; continue goes on to
                // the next message, past addEvent.
                continue;
            }
            outputEvents->addEvent(event);
        }
    }
    fMidiOutCount = 0;
}

// The order matters: parameter changes apply before rendering, and the MIDI array is flushed after
// the last piece, when it holds what the whole block sent. A block of 0 samples still takes
// parameters and events, since hosts use such calls to pass on changes while no audio runs.
vst3::tresult IPlugVST3::process(vst3::ProcessData& data)
{
    int const numSamples = std::max(0, data.numSamples);
    bool const haveOutputs = data.numOutputs > 0 && data.outputs != nullptr;

    if (data.symbolicSampleSize != vst3::kSample32) {
        // Refused by canProcessSampleSize; still leave the host silence.
        for (int b = 0; haveOutputs && b < data.numOutputs; ++b) {
            vst3::AudioBusBuffers& bus = data.outputs[b];
            for (int c = 0; bus.channelBuffers64 != nullptr && c < bus.numChannels; ++c) {
                if (bus.channelBuffers64[c] != nullptr)
                    std::fill_n(bus.channelBuffers64[c], numSamples, 0.0);
            }
        }
        return vst3::kResultFalse;
    }

    ScopedFlushDenormals flush;

    // The host may leave the context out. An invalid tempo keeps the last good value, while the
    // transport flag is taken over whenever there is a context.
    if (vst3::ProcessContext const* context = data.processContext) {
        if ((context->state & vst3::kTempoValid) != 0 && std::isfinite(context->tempo) &&
            context->tempo > 0.0)
            fTempo.store(context->tempo, std::memory_order_relaxed);
        fTransportRunning.store((context->state & vst3::kPlaying) != 0, std::memory_order_relaxed);
    }

    ProcessParameterChanges(data.inputParameterChanges);

    // Silence first: whatever ProcessBlock leaves alone, and every channel
    // and bus the plug-in does not render, reads as zero.
    for (int b = 0; haveOutputs && b < data.numOutputs; ++b) {
        vst3::AudioBusBuffers& bus = data.outputs[b];
        for (int c = 0; bus.channelBuffers32 != nullptr && c < bus.numChannels; ++c) {
            if (bus.channelBuffers32[c] != nullptr)
                std::fill_n(bus.channelBuffers32[c], numSamples, 0.0f);
        }
        // 0 marks no channel as silent, so the host reads the samples themselves, even where they
        // are zero.
        bus.silenceFlags = 0;
    }

    // Channels the host does not hand over are rendered into scratch
    // buffers, in pieces no longer than those.
    float* hostOut[kMaxChannels] = {};
    float* hostIn[kMaxChannels] = {};
    bool useScratch = false;
    vst3::AudioBusBuffers* outBus = haveOutputs ? &data.outputs[0] : nullptr;
    // The host may give fewer channels than configured, or null pointers for some. A missing
    // output is rendered into fScratch and not passed on.
    for (int c = 0; c < fOutputChannels; ++c) {
        if (outBus != nullptr && outBus->channelBuffers32 != nullptr && c < outBus->numChannels)
            hostOut[c] = outBus->channelBuffers32[c];
        if (hostOut[c] == nullptr)
            useScratch = true;
    }
    vst3::AudioBusBuffers* inBus =
        (fInputChannels > 0 && data.numInputs > 0 && data.inputs != nullptr) ? &data.inputs[0]
                                                                             : nullptr;
    // A missing input reads fSilence, so it limits the piece length as well; a longer piece would
    // read past that buffer.
    for (int c = 0; c < fInputChannels; ++c) {
        if (inBus != nullptr && inBus->channelBuffers32 != nullptr && c < inBus->numChannels)
            hostIn[c] = inBus->channelBuffers32[c];
        if (hostIn[c] == nullptr)
            useScratch = true;
    }

    vst3::IEventList* events = (DoesMidiIn() && fEventBusActive) ? data.inputEvents : nullptr;
    vst3::int32 const eventCount = events != nullptr ? std::max(0, events->getEventCount()) : 0;
    vst3::int32 nextEvent = 0;
    vst3::Event pending{};
    int pendingOffset = -1; // -1: no event fetched and waiting
    // For an empty block the last offset is 0, so its events count as due at once and are still
    // delivered.
    int const lastOffset = numSamples > 0 ? numSamples - 1 : 0;

    int pos = 0;
    // Cutting the block at the events makes a note take effect at its own sample. For 256 samples
    // with events at 0 and 100 the order is: first event, samples 0 to 99, second event, samples
    // 100 to 255. Events that share an offset are handed over together, before the piece that
    // follows.
    for (;;) {
        // Hand over every event due at pos. Offsets are limited to the
        // block; an event behind pos (an unsorted list) is taken at once.
        for (;;) {
            if (pendingOffset < 0) {
                if (nextEvent >= eventCount)
                    break;
                pending = vst3::Event{};
                // An event that cannot be fetched, or that belongs to another bus, is passed over.
                // nextEvent has already moved on, so the loop cannot stall on it.
                if (events->getEvent(nextEvent++, pending) != vst3::kResultOk ||
                    pending.busIndex != 0)
                    continue;
                pendingOffset = std::clamp(pending.sampleOffset, 0, lastOffset);
            }
            if (pendingOffset > pos)
                break;
            // pos equals the event's limited offset unless the list is unsorted; a late event then
            // gets the current position instead of one already rendered. This offset counts from
            // the start of the block, while the buffers ProcessBlock gets start at the piece.
            DispatchEvent(pending, pos);
            pendingOffset = -1;
        }
        // Tested after the events are handed over, which is what lets an empty block deliver them.
        if (pos >= numSamples)
            break;
        // A waiting event now lies beyond pos, or none is left, so the piece holds at least one
        // sample and the loop moves on.
        int end = pendingOffset > pos ? pendingOffset : numSamples;
        if (useScratch)
            end = std::min(end, pos + kScratchFrames);
        int const frames = end - pos;

        float* outs[kMaxChannels] = {};
        float* ins[kMaxChannels] = {};
        for (int c = 0; c < fOutputChannels; ++c) {
            if (hostOut[c] != nullptr) {
                outs[c] = hostOut[c] + pos;
            } else {
                outs[c] = fScratch[c];
                // The scratch still holds the previous piece. Host buffers need no clearing here,
                // as that was done for the whole block above.
                std::fill_n(outs[c], frames, 0.0f);
            }
        }
        for (int c = 0; c < fInputChannels; ++c)
            ins[c] = hostIn[c] != nullptr ? hostIn[c] + pos : fSilence;
        // A plug-in without inputs gets a null array pointer rather than an array of null
        // channels, so its ProcessBlock must not index the input.
        if (!GetBypassed())
            ProcessBlock(fInputChannels > 0 ? ins : nullptr, outs, frames);
        pos = end;
    }

    FlushMidiOutput(data.outputEvents);
    return vst3::kResultOk;
}

vst3::uint32 IPlugVST3::getTailSamples()
{
    return vst3::kNoTail;
}

vst3::uint32 IPlugVST3::getProcessContextRequirements()
{
    // Names the two things process reads from the context. A host may leave the other fields
    // unset, so reading a further one there needs its flag added here.
    return vst3::kNeedTempo | vst3::kNeedTransportState;
}

// ---- IEditController ---------------------------------------------------------

vst3::tresult IPlugVST3::setComponentState(vst3::IBStream*)
{
    // The component's setState has already read this state into the same
    // object.
    return vst3::kResultOk;
}

vst3::int32 IPlugVST3::getParameterCount()
{
    EnsureHostParameters();
    return static_cast<vst3::int32>(fHostParameters.size());
}

vst3::tresult IPlugVST3::getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info)
{
    // getParameterCount builds the table when needed, so it can be indexed after this check.
    if (paramIndex < 0 || paramIndex >= getParameterCount())
        return vst3::kInvalidArgument;
    HostParameter const& parameter = fHostParameters[static_cast<std::size_t>(paramIndex)];
    std::memset(&info, 0, sizeof info);
    info.id = parameter.fID;
    info.unitId = parameter.fUnitID;
    // An entry backed by an IParam takes its description from there; the fields of HostParameter
    // serve the others, such as bypass.
    if (IParam const* param = GetParam(parameter.fPluginParameterIndex)) {
        vst3::p_utf8_to_string128(param->GetName(), info.title);
        vst3::p_utf8_to_string128(param->GetName(), info.shortTitle);
        vst3::p_utf8_to_string128(param->GetLabel(), info.units);
        info.stepCount = param->GetStepCount();
        info.defaultNormalizedValue = param->GetDefault(true);
        info.flags = param->CanAutomate() ? vst3::kCanAutomate : vst3::kNoFlags;
        if ((param->GetFlags() & IParam::kFlagReadOnly) != 0)
            info.flags |= vst3::kIsReadOnly;
    } else {
        CopyString(parameter.fTitle, info.title);
        CopyString(parameter.fShortTitle.empty() ? parameter.fTitle : parameter.fShortTitle,
                   info.shortTitle);
        CopyString(parameter.fUnits, info.units);
        info.stepCount = parameter.fStepCount;
        info.defaultNormalizedValue = parameter.fDefaultNormalized;
        info.flags = parameter.fFlags;
    }
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                               vst3::String128 string)
{
    if (string == nullptr)
        return vst3::kInvalidArgument;
    HostParameter const* parameter = FindHostParameter(id);
    if (parameter == nullptr || std::isnan(valueNormalized))
        return vst3::kInvalidArgument;
    double const n = std::clamp(valueNormalized, 0.0, 1.0);
    char text[128] = {};
    if (IParam const* param = GetParam(parameter->fPluginParameterIndex)) {
        param->GetDisplay(param->FromNormalized(n), text, static_cast<int>(sizeof text));
    } else if (!parameter->fListEntries.empty() && parameter->fStepCount > 0) {
        // With one step, 0.7 gives lround(0.7) = 1, the second entry. The bound below holds the
        // index when the list is shorter than the steps call for.
        auto const index = static_cast<std::size_t>(std::lround(n * parameter->fStepCount));
        vst3::p_copy_string8(
            parameter->fListEntries[std::min(index, parameter->fListEntries.size() - 1)].c_str(),
            text, static_cast<int>(sizeof text));
    } else {
        std::snprintf(text, sizeof text, "%.3f", n);
    }
    vst3::p_utf8_to_string128(text, string);
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                               vst3::ParamValue& valueNormalized)
{
    HostParameter const* parameter = FindHostParameter(id);
    if (parameter == nullptr || string == nullptr)
        return vst3::kInvalidArgument;
    char text[512] = {};
    // 128 is the length of a String128. A UTF-16 unit needs at most 3 bytes in UTF-8, so 384 bytes
    // and the terminator fit into the 512.
    vst3::p_utf16_to_utf8(string, 128, text, static_cast<int>(sizeof text));
    if (IParam const* param = GetParam(parameter->fPluginParameterIndex)) {
        double value = 0.0;
        if (!param->StringToValue(text, value))
            return vst3::kResultFalse;
        // StringToValue has already limited and stepped the value, so text beyond the range gives
        // 0 or 1.
        valueNormalized = param->ToNormalized(value);
        return vst3::kResultOk;
    }
    // The reverse of getParamStringByValue, matching an entry's exact text before trying a number:
    // "on" of the bypass parameter is entry 1 of one step, so 1 / 1 = 1.
    for (std::size_t i = 0; i < parameter->fListEntries.size(); ++i) {
        if (parameter->fListEntries[i] == text && parameter->fStepCount > 0) {
            valueNormalized = std::min(1.0, static_cast<double>(i) / parameter->fStepCount);
            return vst3::kResultOk;
        }
    }
    char* end = nullptr;
    double const value = std::strtod(text, &end);
    if (end == text || std::isnan(value))
        return vst3::kResultFalse;
    // The number is read as already normalised, matching the three-decimal text
    // getParamStringByValue writes for such parameters.
    valueNormalized = std::clamp(value, 0.0, 1.0);
    return vst3::kResultOk;
}

vst3::ParamValue IPlugVST3::normalizedParamToPlain(vst3::ParamID id,
                                                   vst3::ParamValue valueNormalized)
{
    HostParameter const* parameter = FindHostParameter(id);
    if (parameter != nullptr) {
        if (IParam const* param = GetParam(parameter->fPluginParameterIndex))
            return param->FromNormalized(valueNormalized);
    }
    // Without an IParam there is no range to map onto, so plain and normalised are the same
    // number. plainParamToNormalized answers likewise.
    return valueNormalized;
}

vst3::ParamValue IPlugVST3::plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue)
{
    HostParameter const* parameter = FindHostParameter(id);
    if (parameter != nullptr) {
        if (IParam const* param = GetParam(parameter->fPluginParameterIndex))
            return param->ToNormalized(plainValue);
    }
    return plainValue;
}

vst3::ParamValue IPlugVST3::getParamNormalized(vst3::ParamID id)
{
    HostParameter const* parameter = FindHostParameter(id);
    if (parameter == nullptr)
        return 0.0;
    if (IParam const* param = GetParam(parameter->fPluginParameterIndex))
        return param->GetNormalized();
    // The pointer difference is the parameter's position in the table, which is also the index of
    // its value.
    return fHostParameterValues[static_cast<std::size_t>(parameter - fHostParameters.data())];
}

vst3::tresult IPlugVST3::setParamNormalized(vst3::ParamID id, vst3::ParamValue value)
{
    HostParameter const* parameter = FindHostParameter(id);
    if (parameter == nullptr || std::isnan(value))
        return vst3::kInvalidArgument;
    // This path stores the value without calling OnParamChange; that hook runs for changes that
    // arrive through process and after a restored state.
    value = std::clamp(value, 0.0, 1.0);
    // The controller's view of the value. The processing side gets changes
    // through process, as the host sends them there too.
    if (IParam* param = GetParam(parameter->fPluginParameterIndex))
        param->SetNormalized(value);
    else
        fHostParameterValues[static_cast<std::size_t>(parameter - fHostParameters.data())] = value;
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::setComponentHandler(vst3::IComponentHandler* handler)
{
    // The handler already held keeps its single reference. For a new one, the reference is taken
    // before the old handler is released.
    if (handler == fComponentHandler)
        return vst3::kResultOk;
    if (handler != nullptr)
        handler->addRef();
    if (fComponentHandler != nullptr)
        fComponentHandler->release();
    fComponentHandler = handler;
    return vst3::kResultOk;
}

vst3::IPlugView* IPlugVST3::createView(vst3::FIDString name)
{
    // Null tells the host that there is no such view; a failed allocation below answers the same
    // way.
    if (name == nullptr || std::strcmp(name, IPlugVST3View::kEditorViewName) != 0 ||
        !HasEditorView())
        return nullptr;
    return new (std::nothrow) IPlugVST3View(*this);
}

// ---- IMidiMapping ------------------------------------------------------------

vst3::tresult IPlugVST3::getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                                     vst3::CtrlNumber midiControllerNumber,
                                                     vst3::ParamID& id)
{
    // The hook writes to a local, so the host's id is left alone when no parameter is assigned.
    vst3::ParamID found = 0;
    if (GetMidiControllerAssignment(busIndex, channel, midiControllerNumber, found)) {
        id = found;
        return vst3::kResultTrue;
    }
    return vst3::kResultFalse;
}

// ---- IUnitInfo ---------------------------------------------------------------

vst3::int32 IPlugVST3::getUnitCount()
{
    EnsureHostParameters();
    return static_cast<vst3::int32>(fHostUnits.size());
}

vst3::tresult IPlugVST3::getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info)
{
    if (unitIndex < 0 || unitIndex >= getUnitCount())
        return vst3::kInvalidArgument;
    HostUnit const& unit = fHostUnits[static_cast<std::size_t>(unitIndex)];
    std::memset(&info, 0, sizeof info);
    info.id = unit.fID;
    info.parentUnitId = unit.fParentID;
    CopyString(unit.fName, info.name);
    info.programListId = vst3::kNoProgramListId;
    return vst3::kResultOk;
}

vst3::int32 IPlugVST3::getProgramListCount()
{
    // There are no program lists, so the program calls below refuse whatever list they are asked
    // for, and getUnitInfo reports kNoProgramListId.
    return 0;
}

vst3::tresult IPlugVST3::getProgramListInfo(vst3::int32, vst3::ProgramListInfo&)
{
    return vst3::kInvalidArgument;
}

vst3::tresult IPlugVST3::getProgramName(vst3::ProgramListID, vst3::int32, vst3::String128)
{
    return vst3::kInvalidArgument;
}

vst3::tresult IPlugVST3::getProgramInfo(vst3::ProgramListID, vst3::int32, vst3::CString,
                                        vst3::String128)
{
    return vst3::kInvalidArgument;
}

vst3::tresult IPlugVST3::hasProgramPitchNames(vst3::ProgramListID, vst3::int32)
{
    return vst3::kResultFalse;
}

vst3::tresult IPlugVST3::getProgramPitchName(vst3::ProgramListID, vst3::int32, vst3::int16,
                                             vst3::String128)
{
    return vst3::kResultFalse;
}

vst3::UnitID IPlugVST3::getSelectedUnit()
{
    return fSelectedUnit;
}

vst3::tresult IPlugVST3::selectUnit(vst3::UnitID unitId)
{
    // An identifier that is not in the unit table is refused, and the earlier selection stays.
    for (HostUnit const& unit : fHostUnits) {
        if (unit.fID == unitId) {
            fSelectedUnit = unitId;
            return vst3::kResultOk;
        }
    }
    return vst3::kInvalidArgument;
}

vst3::tresult IPlugVST3::getUnitByBus(vst3::MediaType type, vst3::BusDirection dir,
                                      vst3::int32 busIndex, vst3::int32, vst3::UnitID& unitId)
{
    if (busIndex < 0 || busIndex >= getBusCount(type, dir))
        return vst3::kInvalidArgument;
    // Units group parameters here, not buses, so an existing bus belongs to the root.
    unitId = vst3::kRootUnitId;
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::setUnitProgramData(vst3::int32, vst3::int32, vst3::IBStream*)
{
    return vst3::kNotImplemented;
}

// ---- IConnectionPoint --------------------------------------------------------

vst3::tresult IPlugVST3::connect(vst3::IConnectionPoint* other)
{
    // Processor and controller are one object and share their data directly, so the peer is not
    // stored. notify likewise accepts a message without reading it.
    return other != nullptr ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult IPlugVST3::disconnect(vst3::IConnectionPoint*)
{
    return vst3::kResultOk;
}

vst3::tresult IPlugVST3::notify(vst3::IMessage* message)
{
    return message != nullptr ? vst3::kResultOk : vst3::kInvalidArgument;
}

} // namespace iplug
