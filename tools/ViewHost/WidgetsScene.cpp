#include "tools/ViewHost/WidgetsScene.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "ui/colour/UIColorManager.h"
#include "ui/elements/UIElement.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UITextControl.h"
#include "ui/window/UIAlertLayer.h"
#include "ui/window/UIWindowBase.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace
{

constexpr std::uint32_t kFieldMessage = 0x46494C44u; // 'FILD'

bool sLog = false;

// Reports come on several threads (the looper, the main thread): each line
// goes out whole and at once, for a driver that waits for it.
__attribute__((format(printf, 1, 2))) void Say(const char* format, ...)
{
    if (!sLog)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}

// The scene's widgets, for the messages' element check and the frames.
std::array<UIElement*, 4> sWidgets{}; // fields first

// On the window's looper: the field named by the message, when it is one of
// ours (the pointer is not trusted to be a field otherwise).
bool LogFieldMessage(PMessage* message, void*)
{
    void* element = message->FindPointer("element");
    for (std::size_t i = 0; i < 2; i++) {
        UIElement* widget = sWidgets[i];
        if (widget == nullptr || widget != element)
            continue;
        auto* field = static_cast<UITextControl*>(widget);
        Say("field: name=%s text=\"%s\" enterpressed=%d cancelled=%d\n", field->Name(),
            field->String().String(), message->FindBool("enterpressed") ? 1 : 0,
            message->FindBool("cancelled") ? 1 : 0);
    }
    return true;
}

// The menu the menu button opens; it lives as long as the scene's process,
// so that a picked item stays valid while it is reported.
UIPopUp* SceneMenu()
{
    static UIPopUp* menu = [] {
        auto* made = new UIPopUp();
        made->AddItems("Sine|Saw|Square|-|Noise");
        return made;
    }();
    return menu;
}

// The button's change function runs on the window's input thread, which
// may wait for the menu (the main thread shows it meanwhile).
void OpenMenu(UIButton* button)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr)
        return;
    const PRect frame = button->Frame();
    UIMenuItem* picked = SceneMenu()->Go2(PPoint(frame.left, frame.bottom), window, button);
    if (picked != nullptr)
        Say("menu: picked=\"%s\"\n", picked->Label().String());
    else
        Say("menu: none\n");
}

// Also on the input thread, which waits for the answer while the main
// thread shows the question.
void AskQuestion(UIButton* button)
{
    UIWindowBase* window = button->Window();
    if (window == nullptr)
        return;
    const int answer =
        window->SimpleQuestionYesNo("Replace waveform", "Replace the current waveform?");
    Say("answer: %d\n", answer);
}

// Main thread, under the view lock: where the question's buttons are.
void ReportQuestion(UIWindowBase*, UIAlertPanel* panel)
{
    for (int i = 0; i < panel->ButtonCount(); i++) {
        const PRect frame = panel->ButtonFrame(i);
        Say("question: button %d %d %d %d %d\n", i, int(frame.left), int(frame.top),
            int(frame.right), int(frame.bottom));
    }
}

UITextControl* Field(const char* name, const char* label)
{
    PMessage message(kFieldMessage);
    message.SetHandlerFunction(LogFieldMessage);
    auto* field = new UITextControl(200, label, 60,
                                    UITextControl::kFixedHeight | UITextControl::kFramed, &message);
    field->SetName(name);
    field->SetFlags(field->Flags() | UI_ADJUST_MAXIMUM_WIDTH);
    return field;
}

} // namespace

WidgetsSceneServices::WidgetsSceneServices()
{
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString("/nonexistent/Fonts"));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, "Vaxo.Default");
}

WidgetsSceneServices::~WidgetsSceneServices()
{
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
}

void p_build_widgets_scene(UIElement* root, float width, float height, bool log)
{
    sLog = log;
    // The host's size, not the widgets' own: the window keeps it.
    root->SetSizeLimits(width, -1, height, -1, 1, 1);
    root->SetGroupKind(UI_GROUP_VERTICAL);
    root->SetInsideMargins(12, 12, 12, 12);
    root->SetMinimumViewDistance(10);
    sWidgets[0] = Field("field-a", "First");
    sWidgets[1] = Field("field-b", "Second");
    auto* menuButton = new UIButton("Waveform", OpenMenu);
    menuButton->SetName("menu-button");
    menuButton->AddLayoutRule_NoResize();
    sWidgets[2] = menuButton;
    auto* questionButton = new UIButton("Replace", AskQuestion);
    questionButton->SetName("question-button");
    questionButton->AddLayoutRule_NoResize();
    sWidgets[3] = questionButton;
    (void)ui_set_alert_shown_observer(ReportQuestion);
    root->AddElement(sWidgets[0]);
    root->AddElement(sWidgets[1]);
    root->AddElement(sWidgets[2]);
    root->AddElement(sWidgets[3]);
}

void p_print_widget_frames(UIWindowBase* window)
{
    if (!window->LockViewHierarchy())
        return;
    for (UIElement* widget : sWidgets) {
        if (widget == nullptr)
            continue;
        const PRect frame = widget->Frame();
        std::printf("widget: %s %d %d %d %d\n", widget->Name(), int(frame.left), int(frame.top),
                    int(frame.right), int(frame.bottom));
    }
    window->UnlockViewHierarchy();
    std::fflush(stdout);
}

void p_watch_widgets_scene(UIWindowBase* window)
{
    static int shown = 0;
    if (!window->LockViewHierarchy())
        return;
    const int layers = window->CountLayers();
    window->UnlockViewHierarchy();
    if (layers != shown) {
        shown = layers;
        Say("layers: %d\n", layers);
    }
    static bool wasEditing = false;
    const bool editing = window->TextEditingState() == 1;
    if (editing != wasEditing) {
        wasEditing = editing;
        Say("editing: %d\n", editing ? 1 : 0);
    }
}
