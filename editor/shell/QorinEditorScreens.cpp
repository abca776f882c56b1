// Switching among the four screens below the status line.

#include "editor/shell/QorinEditor.h"

#include "ui/widgets/UIButton.h"
#include "ui/window/UIWindowBase.h"

namespace
{

// Hides the screen unless it is hidden already: the hidden counter counts,
// so a second Hide would need a second Show.
void HideMainScreen(UIElement* screen)
{
    if (screen != nullptr && !screen->IsHiddenComparedTo())
        screen->Hide();
}

void SetScreenButtonState(UIButton* button, bool on)
{
    if (button != nullptr)
        button->SetState(on ? 1 : 0);
}

} // namespace

void QorinEditor::SetMainScreen(ActiveScreen screen)
{
    // Values outside the four screens show the edit screen, as the layout
    // step below treats them.
    if (screen < kEditScreen || screen > kPresetsScreen)
        screen = kEditScreen;

    // A window that refuses its lock (closing) keeps what it shows, and the
    // buttons keep saying so. The input thread (the buttons) and the looper
    // ('Res1') both switch: the active screen is read and written under the
    // lock.
    UIWindowBase* window = fWindow;
    bool const locked = window != nullptr && window->LockViewHierarchy();
    if (window != nullptr && !locked)
        return;
    if (screen == fActiveScreen) {
        if (locked)
            window->UnlockViewHierarchy();
        return;
    }

    SetScreenButtonState(fEditScreenButton, screen == kEditScreen);
    SetScreenButtonState(fControllersScreenButton, screen == kControllersScreen);
    SetScreenButtonState(fSettingsScreenButton, screen == kSettingsScreen);
    SetScreenButtonState(fPresetsScreenButton, screen == kPresetsScreen);

    UIElement* shown = nullptr;
    UIElement* hidden[3] = {};
    switch (screen) {
    case kControllersScreen:
        // Filled again for the current preset.
        UpdateControllerList();
        shown = fControllersScreen;
        hidden[0] = fSettingsTabGroup;
        hidden[1] = fPresetsScreen;
        hidden[2] = fWorkspace;
        break;
    case kSettingsScreen:
        shown = fSettingsTabGroup;
        hidden[0] = fPresetsScreen;
        hidden[1] = fControllersScreen;
        hidden[2] = fWorkspace;
        break;
    case kPresetsScreen:
        shown = fPresetsScreen;
        hidden[0] = fSettingsTabGroup;
        hidden[1] = fControllersScreen;
        hidden[2] = fWorkspace;
        break;
    case kEditScreen:
        shown = fWorkspace;
        hidden[0] = fPresetsScreen;
        hidden[1] = fControllersScreen;
        hidden[2] = fSettingsTabGroup;
        break;
    }

    if (shown != nullptr) {
        if (shown->IsHiddenComparedTo())
            shown->Show();
        if (window != nullptr && fStatusLine != nullptr) {
            PRect const line = fStatusLine->Frame();
            PRect const bounds = window->Bounds();
            float const width = bounds.Width();
            float const height = bounds.Height() - line.Height();
            shown->MoveTo(line.LeftBottom(), false);
            if (screen != kEditScreen)
                shown->CalculateLayoutTopToBottom(width, height);
            shown->ResizeTo(width, height, true);
        }
    }
    for (UIElement* screenElement : hidden)
        HideMainScreen(screenElement);

    fActiveScreen = screen;
    if (locked)
        window->UnlockViewHierarchy();
}
