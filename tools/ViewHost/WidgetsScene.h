#pragma once

// The widget scene of vaxo-viewhost (--scene widgets): two text fields, a
// button that opens a menu and a button that asks a question, laid out in
// the host's root element, so that a driver under Xvfb can type, select,
// copy and paste, pick and answer through a real X server. With logging on,
// each report goes out as one line on standard output:
//   field: name=N text="T" enterpressed=0|1 cancelled=0|1   a field's message
//   menu: picked="L" | menu: none                           a menu's outcome
//   answer: N                                               the question's answer
//   question: button I left top right bottom   where the question's buttons are
//   layers: N                  the window's layers (menus, questions) changed
//   editing: 0|1               a text edit opened or ended
// and, once laid out, one line per widget with its frame in window pixels:
//   widget: N left top right bottom

class UIElement;
class UIWindowBase;

// The fonts and colour table the widgets draw with, for the life of the
// value (the plug-in sets them up at start; the host alone does not).
class WidgetsSceneServices
{
public:
    WidgetsSceneServices();
    ~WidgetsSceneServices();
    WidgetsSceneServices(const WidgetsSceneServices&) = delete;
    WidgetsSceneServices& operator=(const WidgetsSceneServices&) = delete;
};

// Makes `root` a column of at least width x height pixels holding the
// scene's widgets.
void p_build_widgets_scene(UIElement* root, float width, float height, bool log);
// Main thread, between the run loop's turns: the "layers:" and "editing:"
// lines when they changed, so that a driver knows a menu, question or edit
// is up (and takes keys) before it sends them.
void p_watch_widgets_scene(UIWindowBase* window);
// The "widget:" lines; takes the window's view lock.
void p_print_widget_frames(UIWindowBase* window);
