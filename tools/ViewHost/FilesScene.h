#pragma once

// The file scene of vaxo-viewhost (--scene files --folder PATH): a button
// that asks, on a thread of the scene, for a file name through the
// toolkit's own save panel drawn in the window, starting in PATH, and writes
// a small file where the answer says, so that a driver under Xvfb can type
// a name, press Return and find the file. Each report is one line on
// standard output:
//   files: panel 1 | files: panel 0     the panel showed or went
//   files: saved PATH                  the file was written there
//   files: cancelled                   the panel ended without a name
//   files: not written PATH            the file could not be written
// and, once laid out, the button's frame in window pixels:
//   widget: save-button left top right bottom
// The fonts and colours come from WidgetsSceneServices (WidgetsScene.h).

class UIElement;
class UIWindowBase;

// Makes `root` a column of at least width x height pixels holding the
// button; `folder` is copied.
void p_build_files_scene(UIElement* root, float width, float height, const char* folder);
// Main thread, between the run loop's turns: the "files: panel" lines.
void p_watch_files_scene(UIWindowBase* window);
// The "widget:" line; takes the window's view lock.
void p_print_files_frames(UIWindowBase* window);
// After the window quit: waits for the asking thread (the quit ended its
// panel).
void p_end_files_scene();
