#include "editor/panels/UIPartialProcessor.h"

#include "editor/panels/UIPanelWorkspaceLink.h"
#include "editor/panels/UIToolButtons.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PColorResolver.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PBufferWindow.h"
#include "presets/ProcessorPresetDB.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBorder.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

#include <atomic>
#include <cstdio>

std::atomic<std::uint32_t> icon_color{0};

namespace
{

constexpr std::uint32_t kDeleteProcessorMessage = 0x44656C50u; // 'DelP'
constexpr std::uint32_t kQuitRequestMessage = 0x5F515251u;     // '_QRQ'

// Colour tokens the workspace registers.
constexpr std::uint32_t kSynthBackgroundToken = 0x020000;
constexpr std::uint32_t kSynthHeaderToken = 0x040000;
constexpr std::uint32_t kEffectHeaderToken = 0x050000;
constexpr std::uint32_t kSynthHeaderStripeToken = 0x090000;
constexpr std::uint32_t kEffectHeaderStripeToken = 0x0A0000;
constexpr std::uint32_t kPlaceHolderTextToken = 0x020D80;
constexpr std::uint32_t kRemoveHoverToken = 0x3A0000;
// Toolkit tokens.
constexpr std::uint32_t kHeaderIconColorToken = 0xB00C00;
constexpr std::uint32_t kSelectedToken = 0xF10000;
constexpr std::uint32_t kTitleTextToken = 0xF30000;
constexpr std::uint32_t kLabelToken = 0xFF0000;

constexpr int kHeaderIconSize = -4;
constexpr int kControlModifier = 2;
constexpr float kNoLimit = UIElement::kNoLimit;

// Pop-up sides as the layers count them: right, below, left.
constexpr UISide kSideRight = UISide(0);
constexpr UISide kSideBelow = UISide(1);
constexpr UISide kSideLeft = UISide(2);

constexpr float kPresetListWidth = 240;
constexpr float kPresetListHeight = 232;
constexpr int kMaxDirectPresetRows = 10;

// One reference to one of the engine's standard fonts, given back when it
// goes; texts made with it keep references of their own.
class PanelFont
{
public:
    explicit PanelFont(PFont* font) : fFont(font) {}
    ~PanelFont()
    {
        if (fFont != nullptr)
            fFont->Release();
    }
    PanelFont(PanelFont const&) = delete;
    PanelFont& operator=(PanelFont const&) = delete;
    PFont* Get() const { return fFont; }

private:
    PFont* fFont;
};

PanelFont SystemFont()
{
    PFontEngine* engine = PFontEngine::Default();
    return PanelFont(engine != nullptr ? engine->GetSystemFont() : nullptr);
}

PanelFont SystemBoldFont()
{
    PFontEngine* engine = PFontEngine::Default();
    return PanelFont(engine != nullptr ? engine->GetSystemBoldFont() : nullptr);
}

PanelFont SystemTitleFont()
{
    PFontEngine* engine = PFontEngine::Default();
    return PanelFont(engine != nullptr ? engine->GetSystemTitleFont() : nullptr);
}

int CurrentModifiers(UIElement* element)
{
    UIWindowBase* window = element->Window();
    return window != nullptr ? window->CurrentModifiers() : 0;
}

bool IsRouter(const PartialProcessor* processor)
{
    return processor->processor_class == kClassAdder ||
           processor->processor_class == kClassSplitter;
}

PString ClassName(const PartialProcessor* processor)
{
    return ProcessorNameByID(static_cast<ProcessorClass>(processor->processor_class));
}

PString TitleOf(PartialProcessor* processor)
{
    if (processor == nullptr)
        return PString();
    if (processor->queue != nullptr) {
        if (Sound* sound = processor->GetSound(); sound != nullptr)
            return sound->GetProcessorNameAndIndex(processor);
    }
    return ClassName(processor);
}

UIElement* MakeFiller()
{
    return new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, kNoLimit, 1, 1, 1, 0);
}

// The header bar: dark for sources, with a stripe in the colour of the
// module's kind along its bottom.
UIBackground* MakeHeader(const PartialProcessor* processor)
{
    const bool source = processor->kind == PartialProcessor::kKindSource;
    auto* header = new UIBackground(source ? kSynthHeaderToken : kEffectHeaderToken, 0);
    header->SetBottomLineColor(source ? kSynthHeaderStripeToken : kEffectHeaderStripeToken);
    header->SetGroupKind(UI_GROUP_HORIZONTAL);
    header->SetMinimumViewDistance(2);
    return header;
}

UIString* MakeTitle(PartialProcessor* processor)
{
    return new UIString(TitleOf(processor).String(), SystemBoldFont().Get(), kTitleTextToken, true);
}

// A header icon button: the SVG icons only, square at the header's size.
UIButton* MakeHeaderButton(std::uint32_t icon, std::uint32_t colour, std::uint32_t selectedIcon,
                           std::uint32_t selectedColour, bool push, const char* help)
{
    auto* button = new UIButton("X", 0u);
    button->SetBehaviour(push ? UIButton::kReportAtRelease : UIButton::kToggle);
    button->SetLayout(148);
    PBufferWindow* normal = GetCachedSVGImage(icon, colour, kHeaderIconSize, 0);
    PBufferWindow* selected = GetCachedSVGImage(selectedIcon, selectedColour, kHeaderIconSize, 0);
    button->SetImage(normal, selected, nullptr);
    if (normal != nullptr && normal->BufferWidth() > 0) {
        button->AddLayoutRuleForceWidth(float(normal->BufferWidth()));
        button->AddLayoutRuleForceHeight(float(normal->BufferHeight()));
    }
    // A weight below -3 keeps the weight; only the cross alignment changes.
    button->SetSizeLimits(-1, -1, -1, -1, -4, 0.5f);
    if (help != nullptr)
        button->SetHelpText(help);
    return button;
}

// A small layer holding one link (and for ordinary panels a container
// around it), opened beside the element that asked for it.
void OpenLinkLayer(UIElement* anchor, UIElement* content)
{
    UIWindowBase* window = anchor->Window();
    if (window == nullptr) {
        delete content;
        return;
    }
    window->OpenStandardModalLayer(anchor->Frame(), kSideRight, content, nullptr,
                                   UIWindowBase::MODAL_NO_BUTTONS, 0, std::function<void()>(), true,
                                   false, false, false, -1, -1, nullptr, nullptr);
}

UIURLString* MakeLink(const PString& text)
{
    auto* link = new UIURLString(text.String(), nullptr, kTitleTextToken, kRemoveHoverToken, true);
    return link;
}

void PostToEditor(Context* editor, PMessage* message)
{
    (void)editor->SendMessage(message, true, 0);
}

std::atomic<UIPartialProcessor::EditorMessageSender> sEditorMessageSender{&PostToEditor};

void CloseTopLayerOf(UIWindowBase* window)
{
    if (window != nullptr)
        window->RemoveTopLayer(true);
}

// A handler of one of the panel's layers (the delete and reset links, the
// presets menu): the layer may outlast the panel, which is deleted under
// the view lock. So the lock of the control's window first, then the
// panel's life; `work` runs only while the panel exists, with the lock
// held (the handlers report on the input thread without it).
template <typename Work>
void IfPanelAlive(UIElement* control, const std::weak_ptr<char>& life, Work&& work)
{
    UIViewLock lock(control->ElementWindow());
    if (!life.expired())
        work();
}

} // namespace

// --- UIPartialProcessor ---------------------------------------------------------------------

UIPartialProcessor::UIPartialProcessor(PartialProcessor* processor, UIWorkspace* workspace)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, kNoLimit, 1, kNoLimit, 0, 0),
      fProcessor(processor), fWorkspace(workspace)
{
    if (icon_color.load() == 0) {
        // The first to resolve it wins; the others take its value.
        std::uint32_t unset = 0;
        (void)icon_color.compare_exchange_strong(unset, p_resolve_color(kHeaderIconColorToken));
    }
    if (fProcessor == nullptr)
        return;
    if (IsRouter(fProcessor))
        BuildRouterPanel();
    else
        BuildOrdinaryPanel();
}

UIPartialProcessor::~UIPartialProcessor()
{
    fLiveButton = nullptr;
    // The placeholder may outlive its panel in the canvas for a moment; it
    // must not reach back into a panel that is gone.
    if (fPlaceHolder != nullptr)
        fPlaceHolder->fPanel = nullptr;
    // Still the root of its detached window: that window would draw a
    // deleted tree. Take the panel out (keeping the window's frame) first.
    (void)CloseDetachedWindow();
}

void UIPartialProcessor::BuildRouterPanel()
{
    const bool splitter = fProcessor->processor_class == kClassSplitter;
    SetGroupKind(UI_GROUP_VERTICAL);
    fImage = GetCachedImage(splitter ? IconCode("Splt") : IconCode("Addr"));

    auto* button = new UIButton("M", [this](UIButton* pressed) { DeleteAction(pressed); });
    button->SetBehaviour(UIButton::kToggle);
    button->SetLayout(148);
    button->SetImage(fImage, fImage, nullptr);
    AddElement(button);

    // An image that could not be made leaves a small square to click.
    const float width =
        fImage != nullptr && fImage->BufferWidth() > 0 ? float(fImage->BufferWidth()) : 24.0f;
    const float height =
        fImage != nullptr && fImage->BufferHeight() > 0 ? float(fImage->BufferHeight()) : 24.0f;
    fReferenceWidth = width;
    fReferenceHeight = height;
    AddLayoutRule(0x0D00, width);
    AddLayoutRule(0x3200, height);
    SetHelpText(splitter ? "Splitter: splits data path" : "Adder: adds all incoming partials");
}

void UIPartialProcessor::BuildOrdinaryPanel()
{
    SetGroupKind(UI_GROUP_VERTICAL);
    SetMinimumViewDistance(0);

    fHeader = MakeHeader(fProcessor);
    fBody = new UIBackground(0, 1);
    fBody->SetGroupKind(UI_GROUP_VERTICAL);

    const std::int32_t flags = fProcessor->flags;
    auto* remove = MakeHeaderButton(IconCode("clsC"), 0xFFFF4040u, IconCode("clsC"), 0xFFFF8080u,
                                    true, "Delete module.\nCtrl-click to delete immediately");
    remove->SetChangeFunction([this](UIButton* button) { DeleteAction(button); });
    fHeader->AddElement(remove);

    if ((flags & PartialProcessor::kFlagMutable) != 0) {
        const bool muted = fProcessor->muted != 0;
        auto* mute =
            MakeHeaderButton(IconCode("powr"), icon_color.load(), IconCode("powr"), 0xFFFF8080u,
                             false, muted ? "Click to unmute module" : "Click to mute module");
        mute->SetState(muted ? 1 : 0);
        mute->SetChangeFunction([this](UIButton* button) {
            if (fProcessor != nullptr)
                fProcessor->muted = button->State() > 0 ? 1 : 0;
        });
        fHeader->AddElement(mute);
    }
    if ((flags & PartialProcessor::kFlagDetachable) != 0) {
        fDetachButton =
            MakeHeaderButton(IconCode("expa"), icon_color.load(), IconCode("coll"),
                             icon_color.load(), false, "Open module in a detached window");
        fDetachButton->SetChangeFunction([this](UIButton*) { DetachAction(); });
        fHeader->AddElement(fDetachButton);
    }

    fTitle = MakeTitle(fProcessor);
    fHeader->AddElement(fTitle);
    fHeader->AddElement(MakeFiller());

    UIButton* info = CreateToolButton(IconCode("info"), IconCode("info"), true,
                                      "Information about this module", kHeaderIconSize, 0, 0);
    info->SetChangeFunction([this](UIButton* button) { InformationAction(button); });
    fHeader->AddElement(info);

    if ((flags & PartialProcessor::kFlagLiveView) != 0) {
        fLiveButton = MakeHeaderButton(
            IconCode("live"), icon_color.load(), IconCode("live"), kSelectedToken, false,
            "Live envelope view during playback.\nIn LIVE mode envelopes for all active notes "
            "are\ndisplayed using different colors for each note.\nEnvelope editing is not "
            "possible during this time.");
        // The press reports on the input thread without the view lock; the
        // live view changes the panel's editors.
        fLiveButton->SetChangeFunction([this](UIButton* button) {
            UIViewLock lock(button->ElementWindow());
            EnableLiveMode(button->State() > 0);
        });
        fHeader->AddElement(fLiveButton);
    }
    if ((flags & PartialProcessor::kFlagResettable) != 0) {
        auto* reset =
            MakeHeaderButton(IconCode("dele"), icon_color.load(), IconCode("dele"), kSelectedToken,
                             true, "Reset settings\nCtrl-click to reset immediately");
        reset->SetChangeFunction([this](UIButton* button) { ResetAction(button); });
        fHeader->AddElement(reset);
    }
    if ((flags & PartialProcessor::kFlagHasPresets) != 0) {
        auto* presets = MakeHeaderButton(IconCode("hear"), icon_color.load(), IconCode("hear"),
                                         kSelectedToken, true, "Load or save module presets");
        presets->SetChangeFunction([this](UIButton* button) { PresetsAction(button); });
        fHeader->AddElement(presets);
    }

    AddElement(fHeader);
    AddElement(fBody);

    fReferenceWidth = panel_workspace::ModuleWidth(fWorkspace);
    fReferenceHeight = float(int(fReferenceWidth * 0.5f));
}

void UIPartialProcessor::ProcessorInternalsChanged() {}

void UIPartialProcessor::EnableLiveMode(bool enable)
{
    if (fLiveButton != nullptr)
        fLiveButton->SetState(enable ? 1 : 0);
}

void UIPartialProcessor::UpdateNameInTitle()
{
    if (fTitle != nullptr)
        fTitle->SetText(TitleOf(fProcessor).String(), true);
}

PString UIPartialProcessor::GetProcessorNameAndIndex() const
{
    return TitleOf(fProcessor);
}

// --- header actions ----------------------------------------------------------------------------

void UIPartialProcessor::RequestDeletion()
{
    Context* editor = panel_workspace::EditorContext(*this);
    if (editor == nullptr)
        return;
    PMessage message(kDeleteProcessorMessage);
    message.AddPointer("uiprocessor", this);
    sEditorMessageSender.load()(editor, &message);
}

void UIPartialProcessor::SetEditorMessageSender(EditorMessageSender sender)
{
    sEditorMessageSender.store(sender != nullptr ? sender : &PostToEditor);
}

void UIPartialProcessor::DeleteAction(UIButton* button)
{
    if (fProcessor == nullptr)
        return;
    if ((CurrentModifiers(this) & kControlModifier) != 0) {
        RequestDeletion();
        return;
    }
    UIURLString* link = MakeLink(PString("Remove [b]") + ClassName(fProcessor) + "[/b]");
    const std::weak_ptr<char> life = fLayerLife;
    link->OnPress([this, life](UIURLString* pressed) {
        UIWindowBase* window = pressed->Window();
        IfPanelAlive(pressed, life, [this] { RequestDeletion(); });
        CloseTopLayerOf(window);
    });
    UIElement* content = link;
    if (!IsRouter(fProcessor)) {
        content = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
        content->AddElement(link);
    }
    OpenLinkLayer(button, content);
}

void UIPartialProcessor::ResetModule()
{
    if (fProcessor == nullptr)
        return;
    // Reached from presses on the input thread without the view lock; the
    // refresh changes the panel's elements.
    UIViewLock lock(ElementWindow());
    fProcessor->Reset();
    ProcessorInternalsChanged();
    Invalidate(false);
}

void UIPartialProcessor::ResetAction(UIButton* button)
{
    if ((CurrentModifiers(this) & kControlModifier) != 0) {
        ResetModule();
        return;
    }
    UIURLString* link = MakeLink(PString("Reset [b]") + ClassName(fProcessor) + "[/b]");
    const std::weak_ptr<char> life = fLayerLife;
    link->OnPress([this, life](UIURLString* pressed) {
        UIWindowBase* window = pressed->Window();
        IfPanelAlive(pressed, life, [this] { ResetModule(); });
        CloseTopLayerOf(window);
    });
    auto* content = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    content->AddElement(link);
    OpenLinkLayer(button, content);
}

void UIPartialProcessor::DetachAction()
{
    if (fDetached != 0) {
        if (UIWindowBase* window = Window(); window != nullptr)
            (void)window->PostMessage(kQuitRequestMessage);
        return;
    }
    panel_workspace::EditProcessor(*this);
}

void UIPartialProcessor::InformationAction(UIButton* button)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr || fProcessor == nullptr)
        return;
    const PString name = ClassName(fProcessor);
    const PString text =
        PStringF("[*1.4]['info'] [b]%s[/b][/*]\n%s", name.String(), fProcessor->help_text.String());
    const PRect frame = button->Frame();
    (void)window->OpenStandardHelpLayer(PPoint((frame.left + frame.right) * 0.5f, frame.bottom),
                                        kSideBelow, text, nullptr, 0, nullptr);
}

void UIPartialProcessor::PresetsAction(UIButton* button)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr)
        return;
    UIElement* menu = BuildPresetMenu();
    if (menu == nullptr)
        return;
    window->OpenStandardModalLayer(button->Frame(), fDetached != 0 ? kSideLeft : kSideRight, menu,
                                   nullptr, UIWindowBase::MODAL_NO_BUTTONS, 0,
                                   std::function<void()>(), true, false, false, false, -1, -1,
                                   nullptr, nullptr);
}

// --- module presets ---------------------------------------------------------------------------

int UIPartialProcessor::ApplyPreset(const ProcessorPreset& preset)
{
    if (fProcessor == nullptr)
        return -1;
    Sound* sound = panel_workspace::SoundOf(*this);
    if (sound == nullptr)
        return -1;
    // A copy: reading moves the buffer's cursor, and the stored preset is
    // read again on the next click.
    PBuffer data;
    data += preset.data;
    const int status = sound->UnflattenProcessorPreset(fProcessor, data);
    // Whatever the record left behind, the panels show the module as it is.
    panel_workspace::ProcessorInternalsChanged(*this);
    Invalidate(false);
    return status;
}

int UIPartialProcessor::SavePreset(const PString& name)
{
    if (fProcessor == nullptr || name.IsEmpty())
        return -1;
    ProcessorPresetDB* database = panel_workspace::PresetDatabase(*this);
    Sound* sound = panel_workspace::SoundOf(*this);
    if (database == nullptr || sound == nullptr)
        return -1;
    PBuffer buffer;
    sound->FlattenProcessorPreset(fProcessor, buffer);
    return database->AddProcessorPreset(ClassName(fProcessor), name,
                                        panel_workspace::UserName(*this), buffer);
}

UIElement* UIPartialProcessor::BuildPresetMenu()
{
    if (fProcessor == nullptr)
        return nullptr;
    const PString className = ClassName(fProcessor);
    ProcessorPresetDB* database = panel_workspace::PresetDatabase(*this);
    TList<ProcessorPreset*> presets;
    if (database != nullptr)
        database->GetProcessorPresets(className, presets);

    auto* root = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    root->SetMinimumViewDistance(0);
    root->AddElement(new UIString((className + " Presets").String(), SystemTitleFont().Get(),
                                  kLabelToken, false));
    const std::weak_ptr<char> life = fLayerLife;

    const int count = presets.CountItems();
    UIList* list = nullptr;
    if (count == 0) {
        auto* none = new UIString("(No presets found)", nullptr, kLabelToken, false);
        none->SetSizeLimits(-1, -1, -1, -1, -4, 1.0f);
        root->AddElement(none);
    } else if (count > kMaxDirectPresetRows) {
        list = new UIList(2);
        list->SetOffsets(0, 12, 2);
        list->AddLayoutRule(UI_SET_PREFW, kPresetListWidth);
        list->AddLayoutRule(UI_SET_PREFH, kPresetListHeight);
    }

    for (int i = 0; i < count; i++) {
        ProcessorPreset* preset = presets.ItemAt(i);
        if (preset == nullptr)
            continue;
        auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        UIButton* remove =
            CreateToolButton(IconCode("clea"), IconCode("clea"), true, "Remove preset", -1, 0, 0);
        // The database keeps its records while it lives, also those taken
        // out of its list, so the row may hold on to the preset.
        remove->SetChangeFunction([this, life, preset, row, list, root](UIButton* button) {
            IfPanelAlive(button, life, [&] { RemovePresetRow(preset, row, list, root); });
        });
        row->AddElement(remove);
        auto* name = new UIURLString(preset->preset_name.String(), nullptr, kTitleTextToken,
                                     UIURLString::kDefaultHoverColor, true);
        name->SetSizeLimits(-1, -1, -1, -1, -4, 0);
        name->OnPress([this, life, preset](UIURLString* link) {
            IfPanelAlive(link, life, [&] {
                if (ApplyPreset(*preset) != 0) {
                    if (UIWindowBase* window = link->Window(); window != nullptr)
                        window->AddAnimatedErrorMessageV2("The module preset could not be read.");
                }
            });
        });
        row->AddElement(name);
        if (list != nullptr)
            list->AddItem(row);
        else
            root->AddElement(row);
    }
    if (list != nullptr)
        root->AddElement(new UIScrollGroup(16, "scroller", 0, 2, list, nullptr));

    root->AddElement(new UIBorder(kBorderSeparatorHorizontal, 1, kNoLimit));

    auto* saveRow = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    auto* saveAs = new UIString("Save as ", SystemFont().Get(), kLabelToken, true);
    saveAs->SetFlags(saveAs->Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS |
                     UI_REQUIRES_MOUSE_DOWN_EVENTS);
    saveAs->SetHelpText("Save current state as a preset");
    auto* field = new UITextControl(nullptr, -1, 0xE3);
    field->SetText("New Preset");
    PFontEngine* engine = PFontEngine::Default();
    std::int32_t fieldWidth = 0;
    if (engine != nullptr)
        fieldWidth = engine->GetTextSize("Preset NameXXX", nullptr, nullptr, SystemFont().Get());
    field->AddLayoutRule(UI_SET_MINW, float(fieldWidth));
    field->AddLayoutRule_NoResizeVertically();
    saveAs->fSingleClickFunction = [this, life, field](UIString* label, bool secondary) {
        if (secondary)
            return;
        UIWindowBase* window = label->Window();
        bool saved = false;
        IfPanelAlive(label, life, [&] {
            // A preset that was not stored keeps the layer open, with the
            // name typed, so that nothing looks saved that is not.
            saved = SavePreset(field->String()) == 0;
            if (!saved && window != nullptr)
                window->AddAnimatedErrorMessageV2("The module preset could not be saved.");
        });
        if (saved)
            CloseTopLayerOf(window);
    };
    saveRow->AddElement(saveAs);
    saveRow->AddElement(field);
    root->AddElement(saveRow);
    return root;
}

void UIPartialProcessor::RemovePresetRow(ProcessorPreset* preset, UIElement* row, UIList* list,
                                         UIElement* root)
{
    if (ProcessorPresetDB* database = panel_workspace::PresetDatabase(*this);
        database != nullptr && fProcessor != nullptr) {
        database->DeleteProcessorPreset(ClassName(fProcessor), preset->preset_name);
    }
    UIWindowBase* window = row->Window();
    if (window == nullptr || !window->LockViewHierarchy())
        return;
    if (list != nullptr) {
        list->InvalidateLayout();
        list->RemoveItem(row);
    } else {
        root->InvalidateLayout();
        if (UIElement* parent = row->Parent(); parent != nullptr)
            parent->RemoveElement(row, true);
    }
    window->UnlockViewHierarchy();
}

// --- detached window
// ------------------------------------------------------------------------------

bool UIPartialProcessor::CloseDetachedWindow()
{
    UIWindowBase* window = Window();
    // Detached means: the root of a window of its own. A window that is
    // already quitting is deleting its tree, this panel with it.
    if (window == nullptr || window->RootElement() != this || window->IsQuitting())
        return false;
    if (fProcessor != nullptr) {
        const PRect frame = window->Frame();
        if (frame.IsValid() && frame.Width() > 0 && frame.Height() > 0)
            fProcessor->window_frame = frame;
    }
    window->RemoveAllLayers();
    // The window keeps drawing something of its own until it goes; the
    // panel is handed back, detached from every window.
    auto* closing = new UIString("Closing window...", nullptr, kLabelToken, true);
    window->SetRootElement(closing, false, false, false);
    if (window->RootElement() != closing) {
        // The window would not let go (its lock belongs to another thread):
        // it keeps the panel, and its own quit takes the panel with it.
        delete closing;
        return false;
    }
    PMessage quit(kQuitRequestMessage);
    quit.AddBool("quit", true);
    (void)window->PostMessage(&quit);
    return true;
}

// --- UIProcessorPlaceHolder ---------------------------------------------------------------------

UIProcessorPlaceHolder::UIProcessorPlaceHolder(PRect /*frame*/, UIPartialProcessor* panel)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_REQUIRES_MOUSE_DOWN_EVENTS, 1, kNoLimit, 1, kNoLimit,
                0, 0),
      fPanel(panel)
{
    SetGroupKind(UI_GROUP_VERTICAL);
    SetMinimumViewDistance(0);
    PartialProcessor* processor = panel != nullptr ? panel->Processor() : nullptr;
    if (processor == nullptr)
        return;

    UIBackground* header = MakeHeader(processor);
    // Without the buttons before it, the title would touch the edge.
    header->SetInsideMargins(4, 0, 4, 0);
    header->AddElement(MakeTitle(processor));
    header->AddElement(MakeFiller());
    AddElement(header);

    auto* body = new UIBackground(kSynthBackgroundToken, 0);
    body->SetGroupKind(UI_GROUP_VERTICAL);
    body->SetInsideMargins(4, 4, 4, 4);
    body->AddElement(new UIString("Opened in its own window.\nClick to bring window to front.",
                                  nullptr, kPlaceHolderTextToken, false));
    body->AddElement(
        new UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 1, 1, kNoLimit, 0, 0));
    AddElement(body);
}

UIProcessorPlaceHolder::~UIProcessorPlaceHolder()
{
    if (fPanel == nullptr)
        return;
    if (fPanel->fPlaceHolder == this)
        fPanel->fPlaceHolder = nullptr;
    // Closing the window here, on this thread, rather than only posting a
    // quit: the window would otherwise delete the panel (its root) on its own
    // thread while the canvas that owns the panel goes on, and never store
    // its frame with the module.
    (void)fPanel->CloseDetachedWindow();
}

void UIProcessorPlaceHolder::MouseDown(PPoint, int, int, int)
{
    if (fPanel == nullptr)
        return;
    if (UIWindowBase* window = fPanel->Window(); window != nullptr)
        window->Activate();
}
