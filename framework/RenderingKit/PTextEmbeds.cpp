/*
 * Keeps two tables of borrowed pointers, one for pixel buffers and one for elements, and reaches
 * the objects through numeric handles. The free functions pick a table and pass a short lambda to
 * With, which looks the handle up and runs the lambda under that table's lock. The icon source
 * stands apart as one atomic function pointer, called without a lock.
 */
#include "framework/RenderingKit/PTextEmbeds.h"

#include "framework/KernelKit/PStatus.h"
#include "framework/RenderingKit/PImageCopy.h"
#include "framework/UtilityKit/PBufferWindow.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace
{

std::atomic<PTextIconSourceFunction> sIconSource{nullptr};

// Handles to registered objects. fLock is held while an object is used, so
// unregistering waits for the use to end (see the header).
template <typename T> class HandleRegistry
{
public:
    // Registering the same object twice gives two independent handles, and each needs its own
    // Unregister.
    PTextHandle Register(T* object)
    {
        if (object == nullptr)
            return kNoTextHandle;
        std::lock_guard<std::recursive_mutex> hold(fLock);
        // Skips 0 and, after the counter wraps, handles still registered.
        do {
            // After 0xFFFFFFFF the increment gives 0, which is skipped; if 1 is still registered,
            // the next handle is 2.
            fNext++;
        } while (fNext == kNoTextHandle || fObjects.count(fNext) != 0);
        fObjects.emplace(fNext, object);
        return fNext;
    }

    void Unregister(PTextHandle handle)
    {
        std::lock_guard<std::recursive_mutex> hold(fLock);
        // Erasing an unknown handle does nothing, so a second Unregister has no effect.
        fObjects.erase(handle);
    }

    // Calls use(object) under the lock; false for an unknown handle.
    template <typename Use> bool With(PTextHandle handle, Use&& use)
    {
        std::lock_guard<std::recursive_mutex> hold(fLock);
        const auto found = fObjects.find(handle);
        if (found == fObjects.end())
            return false;
        // The iterator is not touched after this call, so the callback may unregister its own
        // handle or add entries that rehash the map.
        use(*found->second);
        return true;
    }

private:
    std::recursive_mutex fLock;
    std::unordered_map<PTextHandle, T*> fObjects;
    PTextHandle fNext = kNoTextHandle;
};

HandleRegistry<PBufferWindow>& Images()
{
    // Built on first use, so registering from another file's static initializer works.
    static HandleRegistry<PBufferWindow> registry;
    return registry;
}

HandleRegistry<PTextElement>& Elements()
{
    static HandleRegistry<PTextElement> registry;
    return registry;
}

PString HandleTag(const char* prefix, PTextHandle handle)
{
    // The longest tag, two prefix characters and eight digits in brackets, takes 13 bytes with its
    // terminator.
    char tag[24];
    std::snprintf(tag, sizeof tag, "[%s%x]", prefix, static_cast<unsigned>(handle));
    return PString(tag);
}

} // namespace

PTextIconSourceFunction p_set_text_icon_source(PTextIconSourceFunction source)
{
    // Does not wait for a call already running in the previous source, which must stay callable
    // until then.
    return sIconSource.exchange(source, std::memory_order_acq_rel);
}

int p_text_icon(std::uint32_t code, std::uint32_t color, int height, PBufferWindow* out)
{
    if (out == nullptr)
        return kStatusBadValue;
    *out = PBufferWindow();
    // Loaded once, so the null check and the call see the same pointer even if another thread
    // swaps the source.
    const PTextIconSourceFunction source = sIconSource.load(std::memory_order_acquire);
    if (source == nullptr || height < 1)
        return kStatusBadValue;
    const int status = source(code, color, height, out);
    // A failing source may have written to the output already, so it is emptied again; zero and
    // positive results both count as success.
    if (status < 0) {
        *out = PBufferWindow();
        return kStatusBadValue;
    }
    return 0;
}

PTextHandle p_register_text_image(PBufferWindow* image)
{
    return Images().Register(image);
}

void p_unregister_text_image(PTextHandle handle)
{
    Images().Unregister(handle);
}

bool p_text_image_size(PTextHandle handle, int* width, int* height)
{
    int w = 0;
    int h = 0;
    const bool known = Images().With(handle, [&](PBufferWindow& image) {
        w = image.BufferWidth();
        h = image.BufferHeight();
    });
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return known;
}

bool p_draw_text_image(PTextHandle handle, PBufferWindow* target, float x, float y)
{
    if (target == nullptr)
        return false;
    return Images().With(handle, [&](PBufferWindow& image) {
        // A 20 by 10 buffer at (5, 7) gets the corners (5, 7) and (25, 17), so it is not scaled.
        const PRect place(x, y, x + float(image.BufferWidth()), y + float(image.BufferHeight()));
        p_copy_image_fast(*target, image, place, kCopyModeBlend);
    });
}

PTextHandle p_register_text_element(PTextElement* element)
{
    return Elements().Register(element);
}

void p_unregister_text_element(PTextHandle handle)
{
    Elements().Unregister(handle);
}

bool p_text_element_size(PTextHandle handle, int* width, int* height)
{
    PPoint size;
    const bool known =
        Elements().With(handle, [&](PTextElement& element) { size = element.TextElementSize(); });
    // The cast drops the fraction: a width of 12.7 becomes 12.
    if (width != nullptr)
        *width = static_cast<int>(size.x);
    if (height != nullptr)
        *height = static_cast<int>(size.y);
    return known;
}

bool p_draw_text_element(PTextHandle handle, PBufferWindow* target, PPoint topLeft)
{
    // Unlike in p_draw_text_image, a null target reaches the element.
    return Elements().With(handle,
                           [&](PTextElement& element) { element.DrawInText(target, topLeft); });
}

PString p_text_image_tag(PTextHandle handle)
{
    return HandleTag("0x", handle);
}

PString p_text_element_tag(PTextHandle handle, bool centred)
{
    // p_scan_text_markup_tag accepts these prefixes in lower case only.
    return HandleTag(centred ? "uc" : "ui", handle);
}
