#pragma once

// IEditorInspector: what a driver of the instrument's editor asks of the
// open view beyond VST3, so that it can use the editor as a user does and
// wait for the state it needs instead of for a picture: which controls the
// window shows, and whether the editor has settled. vaxo-host's served
// editor asks it for its "elements" and "idle" commands; a DAW never does.
// The view answers it to queryInterface (the IPlugView's object). Only
// plain text crosses: the caller hands a buffer and its capacity and gets
// the length written; no object of either side does.
//
// Threads: the host's main thread, the one that serves the view's run loop
// (as every IPlugView call). No method waits for another thread: where one
// holds what would have to be read, the method answers kResultFalse
// ("busy") and the host asks again after a pass of its run loop.
//
// Reference counting: the object's references are the plug-in's; the
// caller releases the one queryInterface gave it.

#include "platform/vst3/VST3Interfaces.h"

class IEditorInspector : public vst3::FUnknown
{
public:
    static constexpr vst3::UID kIID = vst3::MakeUID(0xEBFA2845, 0xDF69410D, 0x8FDEC1C2, 0x81F2449F);

    // The most lines listElements writes, whatever the caller asks.
    static constexpr vst3::int32 kMostLines = 100000;

    // What the editor's window shows, one line per element or target, at
    // most `maxLines` (1 to kMostLines) of them:
    //   element LAYER DEPTH KIND LEFT TOP RIGHT BOTTOM FLAGS "NAME" "TEXT"
    //   target LAYER DEPTH KIND LEFT TOP RIGHT BOTTOM FLAGS "NAME" "TEXT"
    // Every shown layer, topmost first, then the root tree; each tree in
    // drawing order. LAYER is the layer's id (0: the root tree), DEPTH the
    // depth in that tree. An element's KIND is its class name (UIButton,
    // UIListItem, ...); its rectangle the part of its frame that shows, in
    // window pixels; FLAGS letters: e enabled, p takes presses, w takes the
    // wheel, d takes drops, t a text field ("-": none); NAME its name and
    // TEXT its text (a button's label, a string's, a list row's, a text
    // field's). A target is a place inside the element just above it that
    // a user aims at but that is no element: KIND a word (junction,
    // connection, handle, row, ...), its rectangle (press its centre),
    // FLAGS "ep" or "-" when it takes no press now, NAME its element's name,
    // TEXT what it is ("output of Waveforms", "attack end", a menu row's
    // title). Texts are quoted, at most 200 bytes (then cut, "..."), with
    // \" \\ \n \r \t and \xHH for other control bytes. Hidden elements, those
    // of which nothing shows, and layers that do not show or are fading out
    // are left out. Only the instance's own editor window is listed.
    //
    // kResultOk: `*length` bytes of lines (each ending in '\n') written to
    //   `text`, `*lines` of them; `*cut` is 1 when more would have followed.
    // kOutOfMemory: `capacity` is too small; `*length` is what it takes
    //   now (ask again with more), nothing written.
    // kResultFalse: busy (another thread held the window's view lock); ask
    //   again after a pass.
    // kNotInitialized: no editor window is open.
    // kInvalidArgument: a null output, a capacity below 0 or a line count
    //   outside 1 to kMostLines.
    virtual vst3::tresult listElements(vst3::int32 maxLines, vst3::char8* text,
                                       vst3::int32 capacity, vst3::int32* length,
                                       vst3::int32* lines, vst3::TBool* cut) = 0; // 3

    // Whether the editor has settled now: every event the plug-in's X
    // connection can get has been read (a round trip to the server) and
    // handed to the windows; no window's input thread has a press or
    // release queued or is handling one, unless the handler waits for the
    // user (tracking a held button, a menu or a question waiting for a
    // pick); no window's looper has a message queued or is delivering one
    // that is not waiting for the user; no animation runs (one that lasts
    // by design while a state lasts, as a text caret's blink or a live
    // display, is never waited for, nor is one scheduled to start later, as
    // a notice's fade-out after its reading time); no layout is pending;
    // nothing but such ambient redraws (and a level meter following the
    // sound) waits to be drawn, and what was drawn has been presented and
    // has reached the X server (the round trip comes after it); and the
    // editor's own work that will change the screen or the sound (a
    // generated preset being built) has finished. It covers every editor
    // window of the process. Not waited for: what comes only later by
    // itself, as pop-up help, which opens once the pointer has rested for
    // the help delay (a press closes it before it reaches anything), or a
    // notice closing after its reading time. One answer is a snapshot: a
    // caller that needs the state to hold asks again after a pass and
    // takes two settled answers in a row.
    //
    // Asking also helps the editor on: without a host run loop it runs a
    // pass of the editor's loop, and events found waiting wake the pass.
    //
    // kResultTrue: settled; `*length` 0.
    // kResultFalse: not settled; `text` gets what is busy, as words joined
    //   by ", " ("input", "messages", "animation", "layout", "drawing",
    //   "present", "events", "generation", or a lock that was busy), cut to
    //   `capacity`, and `*length` their bytes.
    // kNotInitialized: no editor window is open.
    // kInvalidArgument: a null output or a capacity below 0.
    virtual vst3::tresult checkSettled(vst3::char8* text, vst3::int32 capacity,
                                       vst3::int32* length) = 0; // 4

protected:
    ~IEditorInspector() = default;
};
