/*
 * Keeps SDL cursors for a fixed set of mouse shapes and switches between them. SetTo notes the
 * shape in the window, then calls Apply on the SDL thread or posts a request to the window from
 * elsewhere. Apply looks up the shape's slot; on first use MakeShapeCursor fills it, from a
 * picture painted in memory for colour shapes, otherwise from a system cursor. Apply also
 * remembers the cursor it replaces, which Restore puts back. The slots, that remembered cursor and
 * the replaceable SDL calls share one mutex, released before a cursor is set.
 */
#include "ui/sdl/UICursor.h"

#include "framework/ApplicationKit/PApplication.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/sdl/UIWindowSDLPrivate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{

// --- the cache ---------------------------------------------------------------------

std::mutex sCacheMutex;
// Indexed by CursorShape. A null slot means not made yet, or that making it failed; the next Apply
// of that shape tries again.
SDL_Cursor* sShapeCursors[UICursor::kShapeCount] = {};
// Borrowed, not owned: it is whatever cursor was current, which may be one of the slots or one
// made elsewhere.
SDL_Cursor* sLastCursor = nullptr;
// Its create, get and free hooks run with sCacheMutex held, so they must not call back into a
// UICursor method that locks it.
UICursor::Backend sBackend;

SDL_Cursor* DefaultCreateSystem(SDL_SystemCursor id)
{
    return SDL_CreateSystemCursor(id);
}

void DefaultSet(SDL_Cursor* cursor)
{
    SDL_SetCursor(cursor);
}

SDL_Cursor* CreateSystem(SDL_SystemCursor id)
{
    return (sBackend.createSystem != nullptr ? sBackend.createSystem : &DefaultCreateSystem)(id);
}

SDL_Cursor* CreateColor(SDL_Surface* surface, int hotX, int hotY)
{
    return (sBackend.createColor != nullptr ? sBackend.createColor
                                            : &SDL_CreateColorCursor)(surface, hotX, hotY);
}

void FreeCursor(SDL_Cursor* cursor)
{
    (sBackend.free != nullptr ? sBackend.free : &SDL_FreeCursor)(cursor);
}

// The setter of the moment, read under sCacheMutex; called after it is
// released.
using SetFunction = void (*)(SDL_Cursor*);
SetFunction Setter()
{
    return sBackend.set != nullptr ? sBackend.set : &DefaultSet;
}

SDL_Cursor* CurrentCursor()
{
    return (sBackend.get != nullptr ? sBackend.get : &SDL_GetCursor)();
}

struct ShapeInfo {
    SDL_SystemCursor system; // for colour shapes: the fallback
    bool color;
    int hotX;
    int hotY;
};

// Indexed by CursorShape, so the rows must keep the order of that enum. A missing row would
// compile and read as zeros. The hot spots count only for colour shapes and must match the artwork
// in PaintShape.
constexpr std::array<ShapeInfo, UICursor::kShapeCount> kShapes = {{
    {SDL_SYSTEM_CURSOR_ARROW, false, 0, 0},
    {SDL_SYSTEM_CURSOR_SIZEWE, false, 0, 0},
    {SDL_SYSTEM_CURSOR_SIZENS, false, 0, 0},
    {SDL_SYSTEM_CURSOR_SIZEALL, false, 0, 0},
    {SDL_SYSTEM_CURSOR_ARROW, true, 0, 30}, // pencil
    {SDL_SYSTEM_CURSOR_WAIT, false, 0, 0},
    {SDL_SYSTEM_CURSOR_HAND, false, 0, 0},
    {SDL_SYSTEM_CURSOR_ARROW, true, 8, 24}, // eraser
    {SDL_SYSTEM_CURSOR_IBEAM, false, 0, 0},
    {SDL_SYSTEM_CURSOR_ARROW, true, 16, 8}, // scissors
    {SDL_SYSTEM_CURSOR_ARROW, true, 4, 4},  // glue
}};

// Called with sCacheMutex held.
SDL_Cursor* MakeShapeCursor(int shape)
{
    // The index is not checked here; Apply has already turned away shapes outside 0..10.
    const ShapeInfo& info = kShapes[std::size_t(shape)];
    if (info.color) {
        const std::vector<std::uint8_t>& image = UICursor::StoredImage(shape);
        if (SDL_Surface* surface = UICursor::SurfaceFromStoredImage(image.data(), image.size())) {
            // The surface is released right after this call whatever its result, so a replacement
            // createColor must not hold on to it.
            SDL_Cursor* cursor = CreateColor(surface, info.hotX, info.hotY);
            SDL_FreeSurface(surface);
            if (cursor != nullptr)
                return cursor;
        }
        // The shape's own arrow: every slot owns its cursor.
    }
    return CreateSystem(info.system);
}


// Carries a request to the SDL thread through the event queue. A null window, one of another class
// or one without an SDL window id has no queue address, and the request is dropped.
void PostRequest(UIWindowBase* window, std::int32_t code, void* data1)
{
    auto* sdlWindow = dynamic_cast<UIWindowSDL*>(window);
    if (sdlWindow == nullptr || sdlWindow->SDLWindowID() == 0)
        return;
    SDL_Event event{};
    event.type = ToolkitEventType();
    event.user.timestamp = SDL_GetTicks();
    event.user.windowID = sdlWindow->SDLWindowID();
    event.user.code = code;
    event.user.data1 = data1;
    event.user.data2 = window;
    (void)SDL_PushEvent(&event);
}

// For calls that have no window to post to. On the SDL thread the function has run by the time
// this returns; elsewhere it is queued and runs later, or is dropped when there is no application
// or task queue.
void RunOnMainThread(void (*function)())
{
    if (ui_sdl_detail::OnSDLThread(nullptr)) {
        function();
        return;
    }
    if (p_app != nullptr && p_app->TaskQueue() != nullptr)
        (void)p_app->TaskQueue()->AddTask([function]() { function(); });
}

// --- the stored images -------------------------------------------------------------

// A stroke of the artwork: a segment with round ends (ring false) or a
// circle of radius `ringRadius` around (ax, ay) (ring true), `width / 2`
// thick on each side.
struct Stroke {
    float ax, ay, bx, by;
    float halfWidth;
    std::uint32_t color;
    bool ring = false;
    float ringRadius = 0;
};

float Distance(const Stroke& stroke, float x, float y)
{
    // A ring measures from its circle line, not its centre, and ignores bx and by. At the centre
    // of a ring of radius 3.8 the distance is 3.8, beyond the half width of 1.4, so the fill
    // leaves the middle open.
    if (stroke.ring)
        return std::fabs(std::hypot(x - stroke.ax, y - stroke.ay) - stroke.ringRadius);
    const float dx = stroke.bx - stroke.ax, dy = stroke.by - stroke.ay;
    const float lengthSquared = dx * dx + dy * dy;
    // Position of the nearest point along the segment, 0 at a and 1 at b; a segment of no length
    // counts as the point a. The clamp below makes the round ends: for (4, 26) to (26, 4) and the
    // point (0.5, 30.5), t is -176 / 968, clamped to 0, and the distance is taken from (4, 26),
    // about 5.7.
    float t = lengthSquared > 0 ? ((x - stroke.ax) * dx + (y - stroke.ay) * dy) / lengthSquared : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(x - (stroke.ax + t * dx), y - (stroke.ay + t * dy));
}

// Straight-alpha "over".
std::uint32_t Over(std::uint32_t below, std::uint32_t color, float coverage)
{
    const float a = coverage * float(color >> 24) / 255.0f;
    const float b = float(below >> 24) / 255.0f;
    const float out = a + b * (1 - a);
    // Both layers are fully clear; this also keeps the division below from dividing by zero.
    if (out <= 0)
        return 0;
    std::uint32_t result = std::uint32_t(std::lround(out * 255)) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float c = float((color >> shift) & 0xFF);
        const float d = float((below >> shift) & 0xFF);
        // Dividing by the resulting alpha keeps the colour unpremultiplied. Red 240 at half
        // coverage over opaque black gives 120 with alpha 255; over a clear pixel it stays 240
        // with alpha 128.
        const float mixed = (c * a + d * b * (1 - a)) / out;
        result |= std::uint32_t(std::lround(std::clamp(mixed, 0.0f, 255.0f))) << shift;
    }
    return result;
}

// Draws the strokes, each with a black outline under all fills, and packs
// the picture in the stored format.
std::vector<std::uint8_t> Paint(std::initializer_list<Stroke> strokes)
{
    constexpr int kSide = 32;
    std::vector<std::uint32_t> pixels(kSide * kSide, 0);
    // The outlines of all strokes go down before the first fill. Outlining and filling stroke by
    // stroke would leave black seams where parts of one shape meet.
    for (int pass = 0; pass < 2; pass++) {
        for (const Stroke& stroke : strokes) {
            const float half = stroke.halfWidth + (pass == 0 ? 1.2f : 0.0f);
            const std::uint32_t color = pass == 0 ? 0xFF000000u : stroke.color;
            for (int y = 0; y < kSide; y++) {
                for (int x = 0; x < kSide; x++) {
                    const float d = Distance(stroke, float(x) + 0.5f, float(y) + 0.5f);
                    // Gives a soft edge one pixel wide, measured from the pixel's centre: with
                    // half at 3.5, a distance of 3.0 or less is full, 3.5 is one half, and 4.0 or
                    // more is nothing.
                    const float coverage = std::clamp(half - d + 0.5f, 0.0f, 1.0f);
                    if (coverage > 0)
                        pixels[std::size_t(y * kSide + x)] =
                            Over(pixels[std::size_t(y * kSide + x)], color, coverage);
                }
            }
        }
    }
    std::vector<std::uint8_t> data;
    data.reserve(6 + pixels.size() * 4);
    // Low byte first, whatever the machine's byte order, as SurfaceFromStoredImage reads it:
    // 0x0820 becomes 0x20, 0x08.
    auto put16 = [&data](unsigned value) {
        data.push_back(std::uint8_t(value));
        data.push_back(std::uint8_t(value >> 8));
    };
    put16(kSide);
    put16(kSide);
    put16(0x0820);
    for (std::uint32_t pixel : pixels) {
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(std::uint8_t(pixel >> shift));
    }
    return data;
}

// Coordinates are pixels in the 32 x 32 picture, y downwards. Later strokes cover earlier ones.
// Moving a tip here means changing the hot spot in kShapes too.
std::vector<std::uint8_t> PaintShape(int shape)
{
    switch (shape) {
    case kCursorPencil: // tip at (0, 30)
        return Paint({{4, 26, 26, 4, 3.5f, 0xFFF0C030u},
                      {24, 6, 28, 2, 3.5f, 0xFFF08080u},
                      {1, 29, 5, 25, 2.0f, 0xFFE8C8A0u},
                      {0.8f, 30.2f, 2.2f, 28.8f, 0.8f, 0xFF303030u}});
    case kCursorEraser: // working edge at (8, 24)
        return Paint({{11, 21, 22, 10, 5.5f, 0xFFF09090u}, {18, 14, 23, 9, 5.7f, 0xFF4060C0u}});
    case kCursorScissors: // blades meet at (16, 8)
        return Paint({{16, 8, 11, 21, 1.6f, 0xFFC8C8D0u},
                      {16, 8, 21, 21, 1.6f, 0xFFC8C8D0u},
                      {10, 25, 0, 0, 1.4f, 0xFFD03030u, true, 3.8f},
                      {22, 25, 0, 0, 1.4f, 0xFFD03030u, true, 3.8f}});
    case kCursorGlue: // nozzle at (4, 4)
        return Paint({{4, 4, 10, 10, 1.2f, 0xFFF0F0F0u},
                      {12, 12, 26, 26, 5.0f, 0xFFF0F0F0u},
                      {17, 17, 22, 22, 5.2f, 0xFF3070D0u}});
    default:
        return {};
    }
}

} // namespace

const std::vector<std::uint8_t>& UICursor::StoredImage(int shape)
{
    // Painted once, on the first call from whichever thread; the language makes other callers wait
    // for it. The images never change afterwards, so the returned references stay valid without a
    // lock.
    static const std::array<std::vector<std::uint8_t>, kShapeCount> sImages = [] {
        std::array<std::vector<std::uint8_t>, kShapeCount> images;
        for (int i = 0; i < kShapeCount; i++)
            images[std::size_t(i)] = PaintShape(i);
        return images;
    }();
    static const std::vector<std::uint8_t> sNone;
    if (shape < 0 || shape >= kShapeCount)
        return sNone;
    return sImages[std::size_t(shape)];
}

SDL_Surface* UICursor::SurfaceFromStoredImage(const std::uint8_t* data, std::size_t length)
{
    constexpr std::size_t kHeader = 6;
    constexpr unsigned kLargestSide = 256;
    if (data == nullptr || length < kHeader)
        return nullptr;
    const unsigned width = unsigned(data[0]) | unsigned(data[1]) << 8;
    const unsigned height = unsigned(data[2]) | unsigned(data[3]) << 8;
    const unsigned tag = unsigned(data[4]) | unsigned(data[5]) << 8;
    // The limit on the sides also bounds the size computed below, at most 256 x 256 x 4 = 262144
    // bytes.
    if (tag != 0x0820 || width < 1 || height < 1 || width > kLargestSide || height > kLargestSide)
        return nullptr;
    // The subtraction cannot wrap, since a length below the header was refused above. A 32 x 32
    // image needs 4096 bytes after the header; extra bytes are ignored.
    if (length - kHeader < std::size_t(width) * height * 4)
        return nullptr;
    // The caller owns the surface and frees it with SDL_FreeSurface.
    SDL_Surface* surface = SDL_CreateRGBSurface(0, int(width), int(height), 32, 0x00FF0000u,
                                                0x0000FF00u, 0x000000FFu, 0xFF000000u);
    if (surface == nullptr)
        return nullptr;
    // Copied rather than wrapped: the pixels follow a 6-byte header and are
    // not aligned for 32-bit access.
    const std::uint8_t* source = data + kHeader;
    for (unsigned y = 0; y < height; y++) {
        // Rows are found by the surface's pitch, which may be larger than width * 4.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                     std::size_t(y) * unsigned(surface->pitch));
        for (unsigned x = 0; x < width; x++, source += 4)
            row[x] = std::uint32_t(source[0]) | std::uint32_t(source[1]) << 8 |
                     std::uint32_t(source[2]) << 16 | std::uint32_t(source[3]) << 24;
    }
    return surface;
}

// --- setting -----------------------------------------------------------------------

void UICursor::SetTo(CursorShape shape, UIWindowBase* window)
{
    // Noted at once on the calling thread, also for shapes that have no cursor. A null window
    // gives a null cast and is skipped.
    if (auto* sdlWindow = dynamic_cast<UIWindowSDL*>(window))
        sdlWindow->NoteCursorShape(shape);
    if (!ui_sdl_detail::OnSDLThread(window)) {
        // The shape's number travels in the pointer itself, so there is nothing to allocate or
        // free.
        PostRequest(window, UIWindowSDL::kSetCursorShape,
                    reinterpret_cast<void*>(std::intptr_t(shape)));
        return;
    }
    Apply(shape);
}

void UICursor::Apply(CursorShape shape)
{
    SDL_Cursor* cursor = nullptr;
    SetFunction set = nullptr;
    {
        std::lock_guard<std::mutex> guard(sCacheMutex);
        // Without SDL's video (a window without a screen, or after SDL_Quit)
        // there is no cursor to show, and SDL's cursor calls would reach
        // state that SDL_Quit tore down.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && sBackend.createSystem == nullptr &&
            sBackend.set == nullptr)
            return;
        set = Setter();
        // Taken before the shape is checked, so even an unknown shape renews what Restore will
        // set. Applying one shape twice in a row leaves that same shape to restore.
        sLastCursor = CurrentCursor();
        if (shape < 0 || shape >= kShapeCount)
            return;
        SDL_Cursor*& slot = sShapeCursors[shape];
        if (slot == nullptr)
            slot = MakeShapeCursor(shape);
        cursor = slot;
    }
    if (cursor != nullptr)
        set(cursor);
}

// Leaves sLastCursor as it is, so a second call sets the same cursor again instead of going
// further back.
void UICursor::Restore(UIWindowBase* window)
{
    SDL_Cursor* last = nullptr;
    SetFunction set = nullptr;
    {
        std::lock_guard<std::mutex> guard(sCacheMutex);
        last = sLastCursor;
        set = Setter();
        // As in Apply: nothing to set without SDL's video.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && sBackend.set == nullptr)
            last = nullptr;
    }
    if (!ui_sdl_detail::OnSDLThread(window)) {
        // Posted even when last is null, so the request can carry a null cursor.
        PostRequest(window, UIWindowSDL::kSetSDLCursor, last);
        return;
    }
    // SDL ignores a cursor that it no longer knows (freed meanwhile).
    if (last != nullptr)
        set(last);
}

void UICursor::Hide()
{
    // SDL keeps a shown or hidden state and not a count, so one Show undoes several Hide calls.
    RunOnMainThread([]() { (void)SDL_ShowCursor(SDL_DISABLE); });
}

void UICursor::Show()
{
    RunOnMainThread([]() { (void)SDL_ShowCursor(SDL_ENABLE); });
}

void UICursor::EmptyCache()
{
    std::lock_guard<std::mutex> guard(sCacheMutex);
    // After SDL_Quit the cursors are gone with SDL's video: forgotten, not
    // freed a second time.
    const bool sdlUp = SDL_WasInit(SDL_INIT_VIDEO) != 0 || sBackend.free != nullptr;
    for (int i = 0; i < kShapeCount; i++) {
        SDL_Cursor* cursor = sShapeCursors[i];
        if (cursor == nullptr)
            continue;
        // Each cursor once, though two slots should never share one.
        for (int j = i; j < kShapeCount; j++) {
            // Starts at slot i itself, so the slot is emptied before its cursor is freed, and a
            // later Apply makes a new one.
            if (sShapeCursors[j] == cursor)
                sShapeCursors[j] = nullptr;
        }
        if (sdlUp)
            FreeCursor(cursor);
    }
    // It may point at a cursor freed just above.
    sLastCursor = nullptr;
}

// Looks without creating: null for a shape not yet used or out of range. The cache still owns the
// result, which EmptyCache may free.
SDL_Cursor* UICursor::CachedCursor(int shape)
{
    std::lock_guard<std::mutex> guard(sCacheMutex);
    return shape >= 0 && shape < kShapeCount ? sShapeCursors[shape] : nullptr;
}

SDL_Cursor* UICursor::LastCursor()
{
    std::lock_guard<std::mutex> guard(sCacheMutex);
    return sLastCursor;
}

// Cursors already cached stay in their slots and would later go to the new set's free, so empty
// the cache before changing how cursors are made or freed.
UICursor::Backend UICursor::SetBackend(const Backend& backend)
{
    std::lock_guard<std::mutex> guard(sCacheMutex);
    const Backend previous = sBackend;
    sBackend = backend;
    return previous;
}
