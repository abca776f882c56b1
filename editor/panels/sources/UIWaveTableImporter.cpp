/*
 * Shows an audio file cut into cycles, previews one frame with its spectrum, and imports either
 * that frame or the whole file into a partial source module. The constructor builds the controls
 * from the settings remembered for the importer's kind, and each control change updates fValues,
 * stores them again and, where the framing or frame changed, redraws the preview. The import
 * button runs fImport, a function made by FrameInto, KeyframesInto or NewModuleOn, so the element
 * itself does not know its target. Where both locks are needed, the window's view lock comes
 * before the sound's mutex.
 */
#include "editor/panels/sources/UIWaveTableImporter.h"

#include "editor/controls/UILineSegmentView.h"
#include "editor/workspace/UIWorkspace.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "engine/partials/Partials.h"
#include "engine/sound/Sound.h"
#include "framework/ApplicationKit/PAlert.h"
#include "framework/KernelKit/PLock.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace wi = wavetable_import;

namespace wavetable_importer_layer
{

constexpr std::uint32_t kImporterLabelToken = 0xFF0000;
constexpr float kPreviewMinWidth = 512;
constexpr float kPreviewMinHeight = 192;
// Upper ends of the harmonics selector; Build also clamps the remembered count to the one that
// fits the kind.
constexpr int kFrameImporterMostHarmonics = 500;
constexpr int kCompleteImporterMostHarmonics = 300;
// The passing-time controller a complete import gives the timeline, so that
// its keyframes play through.
constexpr float kTimelineSeconds = 2.0f;

// Null for a null module or one without a sound. The pointer leads into the sound, so it must not
// be kept beyond the sound's life; the import functions ask for it anew at each import.
std::mutex* SoundMutexOf(PartialProcessor* module)
{
    Sound* sound = module != nullptr ? module->GetSound() : nullptr;
    return sound != nullptr ? &sound->mutex : nullptr;
}

// One reference to a module for as long as an import function lives.
struct HeldModule {
    explicit HeldModule(SourcePartials* held) : module(held)
    {
        if (module != nullptr)
            module->Acquire();
    }
    ~HeldModule()
    {
        if (module != nullptr)
            module->Release();
    }
    // A copy would release the module twice for one Acquire, so holders are shared through a
    // shared_ptr instead.
    HeldModule(const HeldModule&) = delete;
    HeldModule& operator=(const HeldModule&) = delete;
    SourcePartials* module;
};

// The window's view lock for a scope; nothing without a window.
struct ViewLock {
    // Without a window the lock pointer stays null and the scope runs unlocked.
    explicit ViewLock(UIWindowBase* window)
    {
        if (window != nullptr)
            lock = std::make_unique<AutoLock>(window->ViewHierarchyLocker());
    }
    std::unique_ptr<AutoLock> lock;
};

UIElement* ControlRow()
{
    return new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0.0f, 0.0f);
}

} // namespace wavetable_importer_layer

namespace wil = wavetable_importer_layer;

// The importer owns the buffer from here on and deletes it with itself. A null buffer is replaced
// by an empty one, so the other methods can dereference fBuffer without a check; an empty buffer
// has no frame to show.
UIWaveTableImporter::UIWaveTableImporter(Kind kind, FileBuffer* buffer, ImportFunction import)
    : UIElement(UI_GROUP_VERTICAL, nullptr, 0.0f, 0.0f), fKind(kind), fBuffer(buffer),
      fImport(std::move(import))
{
    if (fBuffer == nullptr)
        fBuffer = std::make_unique<FileBuffer>();
    Build();
}

UIWaveTableImporter::~UIWaveTableImporter() = default;

void UIWaveTableImporter::Remember()
{
    wi::StoreRemembered(fKind, fValues);
}

int UIWaveTableImporter::CurrentFrame() const
{
    return fValues.current_frame;
}

int UIWaveTableImporter::Harmonics() const
{
    return fValues.harmonics_count_to_import;
}

// Runs once, from the constructor. The order matters: the framing is computed first because it
// decides which controls exist, and the preview is drawn last because it needs the finished
// framing and fPreview.
void UIWaveTableImporter::Build()
{
    // The importer works on its own copy (controls bind to it) and stores it
    // for the kind at every change.
    fValues = wi::LoadRemembered(fKind);
    wi::Remembered& remembered = fValues;
    // The frame choice starts over with each file, while the cycle size and harmonics count carry
    // over from the last importer of this kind.
    remembered.current_frame = 0;
    const bool singleCycleMode = fKind != Kind::kFrame;
    // A buffer without channels counts as no samples, since the preview reads channel 0.
    const int samples = fBuffer->CountChannels() > 0 ? fBuffer->CountFrames() : 0;
    // Only the two complete importers let the file be taken as one single cycle; the frame
    // importer does not ask for it.
    fFraming = wi::FrameSamples(samples, remembered.cycle_size, singleCycleMode);
    remembered.cycle_size = wi::CycleSizeToRemember(fFraming, remembered.cycle_size);
    remembered.frame_count_in_file = fFraming.frame_count;

    UIElement* first = wil::ControlRow();
    // A single cycle leaves nothing to choose, so both selectors stay null then; the methods that
    // use them test for that.
    if (!fFraming.single_cycle) {
        fCycleMenu = new UIUniversalControllerT<int>(kUniSingleChoice, kUniMenuField);
        for (int size : wi::kCycleSizes)
            fCycleMenu->AddState(PStringF("%d", size).String(), size);
        fCycleMenu->SetValue(fFraming.cycle_size);
        // Set after the initial value, so that filling the menu cannot call ChooseCycleSize while
        // the information text and the preview do not yet exist.
        fCycleMenu->fChangeFunction = [this](UIUniversalControllerT<int>* menu, ui_action) {
            ChooseCycleSize(menu->GetValue());
        };
        auto* cycle =
            new UILabelGroup("Cycle size:", -1, fCycleMenu, 0, nullptr, wil::kImporterLabelToken);
        cycle->AddLayoutRule_NoResize();
        first->AddElement(cycle);

        // The selector counts from 1, current_frame from 0. Its maximum is at least 1, so a file
        // without a whole frame still gives the valid range 1 to 1.
        fFrameSelector = CreateValueSelector<int>(nullptr, 1, std::max(fFraming.frame_count, 1), 1,
                                                  1, "%d ", "", nullptr);
        fFrameSelector->SetValue(1);
        fFrameSelector->fChangedFunction = [this](UIValueSelector<int>* selector) {
            ChooseFrame(selector->fValue);
        };
        first->AddElement(new UILabelGroup("Current frame:", -1, fFrameSelector, 0, nullptr,
                                           wil::kImporterLabelToken));
    }
    fInformation = new UIString(wi::InformationText(fFraming).String(), nullptr,
                                wil::kImporterLabelToken, false);
    fInformation->MakeAutoLayoutToFrame();
    first->AddElement(fInformation);
    AddElement(first);

    fPreview = new UILineSegmentView();
    fPreview->AddLayoutRule(UI_SET_MINW, wil::kPreviewMinWidth);
    fPreview->AddLayoutRule(UI_SET_MINH, wil::kPreviewMinHeight);
    AddElement(fPreview);

    UIElement* third = wil::ControlRow();
    const int most = fKind == Kind::kFrame ? wil::kFrameImporterMostHarmonics
                                           : wil::kCompleteImporterMostHarmonics;
    // The stored count may lie outside this kind's range: in a complete importer 400 becomes 300,
    // and 0 becomes 1.
    remembered.harmonics_count_to_import =
        std::clamp(remembered.harmonics_count_to_import, 1, most);
    // The selector is given the address of the count inside fValues, so its change function has
    // only to store the values. fValues must therefore live as long as the selector.
    fHarmonicsSelector = CreateValueSelector<int>(&remembered.harmonics_count_to_import, 1, most, 1,
                                                  1, "%d ", "", nullptr);
    fHarmonicsSelector->SetValue(remembered.harmonics_count_to_import);
    fHarmonicsSelector->fChangedFunction = [this](UIValueSelector<int>*) { Remember(); };
    third->AddElement(new UILabelGroup("Harmonics Count:", -1, fHarmonicsSelector, 0, nullptr,
                                       wil::kImporterLabelToken));
    third->AddElement(
        new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 64000, 1, 1, 1, 0));
    const char* label = fKind == Kind::kFrame   ? "Import Frame"
                        : fFraming.single_cycle ? "Import Single Cycle Waveform"
                                                : "Import Wavetable";
    fImportButton = new UIButton(label, [this](UIButton*) { (void)Import(); });
    third->AddElement(fImportButton);
    AddElement(third);

    // Stores the values as corrected above, even if the user changes nothing.
    Remember();
    UpdatePreview();
}

// Reads the current frame and cycle size from the members, so callers update those first. The view
// receives the samples of one cycle and the partials exported from its spectrum.
void UIWaveTableImporter::UpdatePreview()
{
    const int frame = fValues.current_frame;
    const int cycle = fFraming.cycle_size;
    TArray<float> values;
    Partials spectrumSet;
    AudioSpectrum spectrum;
    // Nothing past the data: a file without a whole frame shows none.
    if (wi::AnalyseFrame(*fBuffer, cycle, frame, spectrum)) {
        const TArray<float>& channel = fBuffer->Channel(0);
        values.resize(cycle);
        values.SetCount(cycle);
        // Frames lie end to end: frame 3 at a cycle size of 2048 starts at sample 6144. The
        // product is formed in 64 bits, as frame times cycle could overflow an int in a long file.
        std::copy_n(channel.Data() + static_cast<long long>(frame) * cycle, cycle, values.begin());
        spectrum.Export(&spectrumSet, 0.0f);
    }
    // Also reached when the analysis refused the frame: the view then gets empty data instead of
    // keeping the curve of an earlier choice.
    fPreview->SetYArray(values, 0.0f, float(cycle), -1.0f, 1.0f, false);
    fPreview->SetPartialDisplay(spectrumSet, false, 0.0f);
    fPreview->Invalidate();
}

// The text is built before the lock is taken, so only the change of the element happens under it.
// An importer not yet in a window has no lock to take and is changed directly.
void UIWaveTableImporter::UpdateInformation()
{
    UIWindowBase* window = Window();
    const PString text = wi::InformationText(fFraming);
    if (window == nullptr) {
        fInformation->SetText(text.String(), true);
        return;
    }
    AutoLock lock(window->ViewHierarchyLocker());
    fInformation->SetText(text.String(), true);
}

// Changes the framing to another offered size and brings the frame choice, the stored settings,
// the text and the preview into line with it. Ignored for a single cycle, whose framing is fixed.
void UIWaveTableImporter::ChooseCycleSize(int size)
{
    if (fFraming.single_cycle || fCycleMenu == nullptr)
        return;
    const int samples = fBuffer->CountChannels() > 0 ? fBuffer->CountFrames() : 0;
    // Whole frames only: 10000 samples at a size of 2048 give 4 frames, and the last 1808 samples
    // are left out. Testing for a positive size first also rules out a division by zero.
    const int frames = size > 0 && wi::IsOfferedCycleSize(size) ? samples / size : 0;
    // A size longer than the file, or one not offered, changes nothing; the menu goes back to the
    // size in use.
    if (frames < 1) {
        fCycleMenu->SetValue(fFraming.cycle_size);
        return;
    }
    wi::Remembered& remembered = fValues;
    fFraming.cycle_size = size;
    fFraming.frame_count = frames;
    remembered.cycle_size = size;
    remembered.frame_count_in_file = frames;
    if (fFrameSelector != nullptr) {
        // The maximum is adjusted before the value. With 4 frames left, a current frame of 6
        // becomes 3, which the selector shows as 4.
        fFrameSelector->fMaximum = frames;
        if (remembered.current_frame >= frames)
            remembered.current_frame = frames - 1;
        fFrameSelector->SetValue(remembered.current_frame + 1);
    }
    Remember();
    UpdateInformation();
    UpdatePreview();
}

void UIWaveTableImporter::ChooseFrame(int oneBased)
{
    // Clamps to the existing frames: 0 gives frame 0, and 9 of 4 frames gives frame 3. The inner
    // max keeps the upper bound from falling to -1 without frames, since std::clamp needs its
    // bounds in order.
    const int frame = std::clamp(oneBased - 1, 0, std::max(fFraming.frame_count - 1, 0));
    fValues.current_frame = frame;
    Remember();
    // The selector shows the frame also when the choice came from elsewhere.
    if (fFrameSelector != nullptr && fFrameSelector->fValue != frame + 1)
        fFrameSelector->SetValue(frame + 1);
    UpdatePreview();
}

// Runs the import function and reports its status. On failure the message appears and the layer
// stays open for another choice; on success the layer is removed by a posted function, which
// captures the window and layer id but not this importer.
int UIWaveTableImporter::Import()
{
    // An importer given no import function fails like a file without samples.
    const int status = fImport ? fImport(*this) : wi::kNoSamples;
    UIWindowBase* window = Window();
    if (window == nullptr)
        return status;
    if (status != wi::kOK) {
        window->AddAnimatedErrorMessageV2(wi::StatusText(status));
        return status;
    }
    // Later, on the window's looper: removing the layer now would delete the
    // button whose press is still running.
    const layer_id layer = fLayer;
    (void)window->PostLambda([window, layer] {
        if (layer != 0)
            window->RemoveLayer(layer, true, true);
    });
    return status;
}

// Takes over the content: without a window it is deleted here, so the caller must not use it after
// a result of 0. A nonzero parent names the layer that is to close together with this one.
layer_id UIWaveTableImporter::Open(UIWindowBase* window, UIElement* content, PPoint point,
                                   layer_id parent)
{
    if (window == nullptr || content == nullptr) {
        delete content;
        return 0;
    }
    // An empty rectangle, so the layer is anchored at the point itself.
    const PRect anchor(point.x, point.y, point.x, point.y);
    const layer_id layer =
        window->OpenStandardModalLayer(anchor, UISide(1), content, true, 0, 0, nullptr, nullptr);
    if (layer == 0)
        return 0;
    AutoLock lock(window->ViewHierarchyLocker());
    if (UIWindowBase::layer_info* info = window->LayerByID(layer); info != nullptr) {
        // The importer's own layer only: the buffer goes with its content,
        // and the layer that opened it closes with it.
        // Posted: the close callback runs inside the removal of this layer.
        info->closeCallback = [window, parent](layer_id) {
            if (parent != 0)
                (void)window->PostLambda(
                    [window, parent] { window->RemoveLayer(parent, true, true); });
        };
    }
    // The content may be another kind of element. An importer needs the layer's id, because Import
    // closes the layer through it.
    if (auto* importer = dynamic_cast<UIWaveTableImporter*>(content); importer != nullptr)
        importer->fLayer = layer;
    return layer;
}

// The returned function holds a reference to the module, so the module outlives the layer even if
// it is removed from its sound meanwhile. The holder sits in a shared_ptr because std::function
// copies its callable, and the holder cannot be copied.
UIWaveTableImporter::ImportFunction UIWaveTableImporter::FrameInto(SourcePartials* module,
                                                                   std::function<void()> refreshed)
{
    auto held = std::make_shared<wil::HeldModule>(module);
    return [held, refreshed = std::move(refreshed)](UIWaveTableImporter& importer) {
        SourcePartials* target = held->module;
        if (target == nullptr)
            return int(wi::kNoSamples);
        int status = wi::kOK;
        {
            // The editors read the set under the view lock: it is taken
            // first, the sound's mutex inside it.
            const wil::ViewLock lock(importer.Window());
            status = wi::ImportWaveTableFrame(*importer.fBuffer, importer.fFraming.cycle_size,
                                              importer.CurrentFrame(), importer.Harmonics(),
                                              *target, wil::SoundMutexOf(target));
        }
        // Called after the scope above has given the view lock back, and only if the set really
        // changed.
        if (status == wi::kOK && refreshed)
            refreshed();
        return status;
    };
}

// Turns every frame of the file into a keyframe of an existing module, holding the module as
// FrameInto does.
UIWaveTableImporter::ImportFunction
UIWaveTableImporter::KeyframesInto(SourcePartials* module, std::function<void()> refreshed)
{
    auto held = std::make_shared<wil::HeldModule>(module);
    return [held, refreshed = std::move(refreshed)](UIWaveTableImporter& importer) {
        SourcePartials* target = held->module;
        if (target == nullptr)
            return int(wi::kNoSamples);
        // The transforms without a lock; the keyframes change under the
        // view lock and, inside it, the sound's mutex.
        std::vector<AudioSpectrum> spectra;
        const int status = wi::AnalyseAllFrames(*importer.fBuffer, importer.fFraming,
                                                importer.Harmonics(), spectra);
        // Leaves before the module is touched, so a file that cannot be analysed keeps the old
        // keyframes.
        if (status != wi::kOK)
            return status;
        {
            const wil::ViewLock lock(importer.Window());
            wi::ApplyFramesAsKeyframes(spectra, *target, wil::SoundMutexOf(target));
        }
        // A timeline that already has a controller keeps it, so importing again does not add a
        // second one.
        if (!target->timeline_parameter.IncludesAnyCC())
            target->timeline_parameter.AddTimeController(wil::kTimelineSeconds,
                                                         target->GetVirtualControllerRoster());
        if (refreshed)
            refreshed();
        return status;
    };
}

// Imports into a module of its own instead of an existing one. The workspace is captured as a
// plain pointer, so each import asks the window whether it still contains that element before
// using it.
UIWaveTableImporter::ImportFunction UIWaveTableImporter::NewModuleOn(UIWorkspace* workspace)
{
    return [workspace](UIWaveTableImporter& importer) {
        UIWindowBase* window = importer.Window();
        // The workspace shares the importer's window; one that has gone
        // takes nothing.
        if (workspace == nullptr || window == nullptr || !window->HasElement(workspace))
            return int(wi::kNoSamples);
        std::vector<AudioSpectrum> spectra;
        // The analysis comes before the module is created, so a failed file leaves nothing to
        // delete or insert.
        const int status = wi::AnalyseAllFrames(*importer.fBuffer, importer.fFraming,
                                                importer.Harmonics(), spectra);
        if (status != wi::kOK)
            return status;
        auto* module = new SourcePartials();
        // The new module belongs to no sound yet, so there is no mutex to take. Filling it before
        // the insertion lets the workspace receive it with its keyframes in place.
        wi::ApplyFramesAsKeyframes(spectra, *module, nullptr);
        // The workspace takes the reference (or releases it when refused).
        if (workspace->InsertProcessor(module, nullptr, nullptr, nullptr) == nullptr)
            return int(wi::kUnreadable);
        module->timeline_parameter.AddTimeController(wil::kTimelineSeconds,
                                                     module->GetVirtualControllerRoster());
        return int(wi::kOK);
    };
}

// Reads a spectrum file and puts its frames into the module, without an importer layer. Failures
// in reading or importing raise an alert and skip the refresh; a null module or path returns
// silently.
int UIWaveTableImporter::ImportSpectrumFile(SourcePartials* module, const char* path,
                                            const std::function<void()>& refreshed)
{
    if (module == nullptr || path == nullptr)
        return wi::kUnreadable;
    TArray<time_frame> frames;
    bool inHertz = false;
    PString error;
    int status = wi::ReadSpectrumFile(path, frames, inHertz, error) != 0 ? int(wi::kUnreadable)
                                                                         : int(wi::kOK);
    // The reader tells through inHertz how the file gives its frequencies, and the import needs
    // that to interpret the frames.
    if (status == wi::kOK)
        status = wi::ImportSpectrumFrames(frames, inHertz, *module, wil::SoundMutexOf(module));
    if (status != wi::kOK) {
        // A message from the reader is more precise and wins; the general texts only fill in when
        // it left none.
        if (error.IsEmpty())
            error = status == wi::kUnreadable ? "File open error!" : wi::StatusText(status);
        (void)PSimpleAlert("An error occurred!", error.String());
        return status;
    }
    if (refreshed)
        refreshed();
    return status;
}

// The caller owns the returned buffer. On failure the user has already seen the alert, and null is
// returned.
FileBuffer* UIWaveTableImporter::ReadWaveTableFile(const char* path)
{
    auto buffer = std::make_unique<FileBuffer>();
    const int status = wi::ReadAudioFile(path, *buffer);
    if (status != wi::kOK) {
        (void)PSimpleAlert("An error occurred!", "File open error!");
        return nullptr;
    }
    return buffer.release();
}

// Owns the file from the call on: each early return deletes it, and otherwise it passes to the
// importer.
void OpenWorkspaceWaveTableImporter(UIWorkspace* workspace, PPoint point,
                                    std::unique_ptr<FileBuffer> file)
{
    UIWindowBase* window = workspace != nullptr ? workspace->Window() : nullptr;
    if (window == nullptr || file == nullptr)
        return;
    // Checked before the layer opens, so a file with infinite or NaN samples gives a message
    // instead of an importer.
    if (!wi::SamplesAreFinite(*file)) {
        window->AddAnimatedErrorMessageV2(wi::StatusText(wi::kBadSamples));
        return;
    }
    // The import creates a new module on the workspace; the parent of 0 passed below means that no
    // other layer closes with this one.
    auto* importer = new UIWaveTableImporter(UIWaveTableImporter::Kind::kWorkspace, file.release(),
                                             UIWaveTableImporter::NewModuleOn(workspace));
    (void)UIWaveTableImporter::Open(window, importer, point, 0);
}
