/*
 * Keeps a single resolver pointer for the whole process in an atomic; p_resolve_color loads it
 * once, so its null test and its call use the same function.
 */
#include "framework/RenderingKit/PColorResolver.h"

#include <atomic>

namespace
{

std::atomic<PColorResolverFunction> sColorResolver{nullptr};

} // namespace

PColorResolverFunction p_set_color_resolver(PColorResolverFunction resolver)
{
    return sColorResolver.exchange(resolver, std::memory_order_acq_rel);
}

std::uint32_t p_resolve_color(std::uint32_t color)
{
    if (!p_is_color_token(color))
        return color;
    const PColorResolverFunction resolver = sColorResolver.load(std::memory_order_acquire);
    return resolver != nullptr ? resolver(color) : color;
}
