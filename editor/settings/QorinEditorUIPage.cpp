// The settings screen's User Interface page: the colour theme (reset,
// import, export), one colour control per colour entry of the table, the
// shape entries, the button height, the font size and the render driver.
//
// Colour and shape changes go into the process-wide colour table at once;
// the font size, button height and render driver are preferences that act
// when a window is next built. No element, callback or message of the page
// keeps a window: the editor's tree outlives a closed view and moves to the
// next window, so each change looks up the window that shows the tree now.

#include "editor/settings/QorinEditorUIPagePrivate.h"

#include "editor/shell/QorinEditor.h"
#include "framework/ApplicationKit/PFile.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "platform/PlatformFolders.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIColorThemes.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIListItem.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/sdl/UIWindowSDL.h"
#include "ui/widgets/UICheckBox.h"
#include "ui/widgets/UIColorControl.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIFilePanel.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

// The file panel the page shows last. Its end cancels a panel still open
// and waits for a callback still running; `lock` guards the pointer, which
// the input thread replaces while the main thread may end the editor.
struct QorinEditor::UIThemePanel {
    std::mutex lock;
    std::unique_ptr<UIFilePanel> panel;
};

void QorinEditor::UIThemePanelDeleter::operator()(UIThemePanel* state) const
{
    std::unique_ptr<UIFilePanel> panel;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        panel.swap(state->panel);
    }
    // Outside the lock: the panel's end waits for its callback.
    panel.reset();
    delete state;
}

// The page's own names live in a namespace of their own: a unity build
// compiles this file together with the other pages.
namespace uipage
{

// The width of this text in the system font is where every label of the
// page ends (the misspelling is the measure's, kept so the column stays).
constexpr char kDividerSample[] = "Transfer Function Highlihgted Handle 123";

constexpr std::uint32_t kPageBackground = 0xf00000;
constexpr std::uint32_t kLabelColor = 0xff0000;
constexpr std::uint32_t kButtonShadingToken = 0xb6ffff;
constexpr std::int32_t kColorRowKind = 1;
constexpr char kThemeFilters[] = "Theme Files (*.Theme):*.Theme:All Files:*.*";
constexpr char kThemeSuffix[] = ".Theme";
constexpr char kDefaultTheme[] = "Vaxo.Default";
constexpr char kRestartText[] = "Please restart the program for the changes to take effect";
constexpr char kDriverText[] = "The selected driver will be used next time.";
// What the window's scaling does here: the font is doubled where SDL gives
// the window twice as many pixels as points, which the software driver
// never does.
constexpr char kDensityText[] =
    "On displays of double pixel density the font size is automatically doubled.";
constexpr char kSoftwareDensityText[] = "  (the software driver draws at single density)";
// How long, in milliseconds, a window's thread tries for the window link.
constexpr int kLinkAttempts = 50;

struct FontSizeRow {
    const char* label;
    const char* font;
    float value;
};

constexpr FontSizeRow kFontSizes[] = {
    {"11 pt", "system-1", -1},  {"12 pt", "system+0", 0},   {"13 pt", "system+1", 1},
    {"14 pt", "system+2", 2},   {"15 pt", "system+3", 3},   {"16 pt", "system+4", 4},
    {"18 pt", "system+6", 6},   {"20 pt", "system+8", 8},   {"22 pt", "system+10", 10},
    {"24 pt", "system+12", 12}, {"28 pt", "system+16", 16}, {"32 pt", "system+20", 20},
    {"36 pt", "system+24", 24},
};

// Takes the editor's window link. A control's report holds the view lock,
// which ranks after the link: it never waits for the link unbounded (the
// unit holds the link while it waits for that lock to take the tree from a
// closing window). It tries for a while (the status-line updater holds the
// link for a moment every 100 ms) and then gives up; a change made during a
// swap is drawn when the next window draws the whole tree. Callers holding
// no view lock (the file panels' threads, the window's looper) wait.
bool LockLink(std::unique_lock<std::mutex>& link, bool mayWait)
{
    if (mayWait) {
        link.lock();
        return true;
    }
    for (int attempt = 0; attempt < kLinkAttempts; attempt++) {
        if (link.try_lock())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Calls `function` with the window that shows the editor's tree now; nothing
// while the view is closed.
template <typename Function>
void WithEditorWindow(QorinEditor* editor, bool mayWait, Function function)
{
    std::unique_lock<std::mutex> link(editor->fWindowLinkMutex, std::defer_lock);
    if (!LockLink(link, mayWait))
        return;
    if (UIWindowBase* window = editor->Window())
        function(window);
}

void ShowInfo(QorinEditor* editor, const char* text)
{
    WithEditorWindow(editor, false, [text](UIWindowBase* window) {
        (void)window->AddAnimatedInfoMessageV2(text, nullptr, true);
    });
}

// The stored value of a shape entry, read as signed. The entry itself is
// read: a colour entry of the same entry number (the editor's colours use
// most numbers) would answer a lookup by number first.
std::int32_t ShapeValue(UIColorManager* colors, std::uint32_t token)
{
    std::uint32_t value = 0;
    (void)colors->GetEntryValue(token, &value);
    return static_cast<std::int32_t>(value);
}

// Brings the page's rows in line with the colour table. The caller holds
// the lock of the window that shows the list, or the link while no window
// shows it.
void RefreshRows(UIList* list)
{
    UIColorManager* colors = UIColorManager::Default();
    for (int i = 0; UIListItem* row = list->ItemAt(i); i++) {
        const std::int32_t kind = row->Kind();
        if (kind == 0)
            continue;
        if (kind == kColorRowKind) {
            if (auto* control = dynamic_cast<UIColorControl*>(row->Element()))
                control->SetColorToken(control->GetColor());
            continue;
        }
        auto* field = dynamic_cast<UIMenuField*>(row->Element());
        if (field == nullptr)
            continue;
        // Unlike the build, a value outside the menu marks nothing.
        const std::int32_t value = ShapeValue(colors, static_cast<std::uint32_t>(kind) | 0xffff);
        UIPopUp* menu = field->Menu();
        menu->UnmarkAllItems();
        if (UIMenuItem* item = menu->ItemAt(value))
            item->SetMarked(true);
        field->UpdateMenuLabel();
    }
}

void RefreshPage(QorinEditor* editor, bool mayWait)
{
    std::unique_lock<std::mutex> link(editor->fWindowLinkMutex, std::defer_lock);
    if (!LockLink(link, mayWait))
        return;
    UIList* list = editor->fUISettingsList;
    if (list == nullptr)
        return;
    UIWindowBase* window = editor->Window();
    if (window == nullptr) {
        // The unit keeps the tree while the view is closed and changes it
        // only under the link; a tree that never had an editor window (a
        // preview) is drawn by its own window.
        UIViewLock lock(list->ElementWindow());
        RefreshRows(list);
        return;
    }
    UIViewLock lock(window);
    // The editor's end deletes the tree under this lock before a callback
    // still running gets here: a list the window no longer holds is gone.
    if (!lock.IsLocked() || !window->HasElement(list))
        return;
    RefreshRows(list);
}

// Applies a built-in theme to the entries the table holds and shows it.
// Nothing is added: every entry that anything draws with is in the table
// once the editor's window is built, and an added entry would get no row
// before the page is built again.
void ApplyTheme(QorinEditor* editor, const char* name)
{
    UIColorManager::Default()->SetTheme(name, true);
    WithEditorWindow(editor, false, [](UIWindowBase* window) { window->Invalidate(); });
    RefreshPage(editor, false);
}

// The built-in themes the theme menu offers: each table once, under its
// first name ("Dark V4" is "Dark").
std::vector<const char*> OfferedThemes()
{
    std::vector<const char*> names;
    std::vector<const std::uint8_t*> tables;
    for (int i = 0; i < ui_color_theme_count(); i++) {
        const UIColorTheme theme = ui_color_theme_at(i);
        if (theme.name == nullptr ||
            std::find(tables.begin(), tables.end(), theme.data) != tables.end())
            continue;
        tables.push_back(theme.data);
        names.push_back(theme.name);
    }
    return names;
}

// File-panel thread.
void ImportTheme(QorinEditor* editor, UIFilePanel* panel)
{
    if (UIColorManager::Default()->Import(panel->GetSaveFullPathAndFile()) != 0) {
        WithEditorWindow(editor, true, [](UIWindowBase* window) {
            window->AddAnimatedErrorMessageV2("Could not import the theme file.");
        });
        return;
    }
    WithEditorWindow(editor, true, [](UIWindowBase* window) { window->Invalidate(); });
    RefreshPage(editor, true);
}

// File-panel thread.
void ExportTheme(QorinEditor* editor, UIFilePanel* panel)
{
    const PString path = ui_page_theme_file_path(panel->GetSaveFullPathAndFile());
    if (UIColorManager::Default()->Export(path.String()) != 0) {
        WithEditorWindow(editor, true, [](UIWindowBase* window) {
            window->AddAnimatedErrorMessageV2("Could not save the theme file.");
        });
    }
}

void ShowThemePanel(QorinEditor* editor, bool save)
{
    QorinEditor::UIThemePanel* state = editor->fUIThemePanel.get();
    if (state == nullptr)
        return;
    const PString folder = ui_page_theme_folder();
    if (!folder.IsEmpty())
        (void)PFile::CreateFullPath(folder.String());
    std::function<void(UIFilePanel*)> callback;
    if (save)
        callback = [editor](UIFilePanel* panel) { ExportTheme(editor, panel); };
    else
        callback = [editor](UIFilePanel* panel) { ImportTheme(editor, panel); };
    auto panel = std::make_unique<UIFilePanel>(
        save ? UIFilePanel::kKindSave : 0, folder.IsEmpty() ? nullptr : folder.String(),
        save ? "New Theme" : "", save ? "Save User Interface Theme" : "Load User Interface Theme",
        std::move(callback));
    panel->SetFilters(kThemeFilters);

    std::unique_ptr<UIFilePanel> previous;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        previous.swap(state->panel);
        state->panel = std::move(panel);
        UIFilePanel* shown = state->panel.get();
        WithEditorWindow(editor, false,
                         [shown](UIWindowBase* window) { (void)shown->Show(window); });
    }
    // A panel still open goes without a callback.
    previous.reset();
}

// What presents an SDL window: its renderer's name, or the window
// surface's; empty for any other window or when SDL cannot tell.
PString RendererName(UIWindowBase* window)
{
    auto* sdlWindow = dynamic_cast<UIWindowSDL*>(window);
    if (sdlWindow == nullptr)
        return PString();
    return sdlWindow->PresenterName();
}

// The font sizes' row: the caption "UI Font Size" in the label column and
// the radio buttons from the divider on, wrapped onto as many lines as the
// width needs (all of them below the caption when not one fits beside it),
// so that every size stays reachable at any width and font size. The list
// gives the row its width; the row takes the height its lines need, which
// the list reads from its frame. The buttons are children of the row
// itself, one radio group.
class FontSizeChoice : public UIElement
{
public:
    FontSizeChoice(UIString* caption, float divider)
        : UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0), fDivider(std::max(0.0f, divider))
    {
        AddElement(caption);
    }

    void CalculateLayoutBottomToTop() override
    {
        float widest = 0, natural = fDivider;
        for (int i = 0; i < CountChildren(); i++) {
            UIElement* child = ChildAt(i);
            child->CalculatePreferredSize();
            float width = 0;
            child->GetPreferredSize(&width, nullptr);
            widest = std::max(widest, width);
            if (i > 0)
                natural += width + fSpacing;
        }
        const float height = Arrange(fLayoutWidth > 0 ? fLayoutWidth : natural, false);
        fPreferredWidth = natural;
        fPreferredHeight = height;
        fMinWidth = widest;
        fMaxWidth = kNoLimit;
        fMinHeight = fMaxHeight = height;
    }

    bool CalculateLayoutTopToBottom(float width, float) override
    {
        fLayoutWidth = width;
        const float height = Arrange(width, true);
        if (height == fMinHeight)
            return false;
        // Another round at the new height: the caller resizes to it.
        fPreferredHeight = fMinHeight = fMaxHeight = height;
        return true;
    }

private:
    // The height the lines take at `width`; with `place` the children are
    // moved there.
    float Arrange(float width, bool place)
    {
        UIElement* caption = ChildAt(0);
        float captionWidth = 0, captionHeight = 0, widest = 0, lineHeight = 0;
        if (caption != nullptr)
            caption->GetPreferredSize(&captionWidth, &captionHeight);
        for (int i = 1; i < CountChildren(); i++) {
            float w = 0, h = 0;
            ChildAt(i)->GetPreferredSize(&w, &h);
            widest = std::max(widest, w);
            lineHeight = std::max(lineHeight, h);
        }
        const float start = std::max(fDivider, captionWidth + fSpacing);
        const bool beside = start + widest <= width;
        const float left = beside ? start : 0;
        float y = beside ? 0 : captionHeight + fSpacing;
        if (place && caption != nullptr) {
            const float captionTop = beside ? std::floor((lineHeight - captionHeight) * 0.5f) : 0;
            caption->SetFrame(PRect(fFrame.left, fFrame.top + captionTop,
                                    fFrame.left + captionWidth,
                                    fFrame.top + captionTop + captionHeight));
        }
        float x = left;
        for (int i = 1; i < CountChildren(); i++) {
            UIElement* box = ChildAt(i);
            float w = 0, h = 0;
            box->GetPreferredSize(&w, &h);
            if (x > left && x + w > width) {
                x = left;
                y += lineHeight + fSpacing;
            }
            if (place) {
                const float top = fFrame.top + y + std::floor((lineHeight - h) * 0.5f);
                box->SetFrame(PRect(fFrame.left + x, top, fFrame.left + x + w, top + h));
            }
            x += w + fSpacing;
        }
        return std::max(y + lineHeight, beside ? captionHeight : 0.0f);
    }

    float fDivider;
    float fLayoutWidth = 0; // the width of the last layout; 0 before the first
};

UIListItem* AddHeader(UIList* list, const char* title, PFont* font)
{
    UIListItem* row = list->AddItem(title, -1, nullptr, font);
    if (row != nullptr)
        row->MakeSelectable(false);
    return row;
}

void AddRow(UIList* list, UIElement* element, UIListItem* header, std::int32_t kind)
{
    if (UIListItem* row = list->AddItem(element, -1, header))
        row->fKind = kind;
}

} // namespace uipage

// --- Pure parts -----------------------------------------------------------------

PString ui_page_theme_file_path(const char* chosen)
{
    PString path(chosen != nullptr ? chosen : "");
    // Byte for byte: "dark.theme" becomes "dark.theme.Theme".
    if (!(path >> uipage::kThemeSuffix))
        path += uipage::kThemeSuffix;
    return path;
}

PString ui_page_theme_folder()
{
    const std::string documents = PlatformFolders::DocumentsFolder();
    if (documents.empty())
        return PString();
    return PString((documents + "/Vaxo/Themes").c_str());
}

std::vector<std::string> ui_page_shape_labels(UIShapeMenu menu)
{
    std::vector<std::string> labels;
    auto numbered = [&labels](int first, int last, const char* unit) {
        for (int n = first; n <= last; n++)
            labels.push_back(std::to_string(n) + unit);
    };
    switch (menu) {
    case UIShapeMenu::kRadii16:
    case UIShapeMenu::kRadii8:
        labels.push_back("None");
        numbered(1, menu == UIShapeMenu::kRadii16 ? 16 : 8, "-Pixel Radius");
        break;
    case UIShapeMenu::kBorders:
        labels.push_back("No Border");
        numbered(1, 4, "-Pixel Border");
        break;
    case UIShapeMenu::kShadings:
        labels = {"No Shading",   "Light Shading ", "Medium Shading", "Strong Shading",
                  "Glassy Light", "Glassy Medium",  "Glassy Dark"};
        break;
    case UIShapeMenu::kWidths:
        labels.push_back("None");
        numbered(1, 20, "-Pixel Width");
        break;
    case UIShapeMenu::kPercentages:
        labels.push_back("None");
        for (int n = 10; n <= 100; n += 10)
            labels.push_back(std::to_string(n) + " %");
        break;
    case UIShapeMenu::kSeparators:
        numbered(1, 3, "-Pixel Separator");
        break;
    }
    return labels;
}

const UIShapeRow* ui_page_shape_row(std::uint32_t token)
{
    for (const UIShapeRow& row : kUIShapeRows) {
        if (row.token == token)
            return &row;
    }
    return nullptr;
}

// --- The page -------------------------------------------------------------------

namespace uipage
{

UIElement* BuildPage(QorinEditor* editor)
{
    if (!editor->fUIThemePanel)
        editor->fUIThemePanel.reset(new QorinEditor::UIThemePanel);
    PFontEngine* fonts = PFontEngine::Default();
    UIColorManager* colors = UIColorManager::Default();

    auto* root = new UIBackground(kPageBackground, 0);
    root->fResizeCorner = true;
    root->SetFlags(root->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    root->SetGroupKind(UI_GROUP_VERTICAL);
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    std::int32_t dividerWidth = 0;
    (void)fonts->GetTextSize(kDividerSample, &dividerWidth, nullptr, nullptr);
    const auto divider = static_cast<float>(dividerWidth);

    auto* list = new UIList(UIList::kSingleSelection | UIList::kDeselectOnBackgroundPress, nullptr);
    // Rows enough to read, and no more: the list scrolls the rest, and the
    // page fits a small window.
    list->SetSizeLimits(400, UIElement::kNoLimit, UIElement::Unit(10), UIElement::kNoLimit, 0, 0);
    auto* scroller = new UIScrollGroup(2, "prefscroller", 0, 2, list, nullptr);
    if (UIScrollbar* bar = scroller->Scrollbar(1)) {
        bar->SetStep(23, 0, 0);
        bar->SetBehaviour(0);
    }
    editor->fUISettingsList = list;

    PFont* headerFont = fonts->GetFont("systembold", 0, 0, 0);

    // Theme. The field keeps "Select... " whatever is chosen: its items are
    // actions, not states.
    UIListItem* theme = AddHeader(list, "Theme", headerFont);
    auto* themeMenu = new UIPopUp;
    themeMenu->AddItem(new UIMenuItem(
        "Default", [editor](UIMenuItem*) { ApplyTheme(editor, kDefaultTheme); }, false));
    themeMenu->AddSeparatorItem();
    themeMenu->AddItem(new UIMenuItem(
        "Import...", [editor](UIMenuItem*) { ShowThemePanel(editor, false); }, false));
    themeMenu->AddItem(new UIMenuItem(
        "Export...", [editor](UIMenuItem*) { ShowThemePanel(editor, true); }, false));
    // The built-in themes, in a block of their own.
    themeMenu->AddSeparatorItem();
    for (const char* name : OfferedThemes()) {
        themeMenu->AddItem(new UIMenuItem(
            name, [editor, name](UIMenuItem*) { ApplyTheme(editor, name); }, false));
    }
    auto* themeField = new UIMenuField("Import/Export:", "Select... ", divider, themeMenu,
                                       UIMenuField::kFieldBoxSpansFrame);
    themeField->SetSizeLimits(10, 600, 10, 50, -2, 0);
    themeField->UpdateMenuLabel();
    themeField->SetHelpText("Select, import or export UI theme.");
    AddRow(list, themeField, theme, 0);

    // One colour control per colour entry, in table order.
    UIListItem* colorHeader = AddHeader(list, "Colors", headerFont);
    const float swatchHeight = fonts->GetStandardButtonHeight(nullptr, nullptr);
    const int count = colors->CountColors();
    for (int i = 0; i < count; i++) {
        char name[UIColorManager::kNameSize];
        std::uint32_t token = 0;
        colors->ColorAt(i, name, &token);
        if (token == 0 || (token & 0xffff) != 0)
            continue;
        const std::size_t length = std::strlen(name);
        // An entry that takes its colour from another never becomes
        // transparent itself; a name ending in a blank asks for it.
        const bool transparency =
            colors->IsTokenAnIndirectionOf(token) == 0 &&
            (colors->GetRGBColor(token) < 0xff000000u || (length > 0 && name[length - 1] == ' '));
        auto* control =
            new UIColorControl(colors, 0, swatchHeight, transparency, true, true, "Color", divider);
        control->SetColorToken(token);
        AddRow(list, control, colorHeader, kColorRowKind);
    }

    // Shapes, in table order; each menu item carries its own message. The
    // message names no window: the handler finds the editor's window when
    // it runs.
    UIListItem* shapes = AddHeader(list, "Shapes And Other Properties", headerFont);
    PMessage shapeMessage(kUIShapeMessage);
    shapeMessage.SetHandlerFunction([editor](PMessage* message, void*) {
        ui_page_apply_shape_message(editor, message);
        return true;
    });
    for (int i = 0; i < count; i++) {
        char name[UIColorManager::kNameSize];
        std::uint32_t token = 0;
        colors->ColorAt(i, name, &token);
        const UIShapeRow* shape = (token & 0xffff) != 0 ? ui_page_shape_row(token) : nullptr;
        if (shape == nullptr)
            continue;
        auto* field = new UIMenuField(name, "Select", divider, new UIPopUp,
                                      UIMenuField::kSingleChoice | UIMenuField::kTextFollowsMark);
        field->SetSizeLimits(10, 3000, 10, 50, -2, 0);
        if (shape->elementName != nullptr)
            field->SetName(shape->elementName);
        const std::vector<std::string> labels = ui_page_shape_labels(shape->menu);
        for (std::size_t value = 0; value < labels.size(); value++) {
            shapeMessage.MakeEmpty();
            shapeMessage.AddInt32("token", static_cast<std::int32_t>(token));
            shapeMessage.AddInt32("value", static_cast<std::int32_t>(value));
            field->Menu()->AddItem(new UIMenuItem(labels[value].c_str(), &shapeMessage, 0, 4));
        }
        // A stored value outside the menu marks its nearer end.
        const int highest = static_cast<int>(labels.size()) - 1;
        const std::int32_t stored = ShapeValue(colors, token);
        const int marked = stored <= 0 ? 0 : (stored >= highest ? highest : stored);
        if (UIMenuItem* item = field->Menu()->ItemAt(marked))
            item->SetMarked(true);
        field->UpdateMenuLabel();
        field->SetHelpText(shape->help);
        AddRow(list, field, shapes, static_cast<std::int32_t>(token & 0xffff0000));

        if (token == kButtonShadingToken) {
            // The page offers no more than "Very Narrow"; a lower stored
            // value is raised to it (and so stored).
            if (editor->standard_button_size_delta < -4)
                editor->standard_button_size_delta = -4;
            auto* height =
                new UIUniversalController(kUniSingleChoice, kUniMenuField | kUniButtonsOneRow);
            height->AddState("Normal", 0);
            height->AddState("Narrow", -2);
            height->AddState("Very Narrow", -4);
            height->SetExternalData(&editor->standard_button_size_delta);
            height->SetLabel("Button Height:");
            height->SetDivider(divider);
            AddRow(list, height, shapes, 0);
        }
    }

    // Font size: radio buttons of one parent, so choosing one turns the
    // others off. The size changes when the window is next built.
    UIListItem* fontHeader = AddHeader(list, "Font", headerFont);
    auto* sizes =
        new FontSizeChoice(new UIString("UI Font Size", nullptr, kLabelColor, true), divider);
    for (const FontSizeRow& size : kFontSizes) {
        auto* box = new UICheckBox(size.label, 0u, nullptr, true);
        // Exact: the stored value is one of the table's when this page
        // wrote it; any other shows no size as chosen.
        box->SetState(editor->font_size_delta == size.value ? 1 : 0);
        float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
        box->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
        box->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight, -2, 0.5f);
        if (&size == &kFontSizes[0])
            box->SetFlags(box->Flags() | UI_RADIO_BUTTON_CHECK_FIRST_CHILD);
        const float value = size.value;
        box->SetChangeFunction([editor, value](UIButton*) {
            editor->font_size_delta = value;
            ShowInfo(editor, kRestartText);
        });
        PFont* font = fonts->GetFont(size.font, 0, 0, 0);
        box->SetFont(font, nullptr);
        if (font != nullptr)
            font->Release();
        sizes->AddElement(box);
    }
    AddRow(list, sizes, fontHeader, 0);
    auto* density = new UIString(kDensityText, nullptr, kLabelColor, true);
    // The notes wrap in a narrow window rather than run past the page.
    density->MakeAutoLayoutToFrame();
    AddRow(list, new UILabelGroup("", divider, density, 0, nullptr, kLabelColor), fontHeader, 0);

    // Render driver: exactly SDL's drivers, after the default.
    UIListItem* rendering = AddHeader(list, "Rendering", headerFont);
    const PString renderer = RendererName(editor->Window());
    auto* driver =
        new UIUniversalControllerT<PString>(kUniSingleChoice, kUniMenuField | kUniButtonsOneRow);
    driver->AddState("Default", PString());
    const int drivers = SDL_GetNumRenderDrivers();
    for (int i = 0; i < drivers; i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name != nullptr)
            driver->AddState(info.name, PString(info.name));
    }
    driver->SetExternalData(&sdl_render_driver);
    driver->UpdateCurrentUIElement();
    driver->fChangeFunction = [editor](UIUniversalControllerT<PString>*, ui_action) {
        ShowInfo(editor, kDriverText);
    };
    const std::string current =
        std::string("Current driver used: '") + renderer.String() + "'" + kSoftwareDensityText;
    auto* currentText = new UIString(current.c_str(), nullptr, kLabelColor, true);
    currentText->MakeAutoLayoutToFrame();
    auto* driverColumn = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    driverColumn->AddElement(driver);
    driverColumn->AddElement(currentText);
    driverColumn->AddElement(
        new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 32, 32, 1, 1, 0, 0));
    AddRow(list, new UILabelGroup("Render driver", divider, driverColumn, 0, nullptr, kLabelColor),
           rendering, 0);

    if (headerFont != nullptr)
        headerFont->Release();
    column->AddElement(scroller);
    root->AddElement(column);
    return root;
}

} // namespace uipage

UIElement* QorinEditor::CreateUISettingsPanel()
{
    return uipage::BuildPage(this);
}

void QorinEditor::UpdateUISettingsPanelV3()
{
    uipage::RefreshPage(this, true);
}

void ui_page_apply_shape_message(QorinEditor* editor, PMessage* message)
{
    const auto token = static_cast<std::uint32_t>(message->FindInt32("token"));
    const auto value = static_cast<std::uint32_t>(message->FindInt32("value"));
    UIColorManager::Default()->SetRGBColor(token, UIColorManager::ClampShapeValue(token, value));
    // The looper of the window that showed the menu runs this, without a
    // view lock, so it may wait for the link; the tree may have moved to
    // another window since.
    uipage::WithEditorWindow(editor, true, [](UIWindowBase* window) { window->Invalidate(); });
}
