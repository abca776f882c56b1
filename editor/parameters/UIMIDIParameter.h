#pragma once

#include "engine/parameters/MIDIParameterRow.h"
#include "engine/sound/SoundManager.h"
#include "ui/elements/UIElement.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class MIDILearnContext;
class UIMIDIParameterDialogLink;
class MIDIParameter;
class MIDIParameterRoster;
class ParameterElementLink;
class UIButton;
class UILabelGroup;
class UIMenuField;
class UIMIDISlider;

// The counts and the hand-over of one MIDI learn: the listener (on the
// thread that delivers MIDI) counts messages by kind until one kind leads,
// then hands the learnt controller to the thread that waits for it through
// the mutex, the condition variable, the counter and the done flag. Shared
// between the row and whoever waits, so that a waiter released by the
// row's end never touches freed memory; `rowGone` tells it that the row is
// not there any more.
//
// The counts and the learnt controller are atomics: a host may deliver MIDI
// from more than one thread, and the learn is claimed by whichever thread
// moves `learntController` off -1 first (midi_learn::Listen, MIDILearn.h).
struct UIMIDIParameterLearnState {
    std::atomic<bool> learnt{false};
    std::atomic<std::int32_t> noteOnCount{0};
    std::atomic<std::int32_t> pitchBendCount{0};
    std::atomic<std::int32_t> keyPressureCount{0};
    std::atomic<std::int32_t> channelPressureCount{0};
    std::atomic<std::int32_t> controllerCounts[128] = {};
    std::atomic<std::int32_t> learntController{-1};
    std::mutex mutex;
    std::condition_variable condition;
    std::int32_t counter = 0; // guarded by mutex
    bool done = false;        // guarded by mutex
    bool rowGone = false;     // guarded by mutex
};

// The row's learn listener: user data is the row's UIMIDIParameterLearnState
// (StartMIDILearnListening registers it so).
MIDIInputResult uimidiparameter_listening_midi_learn(void* user, unsigned int message);

// UIMIDIParameter: the row of one modulatable parameter in a module panel:
// its name, the "M" button that opens the controller-assignment dialog and
// a UIMIDISlider. The row follows the roster of the parameter's sound
// manager (controller changes repaint its slider) and is registered with it
// for the animation of automated values from construction to destruction,
// except while it is taken out of its window (the animation holds the
// window's view lock only while the row is registered).
//
// Owner: its parent (a module panel). The parameter is not owned; it and
// its sound manager must outlive the row.
//
// Threads: built, changed and destroyed under its window's view lock (or
// before it is in a window); the MIDIParameterRow operations run on the
// roster's animation timer as that interface says; the roster's
// publications arrive on its "midiccproc" worker and go through the row's
// link (ParameterElementLink.h), which the destructor empties before it
// unsubscribes, so a publication never waits for a view lock that the
// destroying thread holds.
class UIMIDIParameter : public UIElement, public MIDIParameterRow
{
public:
    using ChangeFunction = std::function<void(UIMIDIParameter*)>;
    // Fills `container` with the assignment dialog of the row, opened by
    // `button`.
    using AssignDialogFunction =
        std::function<void(UIMIDIParameter* row, UIElement* container, UIButton* button)>;

    // The label is `labelWidth` wide (less the row's spacing); 0 or less
    // sizes it to its text.
    UIMIDIParameter(MIDIParameter& parameter, float labelWidth);
    ~UIMIDIParameter() override;
    UIMIDIParameter(const UIMIDIParameter&) = delete;
    UIMIDIParameter& operator=(const UIMIDIParameter&) = delete;

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    // Enables or disables the label, the "M" button and the slider.
    virtual void SetEnabled(bool enabled);

    // The owner changed the set value or the assignments itself: the
    // slider is drawn again and the "M" button shows whether any assignment
    // is left.
    void DefaultValueChangedExternally();

    MIDIParameter* Parameter() const { return fParameter; }
    UILabelGroup* Label() const { return fLabel; }
    UIButton* AssignButton() const { return fAssignButton; }
    UIMIDISlider* Slider() const { return fSlider; }
    // Null when the parameter reaches no sound manager.
    MIDIParameterRoster* Roster() const { return fRoster; }
    SoundManager* Manager() const { return fManager; }

    // --- MIDI learn ----------------------------------------------------------
    std::shared_ptr<UIMIDIParameterLearnState> LearnState() const { return fLearnState; }
    // Registers `listener` on the sound manager's MIDI input with the
    // learn state as its user data; one listener at a time (a running one
    // is removed first). -1 without a sound manager.
    [[nodiscard]] int StartMIDILearnListening(MIDIInputCallback listener);
    // Removes the listener, if any. The destructor calls it too, and then
    // releases a thread waiting for the learn.
    void StopMIDILearnListening();
    bool IsMIDILearnListening() const { return fLearnListener != nullptr; }
    // The learn that the assignment dialog's "Add MIDI CC By Learning"
    // started, while its layer is open; null otherwise. Under the view lock.
    std::shared_ptr<MIDILearnContext> DialogLearn() const { return fDialogLearn; }

    // --- Dialogs -------------------------------------------------------------
    // Empties `container` and fills it with the "Assign MIDI Controllers"
    // dialog of the row's parameter, opened by `button` (the "M" button).
    void CreateAssignMIDIControllersDialog(UIElement* container, UIButton* button);
    // Empties `container` and fills it with the editor of the assignment
    // with the key: the transfer-function editor, or for an automation the
    // automation editor (CreateVirtualCCEditor). `button` is the transfer
    // button whose thumbnail follows the edits; `automationMenu` (may be
    // null) is relabelled when the automation is renamed. The container
    // stays empty when the assignment is gone, or without a roster behind
    // the parameter (except the editor's own "Attack Level").
    static void CreateTransferFunctionEditor(MIDIParameter& parameter, UIElement* container,
                                             std::uint32_t key, UIButton* button,
                                             UIMenuField* automationMenu);
    void CreateTransferFunctionEditor(UIElement* container, std::uint32_t key, UIButton* button)
    {
        CreateTransferFunctionEditor(*fParameter, container, key, button, fAutomationMenuField);
    }
    static void CreateVirtualCCEditor(MIDIParameter& parameter, UIElement* container,
                                      std::uint32_t key, UIButton* button,
                                      UIMenuField* automationMenu);
    void CreateVirtualCCEditor(UIElement* container, std::uint32_t key, UIButton* button)
    {
        CreateVirtualCCEditor(*fParameter, container, key, button, fAutomationMenuField);
    }

    // --- MIDIParameterRow ------------------------------------------------------
    MIDIParameter* RowParameter() const override { return fParameter; }
    shared_mutex* RowViewLock() const override;
    bool IsRowVisible() const override;
    void MakeSliderDirty() override;

    // Told of every value the user sets through the slider or the
    // assignment dialog; empty by default.
    ChangeFunction fChangeFunction;
    // Builds the assignment dialog that the "M" button opens in a modal
    // layer: CreateAssignMIDIControllersDialog unless the owner replaces it;
    // empty: the button opens nothing.
    AssignDialogFunction fAssignDialogFunction;
    // The automation menu of the assignment dialog's last automation line;
    // set by the dialog, not owned.
    UIMenuField* fAutomationMenuField = nullptr;

    static constexpr const char* kAssignDialogTitle = "Assign MIDI Controllers";

private:
    void OpenAssignDialog(UIButton* button);
    // The dialog's MIDI learn, from "Add MIDI CC By Learning" (button) to
    // the close of its layer.
    void StartDialogLearn(UIButton* button, std::shared_ptr<UIMIDIParameterDialogLink> dialog);
    // Builds the dialog again on an Async thread, once the handler that
    // asks for it has returned; nothing when the dialog or the row went.
    void RequestDialogRebuild(std::shared_ptr<UIMIDIParameterDialogLink> dialog);

    MIDIParameter* fParameter;
    UILabelGroup* fLabel = nullptr;         // child
    UIButton* fAssignButton = nullptr;      // child
    UIMIDISlider* fSlider = nullptr;        // child
    MIDIParameterRoster* fRoster = nullptr; // not owned
    SoundManager* fManager = nullptr;       // not owned
    std::shared_ptr<UIMIDIParameterLearnState> fLearnState;
    MIDIInputCallback fLearnListener = nullptr;
    std::shared_ptr<ParameterElementLink> fLink;
    // Set and cleared under the view lock; the destructor cancels it, which
    // removes its listener and lets its waiter go.
    std::shared_ptr<MIDILearnContext> fDialogLearn;
};

// The small icon button of the parameter rows, the assignment dialog and
// the controllers screen: labelled "M", reporting at the press, the icon in
// `color` and, selected, in the selection colour; as large as the icon.
// `help` may be null. The caller owns the button.
UIButton* PrepareSmallIconButton(std::uint32_t icon, std::uint32_t color, const char* help);
