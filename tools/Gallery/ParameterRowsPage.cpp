// The gallery's page of parameter rows as the module panels show them: a
// value of its own, one moved by a controller that adds, one that a
// controller replaces, a squared and a cubed mapping, a unit, a disabled
// row, and bare sliders as the controllers screen shows them.

#include "editor/parameters/UIMIDIParameter.h"
#include "editor/parameters/UIMIDISlider.h"
#include "engine/parameters/MIDIParameter.h"
#include "tools/Gallery/Gallery.h"

#include <memory>
#include <vector>

namespace
{

// The parameters live as long as the program: the page may be built again
// while earlier rows still show them.
std::vector<std::unique_ptr<MIDIParameter>>& GalleryRowParameters()
{
    static std::vector<std::unique_ptr<MIDIParameter>> parameters;
    return parameters;
}

MIDIParameter* MakeGalleryRowParameter(const char* name, const char* format, const char* unit,
                                       float minimum, float maximum, float value)
{
    GalleryRowParameters().push_back(std::make_unique<MIDIParameter>(
        name, format, unit, minimum, maximum, (maximum - minimum) / 1000, (maximum - minimum) / 100,
        value, nullptr, "A parameter of the gallery."));
    return GalleryRowParameters().back().get();
}

UIElement* ParameterRow(MIDIParameter* parameter)
{
    auto* row = new UIMIDIParameter(*parameter, 110);
    row->SetName(parameter->Name().String());
    row->fChangeFunction = [](UIMIDIParameter* changed) {
        GalleryReport(changed->Name(), "value=%.3f", double(changed->Parameter()->Value()));
    };
    return row;
}

UIElement* ParameterRowsColumn()
{
    UIElement* column = GalleryColumn();
    column->AddElement(ParameterRow(MakeGalleryRowParameter("Detune", "%.1f", "", -50, 50, 12.5f)));

    MIDIParameter* added = MakeGalleryRowParameter("Vibrato", "%.2f", "", 0, 1, 0.3f);
    added->AddMIDIController(
        1, -1, [](MIDIControllerInfo& info) { info.mode = MIDIControllerInfo::kModeAdd; });
    column->AddElement(ParameterRow(added));

    MIDIParameter* replaced = MakeGalleryRowParameter("Cutoff", "%.0f", "Hz", 20, 20000, 8000);
    replaced->AddMIDIController(74, -1);
    column->AddElement(ParameterRow(replaced));

    column->AddElement(ParameterRow(MakeGalleryRowParameter("Squared", "%.3Lf", "", 0, 100, 25)));
    column->AddElement(ParameterRow(MakeGalleryRowParameter("Cubed", "%.3Mf", "s", 0, 10, 1.25f)));
    column->AddElement(ParameterRow(MakeGalleryRowParameter("Level", "%.1f", "dB", -60, 12, -6)));

    auto* disabled = static_cast<UIMIDIParameter*>(
        ParameterRow(MakeGalleryRowParameter("Disabled", "%.1f", "%", 0, 100, 70)));
    disabled->SetEnabled(false);
    column->AddElement(disabled);
    return column;
}

UIElement* BareMIDISliders()
{
    UIElement* row = GalleryRow();
    for (float value : {0.0f, 0.5f, 1.0f}) {
        auto* slider =
            new UIMIDISlider(*MakeGalleryRowParameter("Bare", "%.2f", "", 0, 1, value), true);
        row->AddElement(slider);
    }
    return row;
}

UIElement* BuildParameterRowsPage()
{
    UIElement* page = GalleryPageColumn("Parameter rows");
    page->AddElement(GallerySection(
        "Rows: own value, a controller adding (orange band, blue strips), a controller "
        "replacing (orange), squared, cubed, units, disabled",
        ParameterRowsColumn()));
    page->AddElement(GallerySection("Bare sliders at 0, 0.5 and 1", BareMIDISliders()));
    return page;
}

const GalleryPageEntry sParameterRows("parameterrows", "Parameter rows", BuildParameterRowsPage,
                                      255);

} // namespace
