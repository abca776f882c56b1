#include "tools/VaxoHost/HostSession.h"

#include "tools/VaxoHost/MemoryStream.h"
#include "tools/VaxoHost/MidiFile.h"

using namespace vst3;

namespace
{

class DiscardSink final : public RenderSink
{
public:
    int Write(const float*, const float*, int) override { return 0; }
};

} // namespace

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
    Close();
    if (fModule.Load(bundle, error) != kPluginModuleOk)
        return -1;
    const int index = fModule.FindAudioModuleClass();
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
    bytes = stream.Bytes();
    return 0;
}

int HostSession::SetState(const std::vector<uint8_t>& bytes, std::string& error)
{
    MemoryStream stream;
    stream.SetBytes(bytes);
    if (fInstance.SetState(stream) != 0) {
        error = "the plug-in refused the state";
        return -1;
    }
    return 0;
}

int HostSession::LoadStateFile(const std::string& path, std::string& error)
{
    MemoryStream stream;
    if (stream.ReadFile(path.c_str()) != 0) {
        error = "cannot read the state file " + path;
        return -1;
    }
    if (fInstance.SetState(stream) != 0) {
        error = "the plug-in refused the state in " + path;
        return -1;
    }
    return 0;
}

int HostSession::SaveStateFile(const std::string& path, std::string& error)
{
    MemoryStream stream;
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
        const double normalized = fInstance.PlainToNormalized(id, change.value);
        if (timeline.AddParameter(change.seconds, id, normalized, sampleRate) != 0) {
            error = "parameter change of \"" + change.parameter + "\" out of range";
            return -1;
        }
    }
    return 0;
}

int HostSession::Render(const RenderSettings& settings, const std::vector<NoteSpec>& notes,
                        const MidiFile* midi, const std::vector<ParameterChangeSpec>& changes,
                        RenderSink& sink, RenderReport& report, int& droppedControllers,
                        std::string& error)
{
    droppedControllers = 0;
    if (CheckRenderSettings(settings, error) != 0)
        return -1;
    Timeline timeline;
    // Parameter changes first: at one frame they reach the plug-in with the
    // block, before the notes of that frame are played.
    if (AddParameterChanges(timeline, changes, settings.sampleRate, error) != 0)
        return -1;
    if (timeline.AddNotes(notes, settings.sampleRate) != 0) {
        error = "a note lies out of range";
        return -1;
    }
    if (midi != nullptr) {
        droppedControllers = timeline.AddMidiFile(
            *midi, settings.sampleRate, [this](int channel, int controller, ParamID& id) {
                return fInstance.MapController(channel, controller, id);
            });
    }
    timeline.Sort();
    if (fInstance.SetUp(settings.sampleRate, settings.blockFrames, kRealtime, error) != 0)
        return -1;
    const int status = ::Render(fInstance, timeline, settings, sink, report, error);
    fInstance.Stop();
    return status;
}

int HostSession::ApplyParameters(const std::vector<ParameterChangeSpec>& changes, std::string& error)
{
    if (changes.empty())
        return 0;
    RenderSettings settings;
    settings.lengthSeconds = 0.0;
    settings.tailSeconds = 0.0;
    RenderReport report;
    DiscardSink sink;
    int dropped = 0;
    std::vector<ParameterChangeSpec> atStart(changes);
    for (ParameterChangeSpec& change : atStart)
        change.seconds = 0.0;
    return Render(settings, {}, nullptr, atStart, sink, report, dropped, error);
}
