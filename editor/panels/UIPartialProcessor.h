#pragma once

#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Context;
class PartialProcessor;
class PBufferWindow;
class PMessage;
struct ProcessorPreset;
class UIBackground;
class UIButton;
class UIList;
class UIProcessorPlaceHolder;
class UIString;
class UIWindowBase;
class UIWorkspace;

// The icon colour of every panel header, resolved from its colour token by
// the first panel built and kept for the rest of the process (a later
// theme does not change it). Atomic: the instances of the plug-in in one
// process build their panels on threads of their own.
extern std::atomic<std::uint32_t> icon_color;

// The base of every module panel on the workspace: a header bar with the
// module's title and the tool buttons its capability flags ask for, and an
// empty body that each panel fills with its controls. Adders and splitters
// get a single image button instead.
//
// Owned by the workspace (or, while detached, by the detached window's
// tree); the module and the workspace outlive it. All code runs on the
// threads of the window that shows the panel: button functions on its
// input thread, where the window calls them without the view-hierarchy
// lock; they take it before they change the tree or any element the main
// thread draws. The handlers of the panel's layers may run after the panel
// has gone: they take the lock, then check fLayerLife. A panel never
// deletes itself or its module: deletion is asked for with 'DelP' to the
// editor's context.
class UIPartialProcessor : public UIElement
{
public:
    UIPartialProcessor(PartialProcessor* processor, UIWorkspace* workspace);
    ~UIPartialProcessor() override;

    // Brings every control of the panel in line with the module after its
    // settings were replaced from outside the panel. The base does nothing.
    virtual void ProcessorInternalsChanged();
    // Shows the live-view button in the state; panels with a live view
    // override it.
    virtual void EnableLiveMode(bool enable);

    // Re-reads the title: a module's index among its class can change when
    // the graph does.
    void UpdateNameInTitle();
    PString GetProcessorNameAndIndex() const;
    // The module-preset layer's content; the caller opens it (and owns it
    // until it does).
    UIElement* BuildPresetMenu();

    // Closes the detached window that holds this panel now, on the calling
    // thread, and stores the window's last frame in the module (so that it
    // is saved with the sound). Returns true when there was such a window.
    // For whoever tears the panels down while one is detached: the window
    // then no longer outlives the sound it shows.
    bool CloseDetachedWindow();

    // Test aid: how a deletion request reaches the editor's context. The
    // default posts it there (Context::SendMessage, with a looper); null
    // restores the default.
    using EditorMessageSender = void (*)(Context* editor, PMessage* message);
    static void SetEditorMessageSender(EditorMessageSender sender);

    PartialProcessor* Processor() const { return fProcessor; }
    UIWorkspace* Workspace() const { return fWorkspace; }
    UIBackground* Body() const { return fBody; }
    UIBackground* Header() const { return fHeader; }
    UIButton* DetachButton() const { return fDetachButton; }
    UIButton* LiveButton() const { return fLiveButton; }
    UIString* Title() const { return fTitle; }

    // The module-preset layer's two actions. Applying reads the preset
    // into the module and refreshes its panels; 0, or -1 when the record
    // was refused (the panels then show what the module kept). Saving
    // stores the module's settings under the name; 0, or -1 when there is
    // no database or sound or the file was not written.
    int ApplyPreset(const ProcessorPreset& preset);
    int SavePreset(const PString& name);

    // Set by the workspace as it lays the panels out and joins them.
    UIPartialProcessor* fInputPanel = nullptr;
    TList<UIPartialProcessor*> fInputPanels;
    UIPartialProcessor* fOutputPanel = nullptr;
    TList<UIPartialProcessor*> fOutputPanels;
    PString fInputWarning;
    PString fOutputWarning;
    // The panel keeps its height at fReferenceHeight / fReferenceWidth of
    // its width.
    float fReferenceWidth = 0;
    float fReferenceHeight = 0;

    PartialProcessor* fProcessor = nullptr;
    UIWorkspace* fWorkspace = nullptr;
    // 1 while the panel lives in a detached window (the workspace's to set).
    std::uint8_t fDetached = 0;
    UIBackground* fBody = nullptr;
    UIBackground* fHeader = nullptr;
    UIButton* fDetachButton = nullptr;
    UIButton* fLiveButton = nullptr;
    UIString* fTitle = nullptr;
    PBufferWindow* fImage = nullptr; // adders and splitters; not owned
    UIProcessorPlaceHolder* fPlaceHolder = nullptr;
    // The body's flags before the panel was detached, given back when it
    // comes home.
    UIFlags fBodyFlagsBeforeDetaching = 0;

private:
    void BuildRouterPanel();
    void BuildOrdinaryPanel();
    // Asks the editor to remove the module ('DelP').
    void RequestDeletion();
    void ResetModule();
    void DeleteAction(UIButton* button);
    void ResetAction(UIButton* button);
    void DetachAction();
    void InformationAction(UIButton* button);
    void PresetsAction(UIButton* button);
    void RemovePresetRow(ProcessorPreset* preset, UIElement* row, UIList* list, UIElement* root);

    // Expires with the panel. The handlers of its layers (the delete and
    // reset links, the presets menu), which may outlast it, check it with
    // the view lock held, under which the panel is deleted.
    std::shared_ptr<char> fLayerLife = std::make_shared<char>(0);

protected:
    // A weak reference to fLayerLife, for the layers a panel opens itself.
    std::weak_ptr<char> LayerLife() const { return fLayerLife; }
};

// What the canvas shows where a panel was while the panel lives in a window
// of its own. A click brings that window to the front.
class UIProcessorPlaceHolder : public UIElement
{
public:
    // The frame is not applied: the workspace sizes the placeholder.
    UIProcessorPlaceHolder(PRect frame, UIPartialProcessor* panel);
    // Asks the panel's detached window, if the panel still sits in one, to
    // quit. Whoever needs the window gone (and its frame kept) before this
    // returns calls UIPartialProcessor::CloseDetachedWindow first.
    ~UIProcessorPlaceHolder() override;

    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;

    UIPartialProcessor* Panel() const { return fPanel; }

private:
    friend class UIPartialProcessor;      // clears fPanel when the panel goes first
    UIPartialProcessor* fPanel = nullptr; // not owned
};
