// The drawn menu: levels as window layers, input through a main-thread grab.

#include "ui/widgets/UIMenuLayer.h"

#include "framework/RenderingKit/PBufferFill.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PLineDrawing.h"
#include "framework/RenderingKit/PText2.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "ui/elements/UIElement.h"
#include "ui/elements/UITargetSource.h"
#include "ui/sdl/UIKeyCodes.h"
#include "ui/widgets/UIRoundedRectangle.h"
#include "ui/window/UIAnswerWait.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>

// Named rather than anonymous: the session, a member of a class with
// external linkage, holds these types.
namespace ui_menu_layer_detail
{

constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeySpace = 32;
// Pixels a drag from the opening press must cover before its release picks;
// the toolkit's distance between a click and a drag.
constexpr float kDragSlop = 5;

// Colour tokens of the menu (entries of the colour table).
constexpr std::uint32_t kMenuBackground = 0xBB0000;
constexpr std::uint32_t kMenuText = 0xBC0000;
constexpr std::uint32_t kMenuSelectedBackground = 0xBD0000;
constexpr std::uint32_t kMenuSelectedText = 0xBE0000;
constexpr std::uint32_t kMenuDisabledText = 0xBF0000;
constexpr std::uint32_t kMenuEdge = 0xB40000;

// A token nothing resolves (no colour manager yet) draws in `fallback`.
std::uint32_t Colour(std::uint32_t token, std::uint32_t fallback)
{
    const std::uint32_t resolved = p_resolve_color(token);
    return p_is_color_token(resolved) ? fallback : resolved;
}

std::uint32_t MenuWithAlpha(std::uint32_t color, std::uint32_t alpha)
{
    return (color & 0x00FFFFFFu) | (alpha << 24);
}

// Pixel metrics of a menu, from the size unit (which follows the display
// scale and the user's font size).
struct Metrics {
    float rowHeight = 0;
    float separatorHeight = 0;
    float padding = 0;     // above the first and below the last row
    float checkColumn = 0; // left of the titles
    float sideGap = 0;     // right of the titles and shortcuts
    float shortcutGap = 0; // between title and shortcut
    float arrowColumn = 0; // the submenu arrow
    float radius = 0;
    float edge = 1;
    float minWidth = 0;
};

Metrics MenuMetrics(PFont* font)
{
    Metrics m;
    const float unit = PFontEngine::Unit(1);
    const float text =
        font != nullptr ? PFontEngine::Default()->GetStandardStringHeight(font) : unit;
    m.rowHeight = std::floor(text + unit * 0.5f + 0.5f);
    m.separatorHeight = std::max(std::floor(unit * 0.5f + 0.5f), 3.0f);
    m.padding = std::max(std::floor(unit * 0.25f + 0.5f), 2.0f);
    m.checkColumn = std::floor(unit * 1.5f + 0.5f);
    m.sideGap = std::floor(unit * 0.75f + 0.5f);
    m.shortcutGap = std::floor(unit * 2 + 0.5f);
    m.arrowColumn = std::floor(unit + 0.5f);
    m.radius = std::max(std::floor(unit * 0.33f + 0.5f), 2.0f);
    m.edge = std::max(std::floor(unit / 12 + 0.5f), 1.0f);
    m.minWidth = std::floor(unit * 8 + 0.5f);
    return m;
}

// The hint of a shortcut character: "Ctrl+S".
PString ShortcutHint(char shortcut)
{
    char text[16] = "Ctrl+";
    text[5] = char(std::toupper(static_cast<unsigned char>(shortcut)));
    text[6] = 0;
    return PString(text);
}

bool Selectable(const UIMenuEntry& entry)
{
    return !entry.separator && entry.enabled;
}

class MenuLevelView;

// One open level: its entries, layer and rows. Guarded by the view lock.
struct MenuLevel {
    const std::vector<UIMenuEntry>* entries = nullptr; // in the session's copy
    int parentRow = -1;                                // the row that opened it
    layer_id layer = 0;
    MenuLevelView* view = nullptr; // owned by the layer; null in a still
    PRect frame;                   // window pixels
    std::vector<PRect> rows;       // window pixels
    std::vector<std::unique_ptr<PText2>> titles;
    std::vector<std::unique_ptr<PText2>> hints;
    int highlight = -1;
};

} // namespace ui_menu_layer_detail

using namespace ui_menu_layer_detail;

struct UIMenuLayerPresenter::Session : std::enable_shared_from_this<Session> {
    UIWindowBase* window = nullptr;
    std::vector<UIMenuEntry> entries;
    std::vector<MenuLevel> levels; // under the view lock
    PFont* font = nullptr;         // one reference, released at the end
    Metrics metrics;
    UIAnswerWait wait;
    std::vector<int> result; // written before wait.Finish
    bool pressedInside = false;
    // The first pointer move since the menu opened (a drag from the opening
    // press starts there).
    bool sawMove = false;
    PPoint firstMove;
    std::shared_ptr<UIInputGrab> grab;

    ~Session()
    {
        if (font != nullptr)
            font->Release();
    }

    // Measures and places a level inside `bounds`; no window needed.
    MenuLevel LayoutLevel(const std::vector<UIMenuEntry>* levelEntries, int parentRow, PRect anchor,
                          bool beside, PRect bounds);
    // All below: under the view lock.
    bool OpenLevel(const std::vector<UIMenuEntry>* levelEntries, int parentRow, PRect anchor,
                   bool beside);
    void CloseLevelsFrom(size_t level);
    void SetHighlight(size_t level, int row, bool openSubmenu);
    // No row lit in the level, and no submenu open from it.
    void ClearHighlight(size_t level);
    bool HitTest(PPoint point, size_t* level, int* row);
    void Pick(size_t level, int row);
    void Dismiss();
    void MoveHighlight(int step);
};

namespace ui_menu_layer_detail
{

// The element that draws one level; its layer owns it. Its rows are no
// elements: it lists them as targets ("row", the title; a separator is
// none, a disabled row takes no press).
class MenuLevelView : public UIElement, public UITargetSource
{
public:
    MenuLevelView(std::weak_ptr<UIMenuLayerPresenter::Session> session, size_t level)
        : UIElement(PRect(0, 0, 1, 1), "menu", UI_WILL_DRAW, 1, kNoLimit, 1, kNoLimit, 0, 0),
          fSession(std::move(session)), fLevel(level)
    {
    }

    // Under the view lock, which guards the levels.
    void ListTargets(std::vector<UITarget>& targets) override
    {
        auto session = fSession.lock();
        if (!session || fLevel >= session->levels.size())
            return;
        const MenuLevel& level = session->levels[fLevel];
        if (level.entries == nullptr)
            return;
        for (size_t i = 0; i < level.entries->size() && i < level.rows.size(); i++) {
            const UIMenuEntry& entry = (*level.entries)[i];
            if (entry.separator)
                continue;
            UITarget target;
            target.kind = "row";
            target.rect = level.rows[i];
            target.text = entry.title;
            target.enabled = entry.enabled;
            targets.push_back(std::move(target));
        }
    }

    void Render(PBufferWindow* buffer) override
    {
        auto session = fSession.lock();
        if (buffer == nullptr || !session || fLevel >= session->levels.size())
            return;
        DrawLevel(buffer, session->levels[fLevel], session->metrics, true);
    }

    // `opaque`: the level's own layer bitmap, which starts transparent: the
    // body is written, not blended, so what is drawn on it keeps full alpha
    // (the corners outside the rounding stay clear).
    static void DrawLevel(PBufferWindow* buffer, const MenuLevel& level, const Metrics& m,
                          bool opaque)
    {
        const PRect frame = level.frame;

        const std::uint32_t background = Colour(kMenuBackground, 0xFF1F1F1F) | 0xFF000000u;
        const std::uint32_t edge = Colour(kMenuEdge, 0xFF747474);
        ui_render_rounded_rectangle(buffer, frame, unsigned(m.edge), edge, unsigned(m.radius),
                                    background, 0, false, opaque, kRoundedCornersAll);

        const std::uint32_t text = Colour(kMenuText, 0xFFECECEC);
        const std::uint32_t selectedBackground = Colour(kMenuSelectedBackground, 0xFF089EFD);
        const std::uint32_t selectedText = Colour(kMenuSelectedText, 0xFFFFFFFF);
        const std::uint32_t disabledText = Colour(kMenuDisabledText, 0xFF808080);
        const auto& entries = *level.entries;
        for (size_t i = 0; i < entries.size() && i < level.rows.size(); i++) {
            const UIMenuEntry& entry = entries[i];
            const PRect row = level.rows[i];
            if (entry.separator) {
                const float y = std::floor((row.top + row.bottom) / 2);
                p_bufferfill_rectangle(
                    buffer,
                    PRect(row.left + m.sideGap / 2, y, row.right - m.sideGap / 2, y + m.edge),
                    kDrawModeBlend, MenuWithAlpha(edge, 0xA0));
                continue;
            }
            const bool lit = int(i) == level.highlight && Selectable(entry);
            std::uint32_t color = entry.enabled ? text : disabledText;
            if (lit) {
                ui_render_rounded_rectangle(buffer, row, 0, 0, unsigned(m.radius),
                                            selectedBackground, 0, false, false,
                                            kRoundedCornersAll);
                color = selectedText;
            }
            if (entry.marked)
                DrawCheck(buffer, row, m, color);
            if (i < level.titles.size() && level.titles[i]) {
                PText2& title = *level.titles[i];
                title.SetColor(color);
                const float y = row.top + std::floor((row.Height() - float(title.Height())) / 2);
                title.Render(buffer, PPoint(row.left + m.checkColumn, y), kDrawModeBlend);
            }
            if (i < level.hints.size() && level.hints[i]) {
                PText2& hint = *level.hints[i];
                hint.SetColor(lit ? color : MenuWithAlpha(color, 0xA0));
                const float y = row.top + std::floor((row.Height() - float(hint.Height())) / 2);
                hint.Render(buffer, PPoint(row.right - m.sideGap - float(hint.Width()), y),
                            kDrawModeBlend);
            }
            if (entry.hasSubmenu)
                DrawArrow(buffer, row, m, color);
        }
    }

private:
    static void DrawCheck(PBufferWindow* buffer, PRect row, const Metrics& m, std::uint32_t color)
    {
        const float size = std::floor(m.checkColumn * 0.45f);
        const float cx = row.left + std::floor(m.checkColumn / 2);
        const float cy = std::floor((row.top + row.bottom) / 2);
        const int width = std::max(1, int(m.edge) + 1);
        draw_antialiased_line_width(buffer, cx - size / 2, cy, cx - size / 6, cy + size / 3, color,
                                    width, kDrawModeBlend);
        draw_antialiased_line_width(buffer, cx - size / 6, cy + size / 3, cx + size / 2,
                                    cy - size / 2, color, width, kDrawModeBlend);
    }

    static void DrawArrow(PBufferWindow* buffer, PRect row, const Metrics& m, std::uint32_t color)
    {
        // A right-pointing triangle: columns narrowing by 2 per pixel.
        const float height = float(int(std::floor(m.rowHeight * 0.4f)) | 1);
        float x = row.right - m.sideGap - std::floor(height / 2);
        float top = std::floor((row.top + row.bottom - height) / 2);
        for (float h = height; h > 0; h -= 2, x += 1, top += 1)
            p_bufferfill_rectangle(buffer, PRect(x, top, x + 1, top + h), kDrawModeBlend, color);
    }

    std::weak_ptr<UIMenuLayerPresenter::Session> fSession;
    size_t fLevel;
};

// The grab that takes the window's pointer and keys while the menu is open.
class MenuGrab : public UIInputGrab
{
public:
    explicit MenuGrab(std::weak_ptr<UIMenuLayerPresenter::Session> session)
        : fSession(std::move(session))
    {
    }

    bool GrabMouseDown(PPoint point, int, int, int) override
    {
        return WithSession([&](UIMenuLayerPresenter::Session& s) {
            size_t level = 0;
            int row = -1;
            if (!s.HitTest(point, &level, &row)) {
                // A click outside ends the menu and goes nowhere else, as
                // with the platforms' menus.
                s.Dismiss();
                return;
            }
            s.pressedInside = true;
            if (row >= 0)
                s.SetHighlight(level, row, true);
        });
    }

    bool GrabMouseUp(PPoint point) override
    {
        return WithSession([&](UIMenuLayerPresenter::Session& s) {
            size_t level = 0;
            int row = -1;
            const bool onRow = s.HitTest(point, &level, &row) && row >= 0;
            if (!s.pressedInside) {
                // The release of the press that opened the menu picks only
                // after the pointer was dragged onto a row: a release where
                // the press was, or a twitch, must not pick the row that
                // happens to lie under the opening point.
                const float dx = point.x - s.firstMove.x, dy = point.y - s.firstMove.y;
                if (onRow && s.sawMove && dx * dx + dy * dy > kDragSlop * kDragSlop)
                    s.Pick(level, row);
                return;
            }
            s.pressedInside = false;
            if (onRow)
                s.Pick(level, row);
        });
    }

    bool GrabMouseMoved(PPoint point) override
    {
        return WithSession([&](UIMenuLayerPresenter::Session& s) {
            if (!s.sawMove) {
                s.sawMove = true;
                s.firstMove = point;
            }
            size_t level = 0;
            int row = -1;
            if (!s.HitTest(point, &level, &row))
                return; // outside: the highlight stays for the keys
            if (row >= 0 && Selectable((*s.levels[level].entries)[size_t(row)]))
                s.SetHighlight(level, row, true);
            else
                s.ClearHighlight(level); // a separator, a disabled row, the edge
        });
    }

    bool GrabMouseWheel(PPoint, float) override
    {
        return WithSession([](UIMenuLayerPresenter::Session&) {});
    }

    bool GrabKey(int key, int character, int) override
    {
        return WithSession([&](UIMenuLayerPresenter::Session& s) {
            if (s.levels.empty())
                return;
            const size_t deepest = s.levels.size() - 1;
            MenuLevel& level = s.levels[deepest];
            const auto& entries = *level.entries;
            switch (key) {
            case kKeyEscape:
                s.Dismiss();
                return;
            case UI_KEY_UP:
                s.MoveHighlight(-1);
                return;
            case UI_KEY_DOWN:
                s.MoveHighlight(1);
                return;
            case UI_KEY_LEFT:
                if (deepest > 0)
                    s.CloseLevelsFrom(deepest);
                return;
            case UI_KEY_RIGHT:
            case kKeyReturn:
            case kKeySpace: {
                const int row = level.highlight;
                if (row < 0 || size_t(row) >= entries.size() || !Selectable(entries[size_t(row)]))
                    return;
                if (entries[size_t(row)].hasSubmenu) {
                    s.SetHighlight(deepest, row, true);
                    if (s.levels.size() > deepest + 1)
                        s.MoveHighlight(1);
                } else if (key != UI_KEY_RIGHT) {
                    s.Pick(deepest, row);
                }
                return;
            }
            default:
                break;
            }
            // A shortcut character picks its item in the deepest level.
            if (character <= 0 || character > 0x7F)
                return;
            const int wanted = std::tolower(character);
            for (size_t i = 0; i < entries.size(); i++) {
                const UIMenuEntry& entry = entries[i];
                if (entry.shortcut != 0 && Selectable(entry) && !entry.hasSubmenu &&
                    std::tolower(static_cast<unsigned char>(entry.shortcut)) == wanted) {
                    s.Pick(deepest, int(i));
                    return;
                }
            }
        });
    }

    // Typed text must not reach an edit behind the menu.
    bool GrabText(const char*) override
    {
        return WithSession([](UIMenuLayerPresenter::Session&) {});
    }

private:
    // Runs `act` under the view lock while the menu is open; false (the
    // event goes on as usual) once it has closed.
    template <typename Act> bool WithSession(Act act)
    {
        auto session = fSession.lock();
        if (!session || session->wait.IsFinished())
            return false;
        UIWindowBase* window = session->window;
        if (!window->LockViewHierarchy())
            return false;
        act(*session);
        window->UnlockViewHierarchy();
        return true;
    }

    std::weak_ptr<UIMenuLayerPresenter::Session> fSession;
};

} // namespace ui_menu_layer_detail

// --- the session's levels (under the view lock) ---------------------------------------

MenuLevel UIMenuLayerPresenter::Session::LayoutLevel(const std::vector<UIMenuEntry>* levelEntries,
                                                     int parentRow, PRect anchor, bool beside,
                                                     PRect bounds)
{
    MenuLevel level;
    level.entries = levelEntries;
    level.parentRow = parentRow;
    const Metrics& m = metrics;

    // Width: the widest title plus the widest shortcut, and the columns.
    float titleWidth = 0, hintWidth = 0, height = 2 * m.padding;
    bool anyArrow = false;
    for (const UIMenuEntry& entry : *levelEntries) {
        if (entry.separator) {
            level.titles.emplace_back();
            level.hints.emplace_back();
            height += m.separatorHeight;
            continue;
        }
        auto title = std::make_unique<PText2>(entry.title, font, 0xFF000000u);
        titleWidth = std::max(titleWidth, float(title->Width()));
        level.titles.push_back(std::move(title));
        if (entry.shortcut != 0 && !entry.hasSubmenu) {
            auto hint = std::make_unique<PText2>(ShortcutHint(entry.shortcut), font, 0xFF000000u);
            hintWidth = std::max(hintWidth, float(hint->Width()));
            level.hints.push_back(std::move(hint));
        } else {
            level.hints.emplace_back();
        }
        anyArrow = anyArrow || entry.hasSubmenu;
        height += m.rowHeight;
    }
    // The rows are inset by the padding on both sides.
    float width = 2 * m.padding + m.checkColumn + titleWidth + m.sideGap;
    if (hintWidth > 0)
        width += m.shortcutGap + hintWidth;
    else if (anyArrow)
        width += m.arrowColumn;
    width = std::ceil(std::max(width, m.minWidth));
    height = std::ceil(height);

    // Placed inside the window: a top menu below-right of its point, flipped
    // above it or shifted when it would leave the window; a submenu beside
    // its row, flipped to the parent's left side when there is no room.
    float x = anchor.left, y = anchor.top;
    if (beside) {
        x = anchor.right - m.edge;
        y = anchor.top - m.padding;
        if (x + width > bounds.right && anchor.left - width + m.edge >= bounds.left)
            x = anchor.left - width + m.edge;
    } else if (y + height > bounds.bottom && y - height >= bounds.top) {
        y -= height;
    }
    x = std::max(bounds.left, std::min(x, bounds.right - width));
    y = std::max(bounds.top, std::min(y, bounds.bottom - height));
    x = std::floor(x);
    y = std::floor(y);

    float top = y + m.padding;
    for (const UIMenuEntry& entry : *levelEntries) {
        const float h = entry.separator ? m.separatorHeight : m.rowHeight;
        level.rows.push_back(PRect(x + m.padding, top, x + width - m.padding, top + h));
        top += h;
    }
    level.frame = PRect(x, y, x + width, y + height);
    return level;
}

bool UIMenuLayerPresenter::Session::OpenLevel(const std::vector<UIMenuEntry>* levelEntries,
                                              int parentRow, PRect anchor, bool beside)
{
    MenuLevel level = LayoutLevel(levelEntries, parentRow, anchor, beside, window->Bounds());
    const float x = level.frame.left, y = level.frame.top;
    const float width = level.frame.Width(), height = level.frame.Height();

    auto* view = new MenuLevelView(weak_from_this(), levels.size());
    // The layer sizes its bitmap by the view's frame after a layout pass.
    view->SetSizeLimits(width, width, height, height, 0, 0);
    view->SetPreferredSize(width, height);
    view->ResizeTo(width, height, false);
    const std::uint32_t hint = UIWindowBase::POS_NO_CLAMP_BOTTOM |
                               UIWindowBase::POS_NO_CLAMP_RIGHT | UIWindowBase::POS_NO_CLAMP_LEFT |
                               UIWindowBase::POS_NO_CLAMP_TOP;
    const layer_id id =
        window->AddLayer(view, PPoint(x, y), 1.0f, UIWindowBase::LAYER_TOPMOST, hint, false, 0, 0);
    if (id == 0) {
        delete view;
        return false;
    }
    level.layer = id;
    level.view = view;
    // A layer closed by someone else (the window quitting, a removal of
    // every layer) ends the menu.
    if (UIWindowBase::layer_info* info = window->LayerByID(id)) {
        std::weak_ptr<Session> weak = weak_from_this();
        info->closeCallback = [weak](layer_id) {
            if (auto session = weak.lock())
                session->wait.Finish();
        };
    }
    levels.push_back(std::move(level));
    return true;
}

void UIMenuLayerPresenter::Session::CloseLevelsFrom(size_t first)
{
    while (levels.size() > first) {
        const layer_id id = levels.back().layer;
        levels.pop_back();
        window->RemoveLayer(id, true, false);
    }
    if (!levels.empty() && levels.back().view != nullptr)
        levels.back().view->Invalidate();
}

void UIMenuLayerPresenter::Session::SetHighlight(size_t index, int row, bool openSubmenu)
{
    if (index >= levels.size())
        return;
    MenuLevel& level = levels[index];
    if (row < 0 || size_t(row) >= level.entries->size())
        return;
    const UIMenuEntry& entry = (*level.entries)[size_t(row)];
    if (!Selectable(entry))
        return;
    const bool sameOpen = levels.size() > index + 1 && levels[index + 1].parentRow == row;
    if (!sameOpen)
        CloseLevelsFrom(index + 1);
    if (level.highlight != row) {
        level.highlight = row;
        if (level.view != nullptr)
            level.view->Invalidate();
    }
    if (openSubmenu && entry.hasSubmenu && !sameOpen)
        (void)OpenLevel(&entry.submenu, row, level.rows[size_t(row)], true);
}

void UIMenuLayerPresenter::Session::ClearHighlight(size_t index)
{
    if (index >= levels.size())
        return;
    CloseLevelsFrom(index + 1);
    MenuLevel& level = levels[index];
    if (level.highlight != -1) {
        level.highlight = -1;
        if (level.view != nullptr)
            level.view->Invalidate();
    }
}

void UIMenuLayerPresenter::Session::MoveHighlight(int step)
{
    if (levels.empty())
        return;
    const size_t index = levels.size() - 1;
    MenuLevel& level = levels[index];
    const int count = int(level.entries->size());
    int row = level.highlight;
    for (int tries = 0; tries < count; tries++) {
        row = row < 0 ? (step > 0 ? 0 : count - 1) : (row + step + count) % count;
        if (Selectable((*level.entries)[size_t(row)])) {
            // Keys only move; Right or Return opens a submenu.
            SetHighlight(index, row, false);
            return;
        }
    }
}

bool UIMenuLayerPresenter::Session::HitTest(PPoint point, size_t* level, int* row)
{
    // The deepest level lies on top.
    for (size_t i = levels.size(); i-- > 0;) {
        if (!levels[i].frame.Contains(point))
            continue;
        *level = i;
        *row = -1;
        for (size_t r = 0; r < levels[i].rows.size(); r++)
            if (levels[i].rows[r].Contains(point))
                *row = int(r);
        return true;
    }
    return false;
}

void UIMenuLayerPresenter::Session::Pick(size_t index, int row)
{
    if (index >= levels.size())
        return;
    const UIMenuEntry& entry = (*levels[index].entries)[size_t(row)];
    if (!Selectable(entry) || entry.hasSubmenu)
        return;
    std::vector<int> path;
    for (size_t i = 1; i <= index; i++)
        path.push_back(levels[i].parentRow);
    path.push_back(row);
    result = std::move(path);
    wait.Finish();
}

void UIMenuLayerPresenter::Session::Dismiss()
{
    result.clear();
    wait.Finish();
}

// --- the presenter ----------------------------------------------------------------------

std::shared_ptr<UIMenuLayerPresenter::Session>
UIMenuLayerPresenter::Open(UIWindowBase* window, PPoint point,
                           const std::vector<UIMenuEntry>& entries)
{
    if (window == nullptr || entries.empty())
        return nullptr;
    auto session = std::make_shared<Session>();
    session->window = window;
    session->entries = entries;
    session->font = PFontEngine::Default()->GetFont("system", 0, 0, 0);
    session->metrics = MenuMetrics(session->font);
    if (!window->LockViewHierarchy())
        return nullptr;
    const bool opened =
        session->OpenLevel(&session->entries, -1, PRect(point.x, point.y, point.x, point.y), false);
    window->UnlockViewHierarchy();
    if (!opened)
        return nullptr;
    session->grab = std::make_shared<MenuGrab>(session);
    window->PushInputGrab(session->grab);
    return session;
}

void UIMenuLayerPresenter::Close(const std::shared_ptr<Session>& session)
{
    if (!session)
        return;
    session->wait.Finish();
    UIWindowBase* window = session->window;
    window->RemoveInputGrab(session->grab.get());
    // After Quit the lock is refused and Quit has removed the layers.
    if (window->LockViewHierarchy()) {
        session->CloseLevelsFrom(0);
        window->UnlockViewHierarchy();
    }
}

std::vector<int> UIMenuLayerPresenter::WaitAndClose(const std::shared_ptr<Session>& session)
{
    if (!session)
        return {};
    const bool answered = session->wait.Wait(session->window);
    Close(session);
    // Written before Finish on the main thread, read after the wait saw it.
    return answered ? session->result : std::vector<int>();
}

bool UIMenuLayerPresenter::IsFinished(const std::shared_ptr<Session>& session)
{
    return !session || session->wait.IsFinished();
}

std::vector<PRect> UIMenuLayerPresenter::LevelFrames(const std::shared_ptr<Session>& session)
{
    std::vector<PRect> frames;
    if (session)
        for (const MenuLevel& level : session->levels)
            frames.push_back(level.frame);
    return frames;
}

PRect UIMenuLayerPresenter::RowFrame(const std::shared_ptr<Session>& session, int level, int row)
{
    if (!session || level < 0 || size_t(level) >= session->levels.size())
        return PRect();
    const MenuLevel& open = session->levels[size_t(level)];
    if (row < 0 || size_t(row) >= open.rows.size())
        return PRect();
    return open.rows[size_t(row)];
}

void UIMenuLayerPresenter::Highlight(const std::shared_ptr<Session>& session, int level, int row)
{
    if (session && level >= 0)
        session->SetHighlight(size_t(level), row, true);
}

void UIMenuLayerPresenter::DrawStill(PBufferWindow* buffer, PRect bounds, PPoint point,
                                     const std::vector<UIMenuEntry>& entries,
                                     const std::vector<int>& highlights)
{
    if (buffer == nullptr || entries.empty())
        return;
    Session session;
    session.entries = entries;
    session.font = PFontEngine::Default()->GetFont("system", 0, 0, 0);
    session.metrics = MenuMetrics(session.font);
    session.levels.push_back(session.LayoutLevel(
        &session.entries, -1, PRect(point.x, point.y, point.x, point.y), false, bounds));
    for (int row : highlights) {
        MenuLevel& level = session.levels.back();
        if (row < 0 || size_t(row) >= level.entries->size())
            break;
        level.highlight = row;
        const UIMenuEntry& entry = (*level.entries)[size_t(row)];
        if (!entry.hasSubmenu || !Selectable(entry))
            break;
        MenuLevel next =
            session.LayoutLevel(&entry.submenu, row, level.rows[size_t(row)], true, bounds);
        session.levels.push_back(std::move(next));
    }
    for (const MenuLevel& level : session.levels)
        MenuLevelView::DrawLevel(buffer, level, session.metrics, false);
}

std::vector<int> UIMenuLayerPresenter::Present(UIWindowBase* window, PPoint point,
                                               const std::vector<UIMenuEntry>& entries)
{
    return WaitAndClose(Open(window, point, entries));
}
