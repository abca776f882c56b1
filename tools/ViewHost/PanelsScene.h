#pragma once

// The panel scene of vaxo-viewhost (--scene panels): one movable titled
// panel at a known place, so that a driver under Xvfb can drag it through a
// real X server. Each time the panel's frame changes (and once when it
// opens) one line goes out on standard output:
//   panel: left top right bottom   the panel's frame in window pixels

class UIWindowBase;

// Opens the panel in the window (its root set, its fonts and colours up).
void p_open_panels_scene(UIWindowBase* window);
// Main thread, between the run loop's turns: the "panel:" line when the
// frame changed since the last one. Takes the window's view lock.
void p_watch_panels_scene(UIWindowBase* window);
