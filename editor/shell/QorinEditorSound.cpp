// The screens that point into the sound, and how they hear of every change
// of it (see "The sound the screens show" in QorinEditor.h).

#include "editor/shell/QorinEditor.h"

#include "editor/workspace/UIWorkspace.h"
#include "engine/parameters/MIDIParameterRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/KernelKit/PThreadRules.h"
#include "ui/lists/UIList.h"
#include "ui/window/UIWindowBase.h"

#include <memory>
#include <mutex>

void QorinEditor::SoundScreensWatcher::SoundWillChange(SoundManager&, SoundChannel* channel)
{
    fEditor->SoundWillChange(channel);
}

void QorinEditor::SoundScreensWatcher::SoundChanged(SoundManager&)
{
    fEditor->SoundChanged();
}

SoundChannel* QorinEditor::CurrentChannel() const
{
    std::lock_guard<std::mutex> lock(fSoundManager->mutex);
    int const index = fSoundManager->current_channel_index;
    return index >= 0 && index < fSoundManager->channels.CountItems()
               ? fSoundManager->channels.ItemAt(index)
               : nullptr;
}

UIWindowBase* QorinEditor::LinkedWindow()
{
    std::lock_guard<std::mutex> link(fWindowLinkMutex);
    return fWindow;
}

void QorinEditor::SoundWillChange(SoundChannel* channel)
{
    // Another channel's sound (the quick preview's) is nobody's screen: the
    // screens follow the current channel, and what they were built for.
    fScreensLetGo = channel == nullptr || channel->sound == fShownSound ||
                    (fSoundManager != nullptr && channel == CurrentChannel());
    if (!fScreensLetGo)
        return;
    // The screens are emptied under the view lock, after waits for other
    // threads (the input thread, detached windows) that may need it; the
    // change began holding no view lock (ViewLockSetAside).
    UIWindowBase* window = LinkedWindow();
    UIWorkspace* canvas = Workspace();
    if (canvas != nullptr)
        canvas->CloseAllDetachedWindows();
    if (window != nullptr) {
        // What was opened from the screens holds what they show; the shell's
        // own pop-ups (Preset Properties, Preset Generation/Mutation, ...)
        // stay.
        if (fWorkspace != nullptr)
            window->RemoveLayersOpenedFrom(fWorkspace);
        if (fControllersScreen != nullptr)
            window->RemoveLayersOpenedFrom(fControllersScreen);
        // A press on a panel may be tracking a drag into the old modules.
        window->InterruptInput();
    }
    UIViewLock lock(window);
    if (window != nullptr && !lock.IsLocked()) {
        // A closing window: its tree goes with it, and nothing draws it.
        fShownSound = nullptr;
        return;
    }
    if (canvas != nullptr)
        canvas->Clear();
    EmptyControllerList();
    fShownSound = nullptr;
    // The parameters and automations listed there belong to the sound that
    // is about to go (or be emptied).
    if (fSoundManager != nullptr) {
        if (MIDIParameterRoster* roster = fSoundManager->GetMIDIParameterRoster())
            roster->Reset();
    }
}

void QorinEditor::SoundChanged()
{
    if (!fScreensLetGo)
        return;
    fScreensLetGo = false;
    UIWindowBase* window = LinkedWindow();
    UIViewLock lock(window);
    if (window != nullptr && !lock.IsLocked())
        return;
    ShowCurrentSound();
}

void QorinEditor::ShowCurrentSound()
{
    Sound* const sound = CurrentSound();
    fShownSound = sound;
    if (UIWorkspace* canvas = Workspace())
        canvas->SetSound(sound);
    // The Controllers screen lists the new sound's assignments when it is
    // shown, else when it is next switched to.
    if (fActiveScreen == kControllersScreen)
        UpdateControllerList();
}

void QorinEditor::EmptyControllerList()
{
    // Work started for the old rows (a rebuild after a removal, a closing
    // "Controller Setup", a learn) finds another filling and does nothing.
    if (std::shared_ptr<controllers_screen::ScreenLink> const link = fControllersLink.Link())
        link->build.fetch_add(1);
    if (fControllersList != nullptr)
        fControllersList->MakeEmpty();
}
