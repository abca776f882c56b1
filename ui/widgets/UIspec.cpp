/*
 * Builds, moves and frees setting descriptions, plain records whose one hand-managed resource is
 * the choice array. Replacing the choices and destroying a description both go through one release
 * function, while a move hands the array over. The two derived constructors merely fill in fields
 * of a default record.
 */
#include "ui/widgets/UIspec.h"

// The process-wide setting descriptions are built wherever this file is linked.
#include "ui/widgets/GuitarSettingSpecs.h"

#include <utility>

static_assert(sizeof(UIspecChoice) == 32, "a choice is a 32-byte entry");

UIspec::UIspec() = default;

UIspec::UIspec(UIspec&& other) noexcept
    : fKind(other.fKind), fKindData(other.fKindData), fHelp(std::move(other.fHelp)),
      fFormat(std::move(other.fFormat)), fExtraText(std::move(other.fExtraText)),
      fSpareText(std::move(other.fSpareText)), fLabel(std::move(other.fLabel)),
      fParameter(other.fParameter), fMinimum(other.fMinimum), fMaximum(other.fMaximum),
      fStep(other.fStep), fFourth(other.fFourth), fChoiceWord(other.fChoiceWord),
      fTail(other.fTail), fChoices(other.fChoices), fChoiceCount(other.fChoiceCount)
{
    for (int i = 0; i < 4; i++)
        fBounds[i] = other.fBounds[i];
    for (int i = 0; i < 2; i++)
        fOffsets[i] = other.fOffsets[i];
    // The choices moved over: the other description must not free them.
    other.fChoices = nullptr;
    // The count goes to 0 with the pointer, so a moved-from description reports no choices.
    other.fChoiceCount = 0;
}

UIspec::~UIspec()
{
    FreeChoices();
}

void UIspec::FreeChoices()
{
    delete[] fChoices;
    // Resetting both fields lets SetChoices return early, or the destructor run later, without a
    // second delete of this array.
    fChoices = nullptr;
    fChoiceCount = 0;
}

void UIspec::SetChoices(const char* const* labels, int count)
{
    // The old choices go first, so `labels` must not point into their texts.
    FreeChoices();
    if (labels == nullptr || count <= 0)
        return;
    fChoices = new UIspecChoice[std::size_t(count)];
    fChoiceCount = count;
    for (int i = 0; i < count; i++) {
        fChoices[i].label = labels[i];
        fChoices[i].value = i;
    }
}

const UIspecChoice* UIspec::ChoiceAt(std::int64_t index) const
{
    // With three choices, 0 to 2 give an entry; -1 and 3 give null. The pointer lasts until the
    // next SetChoices or the destructor.
    if (fChoices == nullptr || index < 0 || index >= fChoiceCount)
        return nullptr;
    return &fChoices[index];
}

AsValueSelector::AsValueSelector(const char* label, float parameter, const char* format,
                                 int minimum, int maximum, int step, int fourth,
                                 const char* extraText, const char* help)
{
    fKind = kKindValueSelector;
    fLabel = label;
    fParameter = parameter;
    fHelp = help;
    fFormat = format;
    fMinimum = minimum;
    fMaximum = maximum;
    fStep = step;
    fFourth = fourth;
    fExtraText = extraText;
}

AsCheckboxOld::AsCheckboxOld(const char* label, const char* help)
{
    fKind = kKindCheckboxOld;
    fLabel = label;
    fHelp = help;
}
