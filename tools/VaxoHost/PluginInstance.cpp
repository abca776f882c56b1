/*
 * Takes one VST3 plug-in through its life: Create makes and connects its objects, SetUp configures
 * and starts it, Process renders, and Stop and Destroy undo this in reverse. Component and
 * controller may be one object or two, and fSingleComponent remembers which, since creation and
 * teardown differ. fActive and fProcessing record how far the start got, so that Stop undoes only
 * what was done. A component and a processor are required; the controller and the interfaces asked
 * of it are optional, and the methods that use them have an answer for their absence.
 */
#include "tools/VaxoHost/PluginInstance.h"

#include "platform/vst3/VST3Strings.h"
#include "tools/VaxoHost/HostApplication.h"
#include "tools/VaxoHost/MemoryStream.h"
#include "tools/VaxoHost/PluginModule.h"
#include "tools/VaxoHost/QueryInterface.h"

using namespace vst3;

namespace
{

// Takes the pointer by reference and nulls it, so a second call does nothing.
template <typename Interface>
void Release(Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}

std::string Text(const char16* text, int capacity)
{
    // A UTF-16 unit needs at most three bytes in UTF-8, so the 128 units of the callers' fields
    // fit with their terminator.
    char utf8[4 * 128 + 1];
    p_utf16_to_utf8(text, capacity, utf8, static_cast<int>(sizeof utf8));
    return utf8;
}

} // namespace

PluginInstance::PluginInstance(PluginModule& module, HostApplication& host,
                               HostComponentHandler& handler)
    : fModule(module), fHost(host), fHandler(handler)
{
}

// Teardown calls into the plug-in's code, so its module must still be loaded at this point.
PluginInstance::~PluginInstance()
{
    Destroy();
}

int PluginInstance::Create(const UID& cid, std::string& error)
{
    // Makes a repeated Create start from nothing.
    Destroy();
    IPluginFactory* factory = fModule.Factory();
    if (factory == nullptr) {
        error = "no plug-in module is loaded";
        return -1;
    }
    void* object = nullptr;
    if (factory->createInstance(cid.data(), IComponent::kIID.data(), &object) != kResultOk
        || object == nullptr) {
        error = "the factory made no component";
        return -1;
    }
    fComponent = static_cast<IComponent*>(object);
    if (fComponent->initialize(&fHost) != kResultOk) {
        // A component whose initialize failed is released, never terminated.
        error = "the component refused to initialise";
        Release(fComponent);
        return -1;
    }
    // Tells ReleaseAll that a terminate is owed. From here on a failure goes through Destroy, not
    // a bare release.
    fComponentInitialized = true;
    fProcessor = QueryInterface<IAudioProcessor>(fComponent);
    if (fProcessor == nullptr) {
        error = "the component is no audio processor";
        Destroy();
        return -1;
    }

    // The component is asked first whether it is the controller as well; a second object is made
    // only if it is not.
    fController = QueryInterface<IEditController>(fComponent);
    fSingleComponent = fController != nullptr;
    if (!fSingleComponent) {
        TUID controllerID{};
        if (fComponent->getControllerClassId(controllerID) == kResultOk
            && factory->createInstance(controllerID, IEditController::kIID.data(), &object)
                   == kResultOk
            && object != nullptr) {
            fController = static_cast<IEditController*>(object);
            // A controller that refuses to initialise is dropped and Create still succeeds; the
            // instance then reports no parameters.
            if (fController->initialize(&fHost) != kResultOk)
                Release(fController);
            else
                fControllerInitialized = true;
        }
        if (fController != nullptr) {
            fComponentPoint = QueryInterface<IConnectionPoint>(fComponent);
            fControllerPoint = QueryInterface<IConnectionPoint>(fController);
            // Messages may go both ways, so each side is given the other. If one side lacks the
            // interface nothing is connected, here or in Destroy.
            if (fComponentPoint != nullptr && fControllerPoint != nullptr) {
                fComponentPoint->connect(fControllerPoint);
                fControllerPoint->connect(fComponentPoint);
            }
        }
    }
    if (fController != nullptr) {
        fController->setComponentHandler(&fHandler);
        fMidiMapping = QueryInterface<IMidiMapping>(fController);
        fUnitInfo = QueryInterface<IUnitInfo>(fController);
    }
    return 0;
}

// The reverse of the end of SetUp: processing ends before the component is deactivated. The flags
// make repeated calls harmless.
void PluginInstance::Stop()
{
    if (fProcessing && fProcessor != nullptr)
        fProcessor->setProcessing(0);
    fProcessing = false;
    if (fActive && fComponent != nullptr)
        fComponent->setActive(0);
    fActive = false;
}

void PluginInstance::Destroy()
{
    Stop();
    // Done while both objects are still held, so neither side is left with a pointer to a released
    // one.
    if (fComponentPoint != nullptr && fControllerPoint != nullptr) {
        fComponentPoint->disconnect(fControllerPoint);
        fControllerPoint->disconnect(fComponentPoint);
    }
    // The controller may outlive this call if something else still holds it, so the handler is
    // taken away first.
    if (fController != nullptr)
        fController->setComponentHandler(nullptr);
    ReleaseAll();
}

// Each queried interface carries a reference of its own and is released separately, the secondary
// ones before terminate.
void PluginInstance::ReleaseAll()
{
    Release(fComponentPoint);
    Release(fControllerPoint);
    Release(fMidiMapping);
    Release(fUnitInfo);
    // A separate controller gets its own terminate. In a single component fController is another
    // reference to the same object, and the one terminate through fComponent below covers both.
    if (!fSingleComponent && fController != nullptr) {
        if (fControllerInitialized)
            fController->terminate();
        Release(fController);
    } else {
        Release(fController);
    }
    Release(fProcessor);
    if (fComponent != nullptr && fComponentInitialized)
        fComponent->terminate();
    Release(fComponent);
    // Back to the starting values, so the next Create does not inherit what this instance was.
    fSingleComponent = false;
    fComponentInitialized = false;
    fControllerInitialized = false;
}

int PluginInstance::SetUp(double sampleRate, int maxBlockFrames, int32 processMode,
                          std::string& error)
{
    if (fComponent == nullptr || fProcessor == nullptr) {
        error = "no instance";
        return -1;
    }
    // VST3 wants buses and processing setup changed while inactive, so a running instance is
    // stopped first.
    Stop();
    if (fComponent->getBusCount(kAudio, kOutput) < 1) {
        error = "the plug-in has no audio output";
        return -1;
    }
    SpeakerArrangement stereo = kArrStereo;
    // A refusal is not final: a plug-in with a fixed layout may decline the call though its output
    // is already stereo, so the current arrangement decides.
    if (fProcessor->setBusArrangements(nullptr, 0, &stereo, 1) != kResultOk) {
        SpeakerArrangement offered = 0;
        if (fProcessor->getBusArrangement(kOutput, 0, offered) != kResultOk || offered != kArrStereo) {
            error = "the plug-in refuses a stereo output";
            return -1;
        }
    }
    fComponent->activateBus(kAudio, kOutput, 0, 1);
    // The event input is optional; a plug-in without one is set up all the same.
    if (fComponent->getBusCount(kEvent, kInput) > 0)
        fComponent->activateBus(kEvent, kInput, 0, 1);
    if (fProcessor->canProcessSampleSize(kSample32) != kResultTrue) {
        error = "the plug-in cannot process 32-bit samples";
        return -1;
    }
    ProcessSetup setup{};
    setup.processMode = processMode;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = maxBlockFrames;
    setup.sampleRate = sampleRate;
    if (fProcessor->setupProcessing(setup) != kResultOk) {
        error = "the plug-in refused the processing setup";
        return -1;
    }
    if (fComponent->setActive(1) != kResultOk) {
        error = "the plug-in refused to become active";
        return -1;
    }
    // Set only after setActive succeeded, so a refused start leaves Stop nothing to undo.
    fActive = true;
    // setProcessing may answer kNotImplemented; hosts go on regardless.
    fProcessor->setProcessing(1);
    // Set whatever the answer was: Process depends on it, and Stop then sends the matching
    // setProcessing(0).
    fProcessing = true;
    return 0;
}

tresult PluginInstance::Process(ProcessData& data)
{
    // Before SetUp and after Stop the plug-in is not called at all.
    if (fProcessor == nullptr || !fProcessing)
        return kNotInitialized;
    return fProcessor->process(data);
}

int PluginInstance::GetState(MemoryStream& stream)
{
    if (fComponent == nullptr)
        return -1;
    // Writes from the stream's current position; unlike SetState, nothing is rewound here.
    return fComponent->getState(&stream) == kResultOk ? 0 : -1;
}

int PluginInstance::SetState(MemoryStream& stream)
{
    if (fComponent == nullptr)
        return -1;
    stream.Rewind();
    const tresult result = fComponent->setState(&stream);
    if (fController != nullptr) {
        // The component's read has moved the position, and the controller needs the same chunk
        // from its start. It is handed over even when the component refused it, and only the
        // component's answer is returned.
        stream.Rewind();
        fController->setComponentState(&stream);
    }
    return result == kResultOk ? 0 : -1;
}

int PluginInstance::ParameterCount() const
{
    return fController != nullptr ? fController->getParameterCount() : 0;
}

int PluginInstance::GetParameterInfo(int index, PluginParameterInfo& info) const
{
    if (fController == nullptr)
        return -1;
    ParameterInfo raw{};
    if (fController->getParameterInfo(index, raw) != kResultOk)
        return -1;
    // info is filled only after the plug-in answered, so on a failure the caller's copy is
    // unchanged.
    info.id = raw.id;
    info.title = Text(raw.title, 128);
    info.units = Text(raw.units, 128);
    info.stepCount = raw.stepCount;
    info.defaultNormalized = raw.defaultNormalizedValue;
    info.unitID = raw.unitId;
    info.flags = raw.flags;
    return 0;
}

// Returns the index and sets id. The title must match exactly, and the first of several equal
// titles wins. With no match the result is -1 and id is unchanged.
int PluginInstance::FindParameterByTitle(const std::string& title, ParamID& id) const
{
    const int count = ParameterCount();
    for (int i = 0; i < count; i++) {
        PluginParameterInfo info;
        if (GetParameterInfo(i, info) == 0 && info.title == title) {
            id = info.id;
            return i;
        }
    }
    return -1;
}

double PluginInstance::PlainToNormalized(ParamID id, double plain) const
{
    // Without a controller there is no scale to apply, so the value comes back as it was.
    return fController != nullptr ? fController->plainParamToNormalized(id, plain) : plain;
}

double PluginInstance::NormalizedToPlain(ParamID id, double normalized) const
{
    return fController != nullptr ? fController->normalizedParamToPlain(id, normalized) : normalized;
}

std::string PluginInstance::ValueText(ParamID id, double normalized) const
{
    String128 text{};
    // No controller and no text from the plug-in both give an empty string.
    if (fController == nullptr || fController->getParamStringByValue(id, normalized, text) != kResultOk)
        return {};
    return Text(text, 128);
}

int PluginInstance::UnitCount() const
{
    return fUnitInfo != nullptr ? fUnitInfo->getUnitCount() : 0;
}

int PluginInstance::GetUnitInfo(int index, PluginUnitInfo& info) const
{
    if (fUnitInfo == nullptr)
        return -1;
    UnitInfo raw{};
    if (fUnitInfo->getUnitInfo(index, raw) != kResultOk)
        return -1;
    info.id = raw.id;
    info.parentID = raw.parentUnitId;
    info.name = Text(raw.name, 128);
    info.programListID = raw.programListId;
    return 0;
}

bool PluginInstance::MapController(int channel, int controller, ParamID& id) const
{
    // The ranges are checked before the values are narrowed to int16 and CtrlNumber, where a large
    // number could turn into a valid one.
    if (fMidiMapping == nullptr || channel < 0 || channel > 15 || controller < 0
        || controller >= kCountCtrlNumber)
        return false;
    ParamID mapped = kNoParamId;
    // Asks for event bus 0, the one SetUp activates. Any answer but kResultTrue counts as unmapped
    // and leaves id alone.
    if (fMidiMapping->getMidiControllerAssignment(0, static_cast<int16>(channel),
                                                  static_cast<CtrlNumber>(controller), mapped)
        != kResultTrue)
        return false;
    id = mapped;
    return true;
}
