// The gallery's pages of the wavetable importers of the partial source: the
// frame importer and the complete importer over a wavetable of sixteen
// 2,048-sample cycles (a sine brightening into a saw), and on a page of its
// own the complete importer over a single cycle of 1,000 samples, which has
// no cycle-size or frame controls. Each imports into a partial source that
// sounds; after an import the page reports the module's keyframes and what
// a note of it plays.

#include "editor/controls/UILineSegmentView.h"
#include "editor/panels/sources/UIWaveTableImporter.h"
#include "editor/spectral/SpectralEditorColors.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/modules/sources/SourcePartials.h"
#include "tests/support/FloatWAV.h"
#include "tools/Gallery/Gallery.h"
#include "tools/Gallery/GallerySourceSound.h"
#include "ui/widgets/UIButton.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace wavetable_import_page
{

constexpr int kTableFrames = 16;
constexpr int kTableCycle = 2048;
constexpr int kSingleCycle = 1000;

// The samples of the page's files: frame f mixes a sine with a saw of 40
// harmonics by f / 15; the single cycle is a sine with a third harmonic.
std::vector<float> TableSamples()
{
    std::vector<float> samples(std::size_t(kTableFrames) * kTableCycle);
    for (int f = 0; f < kTableFrames; f++)
        for (int i = 0; i < kTableCycle; i++) {
            const double x = 2 * std::numbers::pi * i / kTableCycle;
            double saw = 0;
            for (int k = 1; k <= 40; k++)
                saw += std::sin(k * x) / k;
            const double mix = double(f) / (kTableFrames - 1);
            samples[std::size_t(f) * kTableCycle + std::size_t(i)] =
                float(0.5 * ((1 - mix) * std::sin(x) + mix * saw));
        }
    return samples;
}

std::vector<float> SingleCycleSamples()
{
    std::vector<float> samples(kSingleCycle);
    for (int i = 0; i < kSingleCycle; i++) {
        const double x = 2 * std::numbers::pi * i / kSingleCycle;
        samples[std::size_t(i)] = float(0.6 * std::sin(x) + 0.3 * std::sin(3 * x));
    }
    return samples;
}

// The samples as a 32-bit float WAV in a temporary file, read back as the
// importers read a chosen file; the file is removed again.
FileBuffer* ReadThroughFile(const std::vector<float>& samples)
{
    const std::string path =
        test_support::WriteTemporaryFloatWAV(samples, "vaxo-gallery-wavetable");
    auto* buffer = new FileBuffer();
    if (path.empty())
        return buffer;
    (void)wavetable_import::ReadAudioFile(path.c_str(), *buffer);
    unlink(path.c_str());
    return buffer;
}

// The module the importers write: it outlives every page built from it.
struct ImportedSource : GallerySourceSound<SourcePartials> {
    static constexpr int kHarmonics = 8;
    static constexpr int kListen = 4800; // 22 periods of the 220 Hz note

    std::vector<double> Levels()
    {
        const float* heard = PlayNote(kListen);
        std::vector<double> levels;
        for (int k = 1; k <= kHarmonics; k++) {
            const double w = 2 * std::numbers::pi * 220.0 * k / kRate;
            double re = 0, im = 0;
            for (int i = 0; i < kListen; i++) {
                re += heard[i] * std::cos(w * i);
                im -= heard[i] * std::sin(w * i);
            }
            levels.push_back(2 * std::sqrt(re * re + im * im) / kListen);
        }
        return levels;
    }
};

ImportedSource& Imported()
{
    static ImportedSource* source = new ImportedSource();
    return *source;
}

// "keyframes=<n> partials=<first keyframe's count> levels=<l1>,...,<l8>".
void ReportImport(const char* name)
{
    ImportedSource& imported = Imported();
    int keyframes = 0;
    int partials = 0;
    {
        std::lock_guard<std::mutex> lock(imported.sound->mutex);
        keyframes = imported.source->timeline.breakpoints.CountItems();
        partials = imported.source->partials.GetPartialCount();
    }
    std::string levels;
    for (double level : imported.Levels()) {
        char item[32];
        std::snprintf(item, sizeof item, "%s%.6f", levels.empty() ? "" : ",", level);
        levels += item;
    }
    GalleryReport(name, "keyframes=%d partials=%d levels=%s", keyframes, partials, levels.c_str());
}

// The importer is named `name`, its import button `name` "-import".
UIElement* Importer(const char* name, UIWaveTableImporter::Kind kind, FileBuffer* buffer)
{
    SourcePartials* module = Imported().source;
    auto report = [name] { ReportImport(name); };
    auto import = kind == UIWaveTableImporter::Kind::kFrame
                      ? UIWaveTableImporter::FrameInto(module, report)
                      : UIWaveTableImporter::KeyframesInto(module, report);
    auto* importer = new UIWaveTableImporter(kind, buffer, std::move(import));
    importer->SetName(name);
    importer->ImportButton()->SetName((std::string(name) + "-import").c_str());
    return importer;
}

UIElement* BuildWaveTableImportPage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Wavetable import");
    using Kind = UIWaveTableImporter::Kind;
    // Each page starts from the importers' first values, whatever an earlier
    // page chose.
    for (Kind kind : {Kind::kFrame, Kind::kComplete})
        wavetable_import::RememberedFor(kind) = wavetable_import::Remembered{};
    auto* frame = static_cast<UIWaveTableImporter*>(
        Importer("wt-frame", Kind::kFrame, ReadThroughFile(TableSamples())));
    frame->ChooseFrame(10);
    page->AddElement(GallerySection("Wavetable Frame...", frame));
    page->AddElement(GallerySection(
        "Wavetable...", Importer("wt-complete", Kind::kComplete, ReadThroughFile(TableSamples()))));
    return page;
}

const GalleryPageEntry sWaveTableImport("wavetable-import", "Wavetable import",
                                        BuildWaveTableImportPage, 278);

UIElement* BuildSingleCyclePage()
{
    RegisterSpectralEditorColors();
    UIElement* page = GalleryPageColumn("Wavetable import, single cycle");
    using Kind = UIWaveTableImporter::Kind;
    wavetable_import::RememberedFor(Kind::kComplete) = wavetable_import::Remembered{};
    page->AddElement(GallerySection(
        "A single cycle of 1,000 samples",
        Importer("wt-single", Kind::kComplete, ReadThroughFile(SingleCycleSamples()))));
    return page;
}

const GalleryPageEntry sWaveTableImportSingle("wavetable-import-single",
                                              "Wavetable import, single cycle",
                                              BuildSingleCyclePage, 279);

} // namespace wavetable_import_page
