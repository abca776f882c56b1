// The settings screen's Miscellaneous page: a scrolling outline list of the
// editor's preferences under bold group headers. Most rows are generated
// from the page items the editor registers (QorinEditor.h); the author name,
// the attack-level replacement and the rendering resolution are built here.
//
// The window tree outlives a closed view (the unit keeps it for the next
// window), so nothing here keeps a window: callbacks ask the editor for the
// window that shows it when they run, under fWindowLinkMutex, and do nothing
// while the view is closed.

#include "editor/parameters/ControllerSetup.h"
#include "editor/settings/PresetAuthorName.h"
#include "editor/shell/QorinEditor.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/DataItem.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "presets/PresetRepository.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UILabelGroup.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/lists/UIStringItem.h"
#include "ui/widgets/PreferenceCollection.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/widgets/UIValueSelector.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace
{

constexpr std::uint32_t kWindowBackgroundColor = 0xF00000;
constexpr std::uint32_t kMiscLabelColor = 0xFF0000;
constexpr std::uint32_t kIconColor = 0xB20000;
constexpr std::uint32_t kSelectedIconColor = 0xF10000;
constexpr std::uint32_t kThumbnailBackground = 0xB00000;

// The label column is as wide as the longest label of the settings pages.
constexpr const char* kWidestLabel = "Move Playback Position For Click On The Workspace:";
constexpr float kLabelColumnExtra = 10;

// The list: single selection, a press on its background deselects.
constexpr int kPageListFlags = UIList::kSingleSelection | UIList::kDeselectOnBackgroundPress;
constexpr float kListMinWidth = 400;
// In size units: rows enough to read; the list scrolls the rest. No more, so
// that the page fits a small window.
constexpr float kListMinHeightUnits = 10;
constexpr float kListMaxSize = 64000;
constexpr float kScrollStep = 23;

// The author field: framed, fixed height, and the bits the field drops.
constexpr int kAuthorFieldFlags = 0xC3;
constexpr float kAuthorFieldWidth = 200;
constexpr float kRepositoryFieldWidth = 320;

// Single choice as a row of buttons or, where they do not fit, a menu field.
constexpr UniOption kChoiceOptions = kUniButtonsOneRow | kUniMenuField;

// The icon button's look: reports at press, icon layout.
constexpr long long kIconButtonBehaviour = 1;
constexpr int kIconButtonLayout = 148;

// The help mode the "Enable pop-up help" choices select: the pop-up window
// or none.
constexpr int kHelpModePopUp = 2;
constexpr int kHelpModeOff = 0;

float LabelColumnWidth()
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return kLabelColumnExtra;
    PFont* font = engine->GetSystemFont();
    if (font == nullptr)
        return kLabelColumnExtra;
    std::int32_t width = 0;
    std::int32_t height = 0;
    engine->GetTextExtents(kWidestLabel, 1 << 20, font, &width, &height);
    font->Release();
    return static_cast<float>(width) + kLabelColumnExtra;
}

// Calls function(window) with the window that shows the editor now, if any.
// Blocks on the link mutex: only for callers that hold no view lock (the
// choosers report on the window's input thread without it), since the
// status-line updater and the unit take the link before the view lock.
template <typename Function> void WithShowingWindow(QorinEditor* editor, Function function)
{
    std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
    if (UIWindowBase* window = editor->Window())
        function(window);
}

// The same for callers that may hold a view lock (the text field reports
// the end of an edit on the main thread, which may be inside the window's
// own handling): only tries the link. When another thread holds it, the
// field's own window is asked under its view lock instead; the tree changes
// windows only under that lock, so the window found is the one showing it.
template <typename Function>
void WithShowingWindowOf(QorinEditor* editor, UIElement* element, Function function)
{
    std::unique_lock<std::mutex> link(editor->fWindowLinkMutex, std::try_to_lock);
    if (link.owns_lock()) {
        if (UIWindowBase* window = editor->Window())
            function(window);
        return;
    }
    UIElementWindow* shown = element->ElementWindow();
    const UIViewLock lock(shown);
    if (!lock.IsLocked() || element->ElementWindow() != shown)
        return;
    if (UIWindowBase* window = shown->WindowBase())
        function(window);
}

// "Load online presets" says what happens: with no repository to load from
// it reads "No" and is disabled, its help says why, and the stored choice is
// left alone (the chooser is no longer bound to it), so that it returns with
// an address. Under the view lock of the window that shows the page, if any.
constexpr const char* kOnlinePresetsWithoutRepository =
    "\n\nNo preset repository is set, so nothing is loaded: enter the repository's address "
    "below to choose.";

void ShowOnlinePresetsChoice(UIUniversalController* chooser, int* choice, const PString& help,
                             bool repository)
{
    if (chooser == nullptr)
        return;
    if (repository) {
        chooser->SetExternalData(choice);
        chooser->SetHelpText(help);
        chooser->SetEnabled(true);
        return;
    }
    chooser->SetExternalData(nullptr);
    chooser->SetValue(0);
    chooser->SetHelpText(help + kOnlinePresetsWithoutRepository);
    chooser->SetEnabled(false);
}

UIListItem* AddHeader(UIList* list, const char* title, PFont* bold)
{
    UIListItem* header = list->AddItem(title, -1, nullptr, bold);
    if (header != nullptr)
        header->MakeSelectable(false);
    return header;
}

// A label group of the page's label column around `control`, in a
// horizontal group of its own.
UIElement* LabelledRow(const char* label, float divider, UIElement* control)
{
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0.0f, 0.0f);
    row->AddElement(new UILabelGroup(label, divider, control, 0, nullptr, kMiscLabelColor));
    return row;
}

// A small square button showing `icon`, in the selected colour while
// pressed, centred across its row.
UIButton* MakeSmallIconButton(std::uint32_t icon, std::uint32_t color, const char* help)
{
    auto* button = new UIButton("M", 0u);
    button->SetBehaviour(kIconButtonBehaviour);
    button->SetLayout(kIconButtonLayout);
    // Icons of size 0 are as tall as a standard button; the cache owns them.
    PBufferWindow* normal = GetCachedSVGImage(icon, color, 0, 0);
    PBufferWindow* selected = GetCachedSVGImage(icon, kSelectedIconColor, 0, 0);
    button->SetImage(normal, selected, nullptr);
    if (normal != nullptr && normal->BufferWidth() > 0) {
        button->AddLayoutRuleForceWidth(static_cast<float>(normal->BufferWidth()));
        button->AddLayoutRuleForceHeight(static_cast<float>(normal->BufferHeight()));
    }
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0, weight = 0, ortho = 0;
    button->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight, &weight, &ortho);
    button->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight, weight, 0.5f);
    if (help != nullptr && help[0] != '\0')
        button->SetHelpText(help);
    return button;
}

// The transfer-curve button of the attack-level row shows the curve of the
// attack level's first assignment, as large as a standard button.
void ShowAttackLevelCurve(MIDIParameter& attackLevel, UIButton* button)
{
    MIDIControllerInfo first;
    if (!attackLevel.CopyMIDIController(attackLevel.MIDIControllerKeyAt(0), first))
        return; // no assignment: the button keeps its icon
    PFontEngine* engine = PFontEngine::Default();
    const int side = engine != nullptr ? int(engine->GetStandardButtonHeight(nullptr, nullptr)) : 0;
    controller_setup::RenderAssignmentThumbnail(button, first, nullptr, kThumbnailBackground,
                                                false, side);
}

void OpenAttackLevelSetup(MIDIParameter& attackLevel, UIButton* button)
{
    const std::uint32_t key = attackLevel.MIDIControllerKeyAt(0);
    if (key == 0) {
        UIViewLock lock(button->ElementWindow());
        button->SetState(0);
        return;
    }
    UIWindowBase* window = button->Window();
    controller_setup::OpenControllerSetup(
        attackLevel, key, button, nullptr, [&attackLevel, button, window] {
            UIViewLock lock(window);
            // The page may have been built again while the layer was open.
            if (window == nullptr || !window->HasElement(button))
                return;
            button->SetState(0);
            ShowAttackLevelCurve(attackLevel, button);
        });
}

} // namespace

UIElement* QorinEditor::CreateMiscSettingsPanel()
{
    auto* page = new UIBackground(kWindowBackgroundColor, 0);
    page->SetGroupKind(UI_GROUP_HORIZONTAL);
    const float labelWidth = LabelColumnWidth();

    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0.0f, 0.0f);
    auto* list = new UIList(kPageListFlags, nullptr);
    list->SetSizeLimits(kListMinWidth, kListMaxSize, UIElement::Unit(kListMinHeightUnits),
                        kListMaxSize, 0, 0);
    auto* scroller =
        new UIScrollGroup(UIScrollGroup::kBorderLeftTopBottom, "prefscroller", 0, 2, list, nullptr);
    if (UIScrollbar* bar = scroller->Scrollbar(1)) {
        bar->SetStep(kScrollStep, 0, 0);
        bar->SetBehaviour(0);
    }
    column->AddElement(scroller);
    page->AddElement(column);

    PFontEngine* engine = PFontEngine::Default();
    PFont* bold = engine != nullptr ? engine->GetFont("systembold", 0, 0, 0) : nullptr;
    PreferenceCollection* items = PreferenceCollection::Of(this);

    UIUniversalController* onlineChooser = nullptr;
    // The generated rows of one group, in registration order.
    auto addGenerated = [&](UIListItem* header, const char* group) {
        if (items == nullptr)
            return;
        for (int i = 0;; i++) {
            PreferenceCollectionItem* item = items->ItemAt(i, group);
            if (item == nullptr)
                break;
            UIElement* row = item->GenerateUI(labelWidth);
            if (row == nullptr)
                continue;
            if (item == &load_online_presets_prefitem)
                onlineChooser = dynamic_cast<UIUniversalController*>(row);
            if (item == &pref_enable_popup_help_prefitem) {
                // The window that shows the page when the choice is made,
                // never one that showed it before.
                if (auto* chooser = dynamic_cast<UIUniversalController*>(row)) {
                    chooser->fChangeFunction = [this](UIUniversalController* changed, ui_action) {
                        const int mode = changed->GetValue() != 0 ? kHelpModePopUp : kHelpModeOff;
                        WithShowingWindow(this, [mode](UIWindowBase* window) {
                            window->SetHelpMode(mode, 0, nullptr);
                        });
                    };
                }
            }
            list->AddItem(row, -1, header);
        }
    };
    auto hasGenerated = [&](const char* group) {
        return items != nullptr && items->ItemAt(0, group) != nullptr;
    };

    // --- Presets ---
    UIListItem* presets = AddHeader(list, "Presets", bold);

    auto* author = new UITextControl(nullptr, -1.0f, kAuthorFieldFlags);
    author->SetText(user_name);
    author->AddLayoutRule(UI_SET_PREFW, kAuthorFieldWidth);
    author->SetHelpText("This is important when you intend to share your presets with other "
                        "users.\nYou can use your real name or nickname.");
    author->OnEnter([this](UITextControl* field) {
        if (field->WasCancelled())
            return;
        const PString typed = field->String();
        const char* refusal = PresetAuthorNameRefusal(CheckPresetAuthorName(typed));
        if (refusal == nullptr) {
            user_name = typed;
            return;
        }
        field->SetText(user_name);
        WithShowingWindowOf(this, field, [refusal](UIWindowBase* window) {
            window->AddAnimatedErrorMessageV2(refusal);
        });
    });
    list->AddItem(LabelledRow("Preset author name (embedded in presets):", labelWidth, author), -1,
                  presets);

    addGenerated(presets, "Presets");
    const PString onlineHelp(onlineChooser != nullptr && onlineChooser->HelpText() != nullptr
                                 ? onlineChooser->HelpText()
                                 : "");
    ShowOnlinePresetsChoice(onlineChooser, &load_online_presets, onlineHelp,
                            IsPresetRepositoryAddress(preset_repository_url));

    auto* repository = new UITextControl(nullptr, -1.0f, kAuthorFieldFlags);
    repository->SetText(preset_repository_url);
    repository->AddLayoutRule(UI_SET_PREFW, kRepositoryFieldWidth);
    repository->SetHelpText("The address (https:// or http://) of the preset repository your "
                            "group shares presets through.\nLeave it empty to neither load "
                            "online presets nor publish shared ones.");
    repository->OnEnter([this, onlineChooser, onlineHelp](UITextControl* field) {
        if (field->WasCancelled())
            return;
        const PString typed = field->String();
        if (!typed.IsEmpty() && !IsPresetRepositoryAddress(typed)) {
            field->SetText(preset_repository_url);
            WithShowingWindowOf(this, field, [](UIWindowBase* window) {
                window->AddAnimatedErrorMessageV2(
                    "The preset repository must be an address beginning with https:// or "
                    "http://.");
            });
            return;
        }
        {
            std::lock_guard<std::mutex> link(fWindowLinkMutex);
            preset_repository_url = typed;
        }
        // The field reports the end of its edit under the view lock of the
        // window it is in, where the chooser is too.
        ShowOnlinePresetsChoice(onlineChooser, &load_online_presets, onlineHelp,
                                IsPresetRepositoryAddress(typed));
        ApplyPresetRepository();
    });
    list->AddItem(LabelledRow("Preset repository:", labelWidth, repository), -1, presets);

    {
        auto* chooser = new UIUniversalControllerT<int>(kUniSingleChoice, kChoiceOptions);
        chooser->AddState("No", 0);
        chooser->AddState("Yes", 1);
        // The chooser writes the variable itself.
        chooser->SetExternalData(&replace_attack_level_in_adsr);
        chooser->SetHelpText("It is a good idea to use the velocity curve\nfor your keyboard for "
                             "all loaded presets.");
        auto* labelled =
            new UILabelGroup("Replace ADSR attack level in loaded presets:", labelWidth, chooser, 0,
                             nullptr, kMiscLabelColor);
        labelled->AddLayoutRule_NoResize();
        UIButton* curve = MakeSmallIconButton(
            IconCode("plus"), kIconColor,
            "Transfer function.\nSpecify how Note On Velocity affects ADSR Attack Level.");
        ShowAttackLevelCurve(fAttackLevel, curve);
        curve->SetChangeFunction(
            [this](UIButton* pressed) { OpenAttackLevelSetup(fAttackLevel, pressed); });
        auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0.0f, 0.0f);
        row->AddElement(labelled);
        row->AddElement(curve);
        list->AddItem(row, -1, presets);
    }

    // --- Editing ---
    if (hasGenerated("Editing"))
        addGenerated(AddHeader(list, "Editing", bold), "Editing");

    // --- Rendering (expert) ---
    if (allow_showing_expert_settings != 0) {
        UIListItem* rendering = AddHeader(list, "Rendering", bold);
        UIValueSelector<int>* resolution = CreateValueSelector<int>(
            nullptr, kMinRenderingGranularity, kMaxRenderingGranularity, 1, 1, "%d", "",
            "Rendering resolution in samples.\nDo not change this value, only if you know what "
            "you are doing!\nSmaller numbers result increased processor load!");
        resolution->SetValue(rendering_granularity);
        resolution->fChangedFunction = [this](UIValueSelector<int>* changed) {
            const int samples = std::clamp(
                changed->fDataItem != nullptr ? changed->fDataItem->GetInt32() : changed->fValue,
                kMinRenderingGranularity, kMaxRenderingGranularity);
            rendering_granularity = samples;
            // Under the manager's mutex, which the audio thread holds while
            // it renders: the next block renders in the new slices.
            if (SoundManager* manager = GetSoundManager())
                manager->SetRenderSlice(samples);
        };
        list->AddItem(LabelledRow("Resolution:", labelWidth, resolution), -1, rendering);
    }

    // --- Help, Experimental Features ---
    for (const char* group : {"Help", "Experimental Features"}) {
        if (hasGenerated(group))
            addGenerated(AddHeader(list, group, bold), group);
    }

    if (bold != nullptr)
        bold->Release();
    return page;
}
