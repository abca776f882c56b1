// The gallery's page of value texts: how the controls write a number by
// their format codes, and what a typed text reads back as.

#include "framework/RenderingKit/PFontEngine.h"
#include "tools/Gallery/Gallery.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIValueText.h"

#include <cstdio>

namespace
{

constexpr std::uint32_t kHeaderColor = 0xFF0000; // the table's label colour
constexpr std::uint32_t kRowColor = 0xF30000;    // the table's normal text colour

// One row of the table: a format and what it is applied to. `second` is used only when `pair` is
// true and is 0 otherwise.
struct ValueTextSample {
    const char* format;
    float value;
    float second; // the range's other end, for pairs
    bool pair;
};

UIElement* Cell(const char* text, std::uint32_t color)
{
    return new UIString(text, nullptr, color, false);
}

// Makes one row of four cells in a fixed order. The header goes through here as well, so its
// labels and the samples' texts fall into the same columns.
UIElement* Line(const char* format, const char* value, const char* text, const char* back,
                std::uint32_t color)
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->SetMinimumViewDistance(UIElement::Unit(2));
    for (const char* cell : {format, value, text, back})
        row->AddElement(Cell(cell, color));
    return row;
}

UIElement* BuildValueTextsPage()
{
    static const ValueTextSample kSamples[] = {
        {"%s", 60, 0, false},         {"%s", 61, 0, false},
        {"%s", -1, 0, false},         {"%8s", 8, 0, false},
        {"%8s", 12, 0, false},        {"%8S", -4, 0, false},
        {"%16S", 320, 0, false},      {"%+32S", 96, 0, false},
        {"%4B", 6, 0, false},         {"%0F %%", 0.257f, 0, false},
        {"%1F %%", 0.257f, 0, false}, {"%0R %%", 0.25f, 0, false},
        {"%.0f", 2.5f, 0, false},     {"%0dB dB", -12.5f, 0, false},
        {"%0dB dB", -75, 0, false},   {"%.2f Hz", 440, 0, false},
        {"%s to %s", 48, 72, true},   {"%0F%% - %0F%%", 0.25f, 0.75f, true},
        {"%8s or %8s", 4, 20, true},
    };
    UIElement* page = GalleryPageColumn("Value texts");
    // The matrix group lines up the cells of its rows as columns, which is why each row must have
    // the same number of cells.
    auto* table = new UIElement(UI_GROUP_VERTICAL_MATRIX, nullptr, 0, 0);
    table->SetMinimumViewDistance(UIElement::Unit(0.3f));
    table->AddElement(Line("Format", "Value", "Text", "Read back", kHeaderColor));
    for (const ValueTextSample& sample : kSamples) {
        char value[64], text[128], back[64];
        int status = 0;
        // A pair goes through the two-value renderer. Its text holds two numbers while
        // ValueForString gives one, so the last column shows a dash.
        if (sample.pair) {
            std::snprintf(value, sizeof value, "%g, %g", double(sample.value),
                          double(sample.second));
            status = RenderTwoValues(text, sizeof text, sample.format, sample.value, sample.second);
            std::snprintf(back, sizeof back, "-");
        } else {
            std::snprintf(value, sizeof value, "%g", double(sample.value));
            status = RenderOneValue(text, sizeof text, sample.format, sample.value);
            // Reads the rendered text, not the original number, so the column shows what rounding
            // loses: 2.5 written with "%.0f" has no decimals left to read. This has to come before
            // a refusal overwrites `text` below.
            std::snprintf(back, sizeof back, "%g", double(ValueForString(text, sample.format)));
        }
        // A refused format keeps its row, with the status number in place of the text, so a
        // failure shows in the table instead of leaving a gap.
        if (status != kValueTextOK)
            std::snprintf(text, sizeof text, "(refused: %d)", status);
        table->AddElement(Line(sample.format, value, text, back, kRowColor));
    }
    page->AddElement(GallerySection("Rendered and read back", table));
    return page;
}

const GalleryPageEntry sValueTexts("valuetexts", "Value texts", BuildValueTextsPage, 60);

} // namespace
