#pragma once

// The editor command of vaxo-host: what a DAW does with a plug-in's editor
// on Linux. It creates the view through the controller
// (IEditController::createView("editor")), opens a top-level X11 window of
// its own, hands the view an IPlugFrame (whose resizeView resizes that
// window and answers with onSize) that offers the host's run loop, attaches
// the view to the window's id and serves the run loop's timers and
// descriptors on the main thread, while an audio thread plays the notes in
// real time through the instance. On request it resizes its window, refuses
// the view's resize requests, offers no run loop, destroys its window before
// removed(), closes the view and opens a new one, opens several instances
// with their views at once (one host window each, one run loop for all),
// writes the windows' pixels as read back from the X server to PNG files,
// and (--serve) keeps its last opening up while a driver clicks and types
// into it, until the driver closes standard input.
//
// Facts go to standard output, one a line (per view where it concerns one):
//   view: W H                       getSize of each new view
//   attached: child 0x...           the window the view put into the host's
//   timers: T handlers: H           what the view registered with the run loop
//   resize: W H (asked|refused|given) a resize request of the view
//   resized: W H                    the host's own resize, after checkSizeConstraint
//   passes: N                       timer calls the run loop served in the opening
//   closed: children N              windows left under the host's after removed()
//   screenshot: FILE W H            the picture written
//   level: peak L ... R ...         the audio heard
//   serving: W H                    (--serve) the views are up and take commands
//   heard: N                        (--serve) frames the first instance played so far
//
// Served lines (--serve), one a line on standard input, each answered with
// one line (the first instance plays and answers):
//   heard                   "heard: N"
//   state                   "state: <hex>" (StateLine)
//   screenshot FILE         "screenshot: FILE W H" per view
//   midi BYTES              MIDI channel messages as hexadecimal bytes
//                           ("midi 90 3c 64", running status allowed, at
//                           most 64 messages), played in the audio's next
//                           block as a DAW delivers them: notes and key
//                           pressure as events, controllers, channel
//                           pressure and pitch bend as changes of the
//                           parameters the plug-in maps them to (IMidiMapping),
//                           one frame apart: several controller messages of one
//                           line for one parameter are points of one queue, of
//                           which a plug-in may take only the last; send them
//                           on lines of their own, a block apart, to have each
//                           one count.
//                           "midi: sent N unmapped U ignored I" (U controllers
//                           with no parameter, I program changes), or
//                           "midi: refused (why)" with nothing sent.
//   level MS                what the last MS milliseconds sounded like:
//                           "level: last MS ms peak L x R y rms L x R y (dBFS)"
//                           (-inf for silence), or "level: refused (why)".
//   setstate HEX            restores a state chunk given as the digits
//                           "state" prints, as a DAW restoring a project or
//                           a preset does while the editor is open
//                           (IComponent::setState, then
//                           IEditController::setComponentState with the
//                           same bytes): "setstate: ok", or "setstate:
//                           refused (why)" for digits that are not the state
//                           line's (nothing sent) or the plug-in's refusal
//                           of a damaged chunk. A line may be up to 64 MiB.
//   elements                what the editor's window shows, for a driver to
//                           aim at: "elements: N", N lines "element ..." and
//                           "target ..." (the format is IEditorInspector's,
//                           plugin/Plugin/EditorInspector.h), then
//                           "elements: end", or "elements: end (cut at 5000
//                           lines)" when more would have followed; or
//                           "elements: refused (why)". The plug-in reads the
//                           tree under the window's view lock, which it only
//                           tries: while another thread holds it the host
//                           serves its loop and asks again, for up to 5 s.
//   idle [MS]               waits, serving its loop, until the editor has
//                           settled (IEditorInspector::checkSettled: the X
//                           events read and handled, no press queued or
//                           handled but one waiting for the user, no message
//                           queued or delivered but one waiting for the user,
//                           no animation running but ambient ones, no layout
//                           pending, nothing but ambient redraws left to
//                           draw and the picture presented to the X server,
//                           no preset generation running; pop-up help that
//                           opens once the pointer has rested is not waited
//                           for) on two checks in
//                           a row with a pass of the loop between them, or
//                           until MS milliseconds (1 to 60000, 10000 by
//                           default) went by: "idle: yes T ms", or "idle: no
//                           after T ms (what was busy at the last check)",
//                           or "idle: refused (why)". The lines that follow
//                           wait for the answer.
//
// Main thread; the audio thread only calls the instance's Process.

#include <string>

class HostSession;
struct HostOptions;

// `session` holds the first instance; further ones (--instances) are made
// from `bundle`. 0, or -1 with `error`.
[[nodiscard]] int RunEditor(HostSession& session, const std::string& bundle,
                            const HostOptions& options, std::string& error);
