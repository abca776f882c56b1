#pragma once

#include "platform/vst3/VST3Interfaces.h"

class PApplication;
class UIHostRunLoop;
class UIWindowSDL;

// The one main-thread pump of the process: every open editor window of
// every instance is rendered, and its events handled, by one pass of the
// toolkit's loop (SDLMainLoop_HandleEventsFromPluginAndRender) that one
// UIHostRunLoop runs on one host's run loop, 60 times a second and whenever
// SDL's X connection has something to read. The driver runs in quiet mode:
// while no window changes, its timer slows down and changes wake the pass
// (see UIHostRunLoop), so that an open editor that shows nothing new costs
// the host next to nothing.
//
// Windows join with the run loop their host offers (or none). The pump runs
// on the run loop of one joined window; when that window leaves while
// others stay, it moves to another joined window's run loop; the last
// window to leave stops it. A pass never nests: a callback that comes while
// one runs is dropped.
//
// Without any run loop the pump has nothing to be called from: a pass runs
// when a window joins and whenever the host calls into a view (the kit's
// OnIdle, see PassWithoutRunLoop), and the window's own threads (its looper,
// the editor's updater) keep changing the tree in between, which the next
// such pass draws. A window that later joins with a run loop brings the
// timer to all of them.
//
// Threads: the host's main thread only; no lock.
class EditorPump
{
public:
    EditorPump() = delete;

    // `runLoop` may be null; the pump keeps its own reference while it is
    // the window's. A window joins once; a second join is ignored.
    static void Join(UIWindowSDL* window, vst3::IRunLoop* runLoop, PApplication* application);
    // Nothing for a window that has not joined.
    static void Leave(UIWindowSDL* window);
    // One pass, when windows are joined but no timer drives them.
    static void PassWithoutRunLoop();

    // --- Diagnostics and tests ----------------------------------------------------
    static int JoinedWindows();
    // Whether a run loop's timer drives the pump now.
    static bool IsDriven();
    // The run loop the pump runs on (null: none).
    static vst3::IRunLoop* DrivingRunLoop();
    // The process's driver (null while no window is joined).
    static UIHostRunLoop* Driver();
    // Passes run since the driver was made.
    static int Passes();
    // SDL's X connection (a Display*) while windows are joined; null
    // otherwise.
    static void* Display();
};
