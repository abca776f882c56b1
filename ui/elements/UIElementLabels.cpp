// The adding operations of UIElement that make labels: the text element and
// the label group.

#include "ui/elements/UIElement.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/widgets/UIString.h"

namespace
{

// The colour table's "Label color".
constexpr std::uint32_t kLabelColor = 0xFF0000;

} // namespace

UIElement* UIElement::AddElement(const char* text)
{
    return AddElement(new UIString(text, nullptr, kLabelColor, true));
}

UIElement* UIElement::AddElement(const char* label, UIElement* element, int divider)
{
    // The group would adopt its own future parent and then be refused.
    if (element != nullptr && IsSelfOrAncestor(element))
        return nullptr;
    return AddElement(
        new UILabelGroup(label, element, static_cast<float>(divider), 0, nullptr, kLabelColor));
}
