#pragma once

// Shared by the tests of alerts and questions drawn in the window: a window
// large enough for every panel, with one element under the panel's veil,
// and a record of the panels shown.

#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"
#include "ui/window/UIAlertLayer.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace test_support
{

// What the panels shown so far looked like, recorded on the main thread
// while the observer is installed (for the life of the value).
class ShownAlerts
{
public:
    ShownAlerts() { fBefore = ui_set_alert_shown_observer(Record); }
    ~ShownAlerts()
    {
        ui_set_alert_shown_observer(fBefore);
        std::lock_guard<std::mutex> guard(Mutex());
        State() = Shown();
    }
    ShownAlerts(const ShownAlerts&) = delete;
    ShownAlerts& operator=(const ShownAlerts&) = delete;

    int Count()
    {
        std::lock_guard<std::mutex> guard(Mutex());
        return State().count;
    }
    PRect Panel()
    {
        std::lock_guard<std::mutex> guard(Mutex());
        return State().panel;
    }
    // Window pixels of the last panel's button; invalid when there is none.
    PRect Button(int index)
    {
        std::lock_guard<std::mutex> guard(Mutex());
        const auto& buttons = State().buttons;
        return index >= 0 && index < int(buttons.size()) ? buttons[std::size_t(index)]
                                                         : PRect(0, 0, -1, -1);
    }

private:
    struct Shown {
        std::vector<PRect> buttons;
        PRect panel;
        int count = 0;
    };
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static Shown& State()
    {
        static Shown shown;
        return shown;
    }
    static void Record(UIWindowBase*, UIAlertPanel* panel)
    {
        std::lock_guard<std::mutex> guard(Mutex());
        Shown& shown = State();
        shown.buttons.clear();
        for (int i = 0; i < panel->ButtonCount(); i++)
            shown.buttons.push_back(panel->ButtonFrame(i));
        shown.panel = panel->Frame();
        shown.count++;
    }

    UIAlertShownObserver fBefore = nullptr;
};

inline PPoint CentreOf(PRect r)
{
    return PPoint(std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2));
}

// A shown 480 x 320 window whose blue root holds the pointer element "a"
// at (10, 10, 50, 50); the caller quits it.
struct AlertWindow {
    explicit AlertWindow(EventLog* log)
    {
        window = new TestWindow(480, 320);
        root = new RecordingElement(PRect(0, 0, 480, 320), kBlue, "root");
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        a = new PointerElement(PRect(10, 10, 50, 50), "a", log);
        root->AddElement(a);
    }
    TestWindow* window = nullptr;
    UIElement* root = nullptr;
    PointerElement* a = nullptr;
};

} // namespace test_support
