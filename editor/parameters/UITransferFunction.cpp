#include "editor/parameters/UITransferFunction.h"

// Placeholder bodies: the curve editor is being built.

void UITransferFunction::RenderTransferFunction(PBufferWindow*, PRect, MultiSegmentCurve const&,
                                                std::uint32_t, std::uint32_t, float, std::uint32_t,
                                                std::uint32_t, bool)
{
}

void UITransferFunction::RenderSmallPlusSign(PBufferWindow*, PPoint, std::uint32_t) {}
