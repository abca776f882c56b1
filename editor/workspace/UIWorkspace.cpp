#include "editor/workspace/UIWorkspace.h"

#include "editor/panels/UIPartialProcessor.h"
#include "editor/panels/sources/UIWaveTableImporter.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspacePrivate.h"
#include "engine/audiofile/FileBuffer.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/sound/Sound.h"
#include "framework/ApplicationKit/Context.h"
#include "framework/KernelKit/PLock.h"
#include "framework/RenderingKit/PFont.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/colour/UIColor.h"
#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIEditorColorDefaults.h"
#include "ui/icons/Bitmaps.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr std::uint32_t kWorkspaceBackground = 0x010000;
constexpr std::uint32_t kIconCodes[3] = {0x7A6F6F6D /* 'zoom' */, 0x7A6F6D6F /* 'zomo' */,
                                         0x696E666F /* 'info' */};
constexpr std::uint32_t kIconHighlight = 0xF10000;
constexpr std::uint32_t kIconNormal = 0xFF808080;

// The editor's messages the empty-canvas links send.
constexpr std::uint32_t kShowPresetsMessage = 0x52657331;    // 'Res1'
constexpr std::uint32_t kStartingSoundMessage = 0x52657332;  // 'Res2'
constexpr std::uint32_t kGeneratePresetMessage = 0x476E5072; // 'GnPr'

} // namespace

// The colours (and the modal pop-ups' two sizes) the canvas, the panels
// and the editors draw with, registered in token order: the workspace's
// own entries and the spectral editors' interleave.
void UIWorkspacePrivate::RegisterColors()
{
    UIColorManager* colors = UIColorManager::Default();
    if (colors == nullptr)
        return;
    std::vector<UIColorDefault> all;
    for (auto list : {ui_workspace_color_defaults(), ui_spectral_editor_color_defaults()})
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end(),
              [](UIColorDefault const& a, UIColorDefault const& b) { return a.token < b.token; });
    for (UIColorDefault const& entry : all)
        colors->RegisterRGBColor(entry.token, entry.value, entry.name);
}

int UIWorkspacePrivate::CountRegisteredColors()
{
    return static_cast<int>(ui_workspace_color_defaults().size() +
                            ui_spectral_editor_color_defaults().size());
}

// --- Construction ---------------------------------------------------------------------------

UIWorkspace::UIWorkspace(Sound* sound, QorinEditor* editor)
    : UIBackground(kWorkspaceBackground, 0), fEditor(editor)
{
    UIWorkspacePrivate::RegisterColors();

    UIWindowBase* window = editor != nullptr ? editor->Window() : nullptr;
    if (window != nullptr && window->ScaleFactor() > 0.0f)
        fScale = window->ScaleFactor();
    fModuleWidth = kDefaultModuleWidth * fScale;
    fModuleWidthTarget = fModuleWidth;
    fHorizontalGap = kHorizontalGap * fScale;
    fVerticalGap = kVerticalGap * fScale;

    SetFlags(Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
             UI_RESTRICT_CHILDREN_CLIPPING_RECT);
    // A container to its parent's layout, which then tells it its frame
    // (CalculateLayoutTopToBottom); it places its children itself.
    fGroupKind = UI_GROUP_VERTICAL;
    // A dropped audio file becomes a new partial source through the
    // wavetable importer.
    fAudioDrop = OpenWorkspaceWaveTableImporter;

    if (PFontEngine* fonts = PFontEngine::Default()) {
        if (fonts->GetStandardStringHeight(nullptr) < 22.0f)
            fMenuFont = fonts->GetFontForHeight(22, "system", kFontCondensed);
        else
            fMenuFont = fonts->GetFont("system", kFontCondensed, 0, 0);
    }
    const int iconSize = static_cast<int>(2.0f * PFontEngine::Unit(1.0f));
    for (int i = 0; i < 3; i++) {
        fIcons[i][0] = GetCachedSVGImage(kIconCodes[i], kIconNormal, iconSize, 0);
        fIcons[i][1] = GetCachedSVGImage(kIconCodes[i], kIconHighlight, iconSize, 0);
    }
    if (fIcons[0][0] != nullptr) {
        fIconWidth = fIcons[0][0]->BufferWidth();
        fIconHeight = fIcons[0][0]->BufferHeight();
    }

    for (std::uint32_t& kind : fAcceptedDropKinds)
        if (kind == 0) {
            kind = UIWorkspacePrivate::kDropKind;
            break;
        }

    SetSound(sound);
}

UIWorkspace::~UIWorkspace()
{
    StopAnimations();
    // A panel still in a window of its own comes home first, so that the
    // element base deletes it with the other children and its window is
    // left empty.
    CloseAllDetachedWindows();
    if (fMenuFont != nullptr)
        fMenuFont->Release();
}

void UIWorkspace::StopAnimations()
{
    if (UIWindowBase* window = Window()) {
        if (fAnimation != nullptr)
            window->RemoveAnimation(fAnimation);
        if (fHintsAnimation != nullptr)
            window->RemoveAnimation(fHintsAnimation);
    }
    fAnimation = nullptr;
    fHintsAnimation = nullptr;
    fAnimating.store(false, std::memory_order_release);
}

void UIWorkspace::DetachedFromWindow()
{
    StopAnimations();
    UIBackground::DetachedFromWindow();
}

int UIWorkspace::AutoCenter() const
{
    return fEditor != nullptr ? fEditor->auto_center : 31;
}

// --- The sound and its panels ------------------------------------------------------------

void UIWorkspace::SetSound(Sound* sound)
{
    // The old panels go first: a rebuild would only take them off the
    // canvas, and nothing would delete them.
    if (fPanels.CountItems() > 0 || CountChildren() > 0)
        Clear();
    fSound = sound;
    fScrollOffset = PPoint(0, 0);
    fPanels.MakeEmpty();
    if (sound != nullptr) {
        // Collected under the sound's mutex, built outside it: panels read
        // their module's name, which takes the mutex again.
        std::vector<PartialProcessor*> processors;
        sound->ForEachProcessor([&processors](PartialProcessor* p) { processors.push_back(p); });
        for (PartialProcessor* p : processors)
            if (UIPartialProcessor* panel = CreateUIProcessor(p))
                fPanels.AddItem(panel);
    }
    RegenerateUI();
}

void UIWorkspace::Clear()
{
    // Detached panels come home before anything is deleted: their windows
    // store their frames in the modules and let go of the panels now, not
    // later from their own threads while the sound is being replaced.
    CloseAllDetachedWindows();

    // The pop-ups opened from the panels are the caller's to close first,
    // without the view lock (RemoveLayersOpenedFrom): the editor does so
    // before the sound changes. The window's other layers stay.
    UIWindowBase* window = Window();
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    AutoDisableUpdates updates(window);
    fPanels.MakeEmpty();
    // Until the next SetSound: the canvas shows no sound, and the menus
    // insert into none.
    fSound = nullptr;
    fLayout.Clear();
    fHoveredSegment = -1;
    fHoveredJunction = -1;
    fAnchorPanel = nullptr;
    fEmptyMessage = nullptr;
    RemoveAllChildElements(false, true);
}

int UIWorkspace::IndexOfPanel(UIPartialProcessor* panel) const
{
    return panel != nullptr ? fPanels.IndexOf(panel) : -1;
}

UIElement* UIWorkspace::CanvasElement(UIPartialProcessor* panel) const
{
    if (panel == nullptr)
        return nullptr;
    if (panel->fDetached != 0 && panel->fPlaceHolder != nullptr)
        return panel->fPlaceHolder;
    return panel;
}

PRect UIWorkspace::CanvasRect(UIPartialProcessor* panel) const
{
    UIElement* element = CanvasElement(panel);
    return element != nullptr ? element->Frame() : PRect();
}

void UIWorkspace::CollectNeighbours()
{
    std::vector<PartialProcessor*> processors;
    for (int i = 0; i < fPanels.CountItems(); i++)
        processors.push_back(fPanels.ItemAt(i)->fProcessor);
    fLayout.BuildGraph(fSound, processors);
    auto panelOf = [this](int node) { return node >= 0 ? fPanels.ItemAt(node) : nullptr; };
    for (int i = 0; i < fPanels.CountItems(); i++) {
        UIPartialProcessor* panel = fPanels.ItemAt(i);
        LayoutNode const& node = fLayout.nodes[static_cast<std::size_t>(i)];
        panel->fInputPanel = panelOf(node.input);
        panel->fOutputPanel = panelOf(node.output);
        panel->fInputPanels.MakeEmpty();
        panel->fOutputPanels.MakeEmpty();
        for (int n : node.inputs)
            panel->fInputPanels.AddItem(panelOf(n));
        for (int n : node.outputs)
            panel->fOutputPanels.AddItem(panelOf(n));
        panel->fInputWarning = node.inputWarning;
        panel->fOutputWarning = node.outputWarning;
    }
}

WorkspaceLayout::LeafMetrics UIWorkspace::MetricsOf(int node) const
{
    WorkspaceLayout::LeafMetrics m;
    UIPartialProcessor* panel = fPanels.ItemAt(node);
    if (panel == nullptr)
        return m;
    // A panel in a window of its own is measured under that window's lock.
    UIWindowBase* window = panel->Window();
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    if (panel->GroupKind() != UI_GROUP_NONE)
        panel->CalculateLayoutBottomToTop();
    else
        panel->CalculatePreferredSize();
    float minW = 0, maxW = 0, minH = 0, maxH = 0;
    panel->GetSizeLimits(&minW, &maxW, &minH, &maxH, nullptr, nullptr);
    m.maxWidth = maxW;
    m.maxHeight = maxH;
    m.referenceWidth = panel->fReferenceWidth > 0 ? panel->fReferenceWidth : 1.0f;
    m.referenceHeight = panel->fReferenceWidth > 0 ? panel->fReferenceHeight : 0.5f;
    return m;
}

void UIWorkspace::PlaceLeaf(int node, PRect rect)
{
    UIElement* element = CanvasElement(fPanels.ItemAt(node));
    if (element == nullptr)
        return;
    UIWindowBase* window = element->Window();
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    element->SetFrame(rect);
    element->CalculateLayoutTopToBottom(rect.Width(), rect.Height());
}

void UIWorkspace::LayOutTree(PPoint origin)
{
    LayoutContainer* root = fLayout.Root();
    if (root == nullptr)
        return;
    root->parent = nullptr;
    fLayout.SizePass(root, fModuleWidth, fHorizontalGap, fVerticalGap,
                     [this](int node) { return MetricsOf(node); });
    fLayout.PositionPass(root, origin, fHorizontalGap, fVerticalGap,
                         [this](int node, PRect rect) { PlaceLeaf(node, rect); });
}

void UIWorkspace::GenerateConnectionsAndJunctions()
{
    fLayout.GenerateConnectionsAndJunctions(
        [this](int node) { return CanvasRect(fPanels.ItemAt(node)); });
    fHoveredSegment = -1;
    fHoveredJunction = -1;
}

void UIWorkspace::PlaceRoot()
{
    PRect frame = Frame();
    LayoutContainer* root = fLayout.Root();
    if (root == nullptr)
        return;
    root->parent = nullptr;
    fLayout.SizePass(root, fModuleWidth, fHorizontalGap, fVerticalGap,
                     [this](int node) { return MetricsOf(node); });
    PPoint origin(frame.left + fScrollOffset.x + 16, frame.top + fScrollOffset.y + 16);
    bool centred = (AutoCenter() & kCenterOnRegenerate) != 0;
    float cx = std::floor((frame.Width() - root->width) * 0.5f);
    // Centred, the root goes to the top centre whatever the scroll offset
    // was, and the offset becomes what places it there: adding the old
    // offset (the centre of the previous rebuild) would push every rebuild
    // after the first further right than the offset says.
    if (centred)
        origin = PPoint(frame.left + cx, frame.top + 16);
    fLayout.PositionPass(root, origin, fHorizontalGap, fVerticalGap,
                         [this](int node, PRect rect) { PlaceLeaf(node, rect); });
    if (centred) {
        fScrollOffset = PPoint(cx, 0);
        fScrollOffsetTarget = fScrollOffset;
    }
}

void UIWorkspace::RegenerateUI()
{
    UIWindowBase* window = Window();
    // Every step under the view lock: the layout's containers are freed and
    // built anew here, and the view animation walks them under the lock.
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    CollectNeighbours();
    fLayout.BuildTree();
    PlaceRoot();
    fLaidOutFrame = Frame();
    {
        AutoDisableUpdates updates(window);
        GenerateConnectionsAndJunctions();
        // The panels are taken out to be put back; the empty canvas's
        // message is ours alone and goes for good.
        if (fEmptyMessage != nullptr)
            (void)RemoveElement(fEmptyMessage, false);
        RemoveAllChildElements(false, false);
        fEmptyMessage = nullptr;
        for (int i = 0; i < fPanels.CountItems(); i++) {
            UIElement* element = CanvasElement(fPanels.ItemAt(i));
            PRect f = element->Frame();
            element->CalculateLayoutBottomToTop();
            element->CalculateLayoutTopToBottom(f.Width(), f.Height());
            AddElement(element, -1, false);
        }
        if (fPanels.CountItems() == 0)
            AddEmptyCanvasMessage();
        Invalidate();
    }
    UpdateAllComponentTitles();
}

void UIWorkspace::LayoutExistingProcessors()
{
    if (fLayout.Root() == nullptr)
        return;
    UIWindowBase* window = Window();
    PRect frame = Frame();
    {
        AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
        LayOutTree(PPoint(frame.left + fScrollOffset.x + 2, frame.top + fScrollOffset.y + 16));
    }
    AutoLock lock(window != nullptr ? window->ViewHierarchyLocker() : nullptr);
    AutoDisableUpdates updates(window);
    GenerateConnectionsAndJunctions();
    for (int i = 0; i < fPanels.CountItems(); i++) {
        UIElement* element = CanvasElement(fPanels.ItemAt(i));
        PRect f = element->Frame();
        element->CalculateLayoutBottomToTop();
        element->CalculateLayoutTopToBottom(f.Width(), f.Height());
    }
}

void UIWorkspace::CalculateLayoutBottomToTop()
{
    // Measured as a leaf: the panels take no part in the canvas's size.
    const UIGroupKind kind = fGroupKind;
    fGroupKind = UI_GROUP_NONE;
    UIBackground::CalculateLayoutBottomToTop();
    fGroupKind = kind;
}

bool UIWorkspace::CalculateLayoutTopToBottom(float, float)
{
    // The panels are placed by the graph, not by the element layout: a new
    // frame (the first one, a resized window) places them again.
    PRect frame = Frame();
    if (frame != fLaidOutFrame) {
        // A new size (the first one, a resized window) centres the layout
        // again where rebuilds centre it; a move only carries it along.
        bool resized =
            frame.Width() != fLaidOutFrame.Width() || frame.Height() != fLaidOutFrame.Height();
        bool first = fLaidOutFrame.Width() <= 1.0f || fLaidOutFrame.Height() <= 1.0f;
        fLaidOutFrame = frame;
        if (first || (resized && (AutoCenter() & kCenterOnRegenerate) != 0)) {
            PlaceRoot();
            GenerateConnectionsAndJunctions();
        } else {
            LayoutExistingProcessors();
        }
        if (fEmptyMessage != nullptr)
            PlaceEmptyCanvasMessage();
    }
    return false;
}

void UIWorkspace::CenterAllComponents()
{
    float remembered = fModuleWidth;
    float standard = kDefaultModuleWidth * fScale;
    fModuleWidth = standard;
    LayoutExistingProcessors();
    LayoutContainer* root = fLayout.Root();
    if (root == nullptr) {
        fModuleWidth = standard;
        return;
    }
    float cx = std::floor((Frame().Width() - root->width) * 0.5f);
    fModuleWidth = remembered;
    LayoutExistingProcessors();
    fModuleWidthTarget = standard;
    fScrollOffsetTarget = PPoint(cx, 0);
    fAnimationRequest = true;
    MouseWheel(PPoint(0, 0), 0, 0);
}

UIPartialProcessor* UIWorkspace::CreateUIProcessor(PartialProcessor* processor)
{
    return UIWorkspacePrivate::CreatePanel(processor, this);
}

void UIWorkspace::ProcessorInternalsChanged(PartialProcessor* processor)
{
    for (int i = 0; i < fPanels.CountItems(); i++) {
        UIPartialProcessor* panel = fPanels.ItemAt(i);
        if (processor == nullptr || panel->fProcessor == processor)
            panel->ProcessorInternalsChanged();
    }
}

void UIWorkspace::UpdateAllComponentTitles()
{
    for (int i = 0; i < fPanels.CountItems(); i++)
        fPanels.ItemAt(i)->UpdateNameInTitle();
}

void UIWorkspace::EnableLiveMode(bool enable)
{
    for (int i = 0; i < fPanels.CountItems(); i++)
        fPanels.ItemAt(i)->EnableLiveMode(enable);
}

// --- Empty canvas ------------------------------------------------------------------------------

void UIWorkspace::AddEmptyCanvasMessage()
{
    PFontEngine* fonts = PFontEngine::Default();
    PFont* font =
        fonts != nullptr ? fonts->GetFont("system", 0, UIElement::Unit(1.3f), 0) : nullptr;
    std::uint32_t background = UIColorManager::ResolveWithDefault(kWorkspaceBackground);
    std::uint32_t text = (ConvertToGreyscale(background) & 0xFF) < 0xA0 ? 0xFFFFFFFF : 0xFF000000;
    constexpr std::uint32_t kHover = 0xFF9BC0FF;

    Context* context = fEditor;
    auto link = [&](const char* label, std::uint32_t code) {
        auto* url = new UIURLString(label, nullptr, font, text, kHover, true);
        url->OnPress([context, code](UIURLString*) {
            if (context != nullptr)
                (void)context->SendMessage(code, true, 0);
        });
        return url;
    };
    auto row = [](std::initializer_list<UIElement*> items) {
        auto* group = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
        for (UIElement* item : items)
            group->AddElement(item);
        return group;
    };
    auto* group = new UIElement(UI_GROUP_VERTICAL, "emptycanvas", 0, 0);
    group->AddElement(row({new UIString("Click on", font, text, true),
                           link("[u][b]Presets[/b][/u]", kShowPresetsMessage),
                           new UIString("to select an existing preset.", font, text, true)}));
    group->AddElement(row({new UIString("Or click on", font, text, true),
                           link("['dice']", kGeneratePresetMessage),
                           new UIString("to generate a random preset.", font, text, true)}));
    group->AddElement(row({new UIString("Or click", font, text, true),
                           link("[u][b]here[/b][/u]", kStartingSoundMessage),
                           new UIString("to start with a simple preset.", font, text, true)}));
    group->AddElement(new UIString("Or drop a wavetable file on the workspace.", font, text, true));
    group->AddElement(new UIString("Or right click to add a partial source.", font, text, true));
    if (font != nullptr)
        font->Release();
    fEmptyMessage = group;
    PlaceEmptyCanvasMessage();
    AddElement(group, -1, false);
}

void UIWorkspace::PlaceEmptyCanvasMessage()
{
    // At (10, 44) from the canvas's corner: on the Edit screen the canvas
    // fills the window below the status line, and a place taken from the
    // window's corner would put the first row under that line wherever the
    // canvas starts lower.
    UIElement* group = fEmptyMessage;
    PRect frame = Frame();
    group->CalculateLayoutBottomToTop();
    float w = 0, h = 0;
    group->GetPreferredSize(&w, &h);
    group->SetFrame(
        PRect(frame.left + 10, frame.top + 44, frame.left + 10 + w, frame.top + 44 + h));
    group->CalculateLayoutTopToBottom(w, h);
}
