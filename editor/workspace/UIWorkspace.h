#pragma once

#include "editor/workspace/WorkspaceLayout.h"
#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"
#include "ui/containers/UIBackground.h"
#include "ui/elements/UITargetSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FileBuffer;
class PBuffer;
class shared_mutex;
class PBufferWindow;
class PFont;
class PMessage;
class PartialProcessor;
class QorinEditor;
class Sound;
class UIPartialProcessor;
class UIURLString;
class UIWindowBase;

// UIWorkspace: the canvas of the Edit screen. It shows the module graph of
// one Sound with one panel per module, places the panels from the graph
// alone (WorkspaceLayout), draws the connections and the junction squares
// of free inputs and outputs, three icons in its top right corner (zoom in,
// zoom out, hints), and offers the menus that insert, connect, disconnect
// and remove modules. Nothing about the layout is stored: every change of
// the graph rebuilds it (RegenerateUI).
//
// Ownership: the panels are child elements (owned by the element base) and
// listed, not owned, in fPanels; the layout (containers, segments,
// junctions) is owned through fLayout. The editor creates the workspace for
// its Edit screen and the window's tree deletes it.
//
// Threads: the window's input thread (presses, hover, menus), its looper
// thread (messages: 'DelP' through the editor), its animation thread (the
// view animation), and the editor's preset paths. Element-tree changes are
// made under the window's view-hierarchy lock; graph edits go through the
// Sound's operations, which take the sound's mutex. Lock order: the view
// lock, then the sound's mutex. The workspace holds no lock of its own; the
// view-state fields below are written under the view lock.
class UIWorkspace : public UIBackground, public UITargetSource
{
public:
    // Zoom limits and the default module width, before the scaling factor.
    static constexpr float kDefaultModuleWidth = 320.0f;
    static constexpr float kMinModuleWidth = 200.0f;
    static constexpr float kMaxModuleWidth = 4000.0f;
    static constexpr float kHorizontalGap = 40.0f;
    static constexpr float kVerticalGap = 32.0f;
    // How long RemoveProcessor waits for a detached window to hand its panel
    // back before it goes on without it.
    static constexpr int kDetachedHandBackMilliseconds = 2000;

    // Bits of the editor's "auto_center" preference.
    static constexpr int kCenterAfterInsert = 1;
    static constexpr int kCenterAfterRemove = 2;
    static constexpr int kCenterAfterConnect = 4;
    static constexpr int kCenterAfterDisconnect = 8;
    static constexpr int kCenterOnRegenerate = 16;

    // The editor may be null in tests (auto_center then reads as 31, the
    // module-preset database as absent).
    UIWorkspace(Sound* sound, QorinEditor* editor);
    ~UIWorkspace() override;
    // The zoom and hints animations step this workspace: they end with its
    // place in the window (a workspace taken out of the tree, or a window
    // quitting, deletes it later, when no window would remove them).
    void DetachedFromWindow() override;
    UIWorkspace(UIWorkspace const&) = delete;
    UIWorkspace& operator=(UIWorkspace const&) = delete;

    // --- The sound and its panels ----------------------------------------------
    // Shows `sound` (null: nothing): one panel per module, then RegenerateUI.
    // Callers call Clear first when panels exist.
    void SetSound(Sound* sound);
    // Deletes every panel and the layout; a detached panel's window is torn
    // down before it returns, its frame stored in the module. Layers opened
    // from the panels are the caller's to close first.
    void Clear();
    // Every panel in a window of its own comes home (its window closed);
    // never with the view lock held (the windows' ends wait for the main
    // thread).
    void CloseAllDetachedWindows();
    // Rebuilds neighbours and warnings of every panel, the layout, the
    // connections and the child elements from the graph.
    void RegenerateUI();
    // Lays the existing layout out again at the present module width and
    // scroll offset (zoom and scroll).
    void LayoutExistingProcessors();
    // Animates back to the default module width with the root centred.
    void CenterAllComponents();
    // The panel factory: a new panel for the module's class, or null.
    UIPartialProcessor* CreateUIProcessor(PartialProcessor* processor);
    // Every panel of `processor` (every panel for null) re-reads its module.
    void ProcessorInternalsChanged(PartialProcessor* processor);
    void UpdateAllComponentTitles();

    // --- Editing (UIWorkspaceMenus.cpp) -------------------------------------------
    // Puts `processor` (a new module, whose reference the sound takes) between
    // `after` and `before` and applies `preset` when given. The new panel, or
    // null when the module was already in the sound or was refused (then the
    // caller's reference is released here).
    UIPartialProcessor* InsertProcessor(PartialProcessor* processor, PartialProcessor* after,
                                        PartialProcessor* before, PBuffer* preset);
    // Removes the panel's module from the sound and deletes the panel. A
    // detached panel's window is closed first. Never waits on the window's
    // looper thread for that: called there (the 'DelP' message), the window
    // is torn down synchronously.
    void RemoveProcessor(UIPartialProcessor* panel);
    // `target` receives `source`'s output.
    void ConnectProcessors(PartialProcessor* target, PartialProcessor* source);
    void DisconnectProcessors(PartialProcessor* source, PartialProcessor* target);
    // One insert item: a link "Insert [b]Name[/b]" (or `prefix` in place of
    // "Insert "), plus a module-preset link when the database holds presets
    // for the class. `layers` menu layers close after a choice.
    using InsertAction = std::function<void(PartialProcessor*, PBuffer*)>;
    UIElement* PrepareProcMenuItem(int processorClass, int layers, const char* prefix,
                                   InsertAction action);
    // The menus, built for a junction, a connection or the add-source press.
    UIElement* BuildJunctionMenu(UIPartialProcessor* panel, bool input);
    UIElement* BuildConnectionMenu(UIPartialProcessor* source, UIPartialProcessor* target);
    UIElement* BuildAddSourceMenu();
    UIElement* BuildSourcePartialsMenu(bool exportTo,
                                       std::function<void(UIPartialProcessor*)> action);

    // --- View (UIWorkspaceView.cpp) ----------------------------------------------
    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void MessageDropped(PPoint point, PMessage* message) override;
    void Render(PBufferWindow* buffer) override;
    void CalculateLayoutBottomToTop() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void OpenHints();
    // The icons ("button": "zoom in", "zoom out", "hints"), the free
    // junctions ("junction", "input of Title" / "output of Title") and every
    // piece of a connection ("connection", "Source to Target"), each a
    // rectangle centred where a press reaches it. Under the view lock.
    void ListTargets(std::vector<UITarget>& targets) override;
    PRect MagnifierPlusFrame() const;
    PRect MagnifierMinusFrame() const;
    PRect InfoFrame() const;
    // Where a dropped audio file goes once it has been read: the wavetable
    // importer, which takes the file. Unset: a readable file is dropped
    // without effect; an unreadable one is reported either way.
    using AudioFileDropHandler =
        std::function<void(UIWorkspace*, PPoint, std::unique_ptr<FileBuffer>)>;
    void SetAudioFileDropHandler(AudioFileDropHandler handler);

    // --- Detached module windows (UIWorkspaceDetached.cpp) --------------------------
    // Moves the panel into a window of its own, or back when it is there.
    void EditProcessor(UIPartialProcessor* panel);
    // Closes a panel's detached window at once (its frame stored in the
    // module), putting the panel back on the canvas once a press being
    // handled in that window has ended. Any thread but the detached
    // window's own; a caller holding the canvas's view lock has it set
    // aside for the waits.
    void CloseDetachedWindow(UIPartialProcessor* panel);
    // How a detached window is made; MakeWindow unless set (tests give
    // windows without a display). Process-wide.
    using DetachedWindowFactory = std::function<UIWindowBase*(PRect frame, const char* title)>;
    static void SetDetachedWindowFactory(DetachedWindowFactory factory);
    int CountDetachedWindows() const;
    static bool editor_window_message_handler(void* cookie, PMessage* message);
    static bool editor_window_quitrequested_message_handler(void* cookie, PMessage* message);

    // --- Live mode ---------------------------------------------------------------
    // Every panel, in list order, switches its live display.
    void EnableLiveMode(bool enable);

    // --- Read by panels and tests --------------------------------------------------
    float ModuleWidth() const { return fModuleWidth; }
    float ScalingFactor() const { return fScale; }
    PPoint ScrollOffset() const { return fScrollOffset; }
    Sound* GetSound() const { return fSound; }
    QorinEditor* Editor() const { return fEditor; }
    PFont* MenuFont() const { return fMenuFont; }
    TList<UIPartialProcessor*> const& Panels() const { return fPanels; }
    WorkspaceLayout const& Layout() const { return fLayout; }
    // The panel's rectangle on the canvas: its frame, or its placeholder's
    // while detached.
    PRect CanvasRect(UIPartialProcessor* panel) const;
    UIElement* CanvasElement(UIPartialProcessor* panel) const;
    // The "auto_center" bits (31 without an editor).
    int AutoCenter() const;
    bool IsAnimating() const { return fAnimating.load(std::memory_order_acquire); }
    float ModuleWidthTarget() const { return fModuleWidthTarget; }
    PPoint ScrollOffsetTarget() const { return fScrollOffsetTarget; }
    int HoveredSegment() const { return fHoveredSegment; }
    int HoveredJunction() const { return fHoveredJunction; }

    // Test aid: how a press loop reads the mouse and sleeps. Defaults: the
    // window's GetMouse and p_snooze.
    struct PointerSource {
        std::function<void(PPoint*, unsigned int*)> getMouse;
        std::function<void(int microseconds)> sleep;
    };
    void SetPointerSource(PointerSource source);

private:
    friend class UIWorkspacePrivate;

    // The node index of a panel in fPanels, -1 when absent.
    int IndexOfPanel(UIPartialProcessor* panel) const;
    // Step 1 of RegenerateUI: neighbours and warnings of every panel, and the
    // layout graph that mirrors them.
    void CollectNeighbours();
    void PlaceElements(bool addChildren);
    void GenerateConnectionsAndJunctions();
    WorkspaceLayout::LeafMetrics MetricsOf(int node) const;
    void PlaceLeaf(int node, PRect rect);
    void LayOutTree(PPoint origin);
    // Places the root as a rebuild does (centred with "auto_center" bit 16).
    void PlaceRoot();
    void AddEmptyCanvasMessage();
    void PlaceEmptyCanvasMessage();
    // Removes the zoom and hints animations from the window.
    void StopAnimations();
    // Takes the panel out of its window and back onto the canvas; the
    // caller has claimed it from the registry.
    void PutBack(UIPartialProcessor* panel, UIWindowBase* window);
    // Ends a press being handled in a detached window (InterruptInput) where
    // the caller's locks allow the wait.
    void StopDetachedInput(UIWindowBase* window);
    bool AnimationStep();
    void IconZoom(PPoint point, int step, int modifiers);
    void DragScroll(PPoint point);
    void ModuleZoom(UIPartialProcessor* panel, PPoint point, int modifiers);
    void OpenMenu(UIElement* menu, PRect anchor);
    void CloseMenuLayers(int count);
    void CloseTopMenuLayer();
    UIURLString* MenuLink(const char* text, std::function<void()> action);
    void AddSubmenuLinks(UIElement* menu, InsertAction action);
    void ConnectFromMenu(PartialProcessor* target, PartialProcessor* source);
    // The window's view-hierarchy lock (null without a window).
    shared_mutex* ViewLock() const;
    // Shows why the sound refused an edit, when it says.
    void ReportCapacity();
    void ReadMouse(PPoint* point, unsigned int* buttons);
    // The first panel in list order whose canvas rectangle holds the point.
    UIPartialProcessor* PanelAt(PPoint point) const;
    static void MoveContainers(LayoutContainer* container, PPoint d);
    // A dropped module preset file: applied to the module under the point
    // when it is of the preset's class, else inserted as a new module. 0, or
    // -1 when the file is no module preset of a known class.
    int ApplyDroppedModulePreset(PPoint point, const char* path);
    void Sleep(int microseconds);

    float fModuleWidth = kDefaultModuleWidth;
    PPoint fScrollOffset;
    float fHorizontalGap = kHorizontalGap;
    float fVerticalGap = kVerticalGap;
    float fSavedModuleWidth = 0.0f;
    PRect fSavedRect{0, 0, 0, 0};
    TList<UIPartialProcessor*> fPanels; // not owned: child elements
    PFont* fMenuFont = nullptr;         // one reference
    Sound* fSound = nullptr;
    QorinEditor* fEditor = nullptr;
    WorkspaceLayout fLayout;
    int fHoveredSegment = -1;  // index into fLayout's segments
    int fHoveredJunction = -1; // index into fLayout's junctions
    std::int32_t fIconWidth = 0;
    std::int32_t fIconHeight = 0;
    PBufferWindow* fIcons[3][2] = {}; // zoom, zomo, info; normal, highlighted (cached)
    std::atomic<bool> fIconHighlight[3] = {};
    float fScale = 1.0f;
    UIElement* fEmptyMessage = nullptr;
    PRect fLaidOutFrame{0, 0, -1, -1};

    // View state.
    std::int32_t fWarningLayer = 0;
    float fModuleWidthTarget = kDefaultModuleWidth;
    PPoint fScrollOffsetTarget;
    std::atomic<bool> fAnimating{false};
    void* fAnimation = nullptr;
    void* fHintsAnimation = nullptr;
    float fAnchorFractionX = 0.0f;
    float fAnchorFractionY = 0.0f;
    UIPartialProcessor* fAnchorPanel = nullptr;
    PPoint fAnchorPoint;
    bool fAnimationRequest = false;

    PointerSource fPointer;
    AudioFileDropHandler fAudioDrop;
};
