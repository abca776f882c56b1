// The gallery's page of the envelope panels: the ADSR Envelope, Decay and
// Random Decay panels, each over a real module, the first two in a sound
// (a sawtooth) so that they find its sampling rate and controllers, and the
// sampled-envelope view with its sustain marker over a Natural Envelope
// module holding a plucked envelope. The ADSR panel is heard: after every
// change through a row or a handle it reports the attack and release a
// note played then has ("report: adsr attack=<ms> release=<ms>").

#include "editor/panels/envelopes/UIADSREnvelope.h"
#include "editor/panels/envelopes/UIDecay.h"
#include "editor/panels/envelopes/UINaturalEnvelopeEditor.h"
#include "editor/panels/envelopes/UIRandomDecay.h"
#include "editor/parameters/UIMIDIParameter.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/modules/envelopes/ADSREnvelopeProcessor.h"
#include "engine/modules/envelopes/Decay.h"
#include "engine/modules/envelopes/InstrumentEnvelope.h"
#include "engine/modules/envelopes/RandomDecay.h"
#include "engine/modules/sources/SimpleWaveforms.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIEditorColorDefaults.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace envelope_panels_page
{

constexpr float kPanelWidth = 460;
constexpr float kPanelHeight = 250;
// Samples of a note listened to after its release, and the note's length.
constexpr int kHeld = 24000;
constexpr int kAfter = 24000;

void RegisterEnvelopePanelColors()
{
    RegisterSpectralEditorColors();
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return;
    // The workspace's entries, the ADSR editor's among them: the page shows
    // panels without a workspace, which would register them.
    for (UIColorDefault const& entry : ui_workspace_color_defaults())
        colors->RegisterRGBColor(entry.token, entry.value, entry.name);
}

// A sawtooth through an ADSR Envelope and a Decay module; kept for the
// process's life, as the panels observe their modules.
struct EnvelopeSound {
    GallerySourceSound<SimpleWaveforms> sound;
    ADSREnvelopeProcessor* adsr = nullptr; // owned by the sound's graph
    Decay* decay = nullptr;                // owned by the sound's graph
    std::vector<float> out;

    EnvelopeSound()
    {
        auto* envelope = new ADSREnvelopeProcessor();
        if (sound.sound->InsertProcessorAfter(envelope, sound.source, nullptr))
            adsr = envelope;
        else
            envelope->Release();
        auto* made = new Decay();
        PartialProcessor* before = adsr;
        if (before == nullptr)
            before = sound.source;
        if (sound.sound->InsertProcessorAfter(made, before, nullptr))
            decay = made;
        else
            made->Release();
    }

    // A note held for kHeld samples and released, rendered kAfter samples
    // on: the times from its start to 90 % of its loudest, and from its
    // release to 10 % of the level it had there, in milliseconds
    // (measured on 1 ms windows).
    void Measure(double& attackMs, double& releaseMs)
    {
        SoundManager& manager = sound.manager;
        manager.HandleExternalMIDIEvent(0xB0u | 123u << 8);
        const int total = kHeld + kAfter;
        out.assign(std::size_t(total), 0.0f);
        const int block = sound.kBlock;
        for (int at = 0; at < total; at += block) {
            if (at == 0)
                manager.HandleExternalMIDIEvent(0x90u | 57u << 8 | 100u << 16);
            if (at == kHeld)
                manager.HandleExternalMIDIEvent(0x80u | 57u << 8 | 64u << 16);
            manager.RenderFloatMono(sound.time + (unsigned long long)at,
                                    std::min(block, total - at), out.data() + at);
        }
        sound.time += (unsigned long long)total;
        const int window = sound.kRate / 1000;
        std::vector<double> level;
        for (int at = 0; at + window <= total; at += window) {
            double peak = 0;
            for (int i = at; i < at + window; i++)
                peak = std::max(peak, double(std::fabs(out[std::size_t(i)])));
            level.push_back(peak);
        }
        const int releaseAt = kHeld / window;
        double loudest = 0;
        for (int i = 0; i < releaseAt; i++)
            loudest = std::max(loudest, level[std::size_t(i)]);
        attackMs = releaseMs = -1;
        for (int i = 0; i < releaseAt; i++)
            if (level[std::size_t(i)] >= 0.9 * loudest) {
                attackMs = i;
                break;
            }
        const double held = level[std::size_t(std::max(releaseAt - 1, 0))];
        for (int i = releaseAt; i < int(level.size()); i++)
            if (level[std::size_t(i)] <= 0.1 * held) {
                releaseMs = i - releaseAt;
                break;
            }
    }
};

EnvelopeSound& PageSound()
{
    static auto* sound = new EnvelopeSound; // never destroyed
    return *sound;
}

// The ADSR panel over the heard module, reporting after every change.
class HeardADSR : public UIADSREnvelope
{
public:
    HeardADSR() : UIADSREnvelope(PageSound().adsr, nullptr)
    {
        SetName("adsr");
        if (Editor() == nullptr)
            return;
        Editor()->SetName("adsr-editor");
        Editor()->SetEditingCallback([this](UIADSREnvelopeEditor::EditingMode mode) {
            HandleEdited(mode);
            Report();
        });
        for (int i = 0; i < kRowCount; i++) {
            auto previous = RowAt(i)->fChangeFunction;
            RowAt(i)->fChangeFunction = [previous](UIMIDIParameter* row) {
                if (previous)
                    previous(row);
                Report();
            };
        }
    }
    static void Report()
    {
        static std::mutex playing; // panels of the page in two windows share the sound
        std::lock_guard<std::mutex> guard(playing);
        EnvelopeSound& sound = PageSound();
        double attack = 0, release = 0;
        sound.Measure(attack, release);
        GalleryReport("adsr", "attack_time=%.1f release_time=%.1f attack=%.0f release=%.0f",
                      double(sound.adsr->attack_time.Value()),
                      double(sound.adsr->release_time.Value()), attack, release);
    }
};

// At least the height the panel needs for its controls (the ADSR panel's
// column leaves a panel too short for it).
UIElement* Sized(const char* caption, UIPartialProcessor* panel)
{
    panel->AddLayoutRuleForceWidth(kPanelWidth);
    panel->CalculateLayoutBottomToTop();
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    panel->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    const float height =
        std::isfinite(minHeight) ? std::max(kPanelHeight, std::ceil(minHeight)) : kPanelHeight;
    panel->AddLayoutRuleForceHeight(height);
    return GalleryCaptioned(caption, panel);
}

RandomDecay* PageRandomDecay()
{
    static auto* module = new RandomDecay(); // never destroyed
    return module;
}

// A plucked envelope: a 30 ms rise, then a slow fall, 10 ms per point,
// held at 150 ms.
InstrumentEnvelope* PageNaturalEnvelope()
{
    static InstrumentEnvelope* module = [] {
        auto* made = new InstrumentEnvelope(); // never destroyed
        for (int i = 0; i < 60; i++) {
            const float t = float(i) * 10.0f;
            made->envelope.AddItem(t < 30 ? t / 30.0f : std::exp(-(t - 30.0f) / 220.0f));
        }
        made->sustain_point = 150.0f;
        return made;
    }();
    return module;
}

UIElement* NaturalEnvelopeView()
{
    InstrumentEnvelope* module = PageNaturalEnvelope();
    auto* view = new UINaturalEnvelopeEditor();
    view->SetName("natural-envelope");
    view->SetPoints(module->envelope);
    view->SetSustainPoint(&module->sustain_point, module->sample_length.Value());
    view->AddLayoutRuleForceWidth(kPanelWidth);
    view->AddLayoutRuleForceHeight(140);
    return GalleryCaptioned("Natural Envelope curve: sustain at 150 ms", view);
}

UIElement* BuildEnvelopePanelsPage()
{
    RegisterEnvelopePanelColors();
    UIElement* page = GalleryPageColumn("Envelope panels");
    EnvelopeSound& sound = PageSound();
    UIElement* adsr = sound.adsr != nullptr ? Sized("ADSR Envelope", new HeardADSR()) : nullptr;
    UIElement* decay =
        sound.decay != nullptr ? Sized("Decay", new UIDecay(sound.decay, nullptr)) : nullptr;
    page->AddElement(GallerySection("ADSR and Decay", GalleryRow({adsr, decay})));
    page->AddElement(GallerySection(
        "Random Decay and the sampled envelope",
        GalleryRow({Sized("Random Decay", new UIRandomDecay(PageRandomDecay(), nullptr)),
                    NaturalEnvelopeView()})));
    return page;
}

const GalleryPageEntry sEnvelopePanels("envelope-panels", "Envelope panels",
                                       BuildEnvelopePanelsPage, 283);

} // namespace envelope_panels_page
