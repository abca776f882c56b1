#pragma once

// What a window shows and whether it has settled, in plain text, for a
// driver that uses the window as a user does (a test, a monkey tool) and
// must aim at its controls and wait for the state it needs rather than for
// a picture.
//
// Threads: the thread that renders the window (the host's main thread).
// Neither function ever waits: a lock held by another thread makes them
// answer "busy", and the caller asks again after its next pass.

#include <string>

class UIWindowBase;

// --- The element listing -------------------------------------------------------
//
// One line per element that shows, of every shown layer (topmost first) and
// then of the root tree, in drawing order within each tree (pre-order):
//
//   element LAYER DEPTH KIND LEFT TOP RIGHT BOTTOM FLAGS "NAME" "TEXT"
//
// LAYER is the layer's id (0 for the root tree), DEPTH the element's depth in
// its tree (its root 0), KIND its class name (demangled, spaces left out),
// the frame the part of the element's frame that shows (cut by the window,
// its ancestors' frames and the visible-area rectangles; whole pixels,
// rounded outwards), FLAGS letters of what a driver may do there: e enabled,
// p takes presses, w takes the wheel (its class or a hook of its own handles
// it), d takes drops, t a text field; "-" for none. NAME is the element's
// name and TEXT what it shows as text (a button's label, a string's or a
// list row's text, a text field's content), both quoted; empty when none.
//
// Each target of an element (UITargetSource.h) follows the element as
//
//   target LAYER DEPTH KIND LEFT TOP RIGHT BOTTOM FLAGS "NAME" "TEXT"
//
// with the element's depth plus one, the target's kind word, its rectangle
// cut to the element's visible part, "ep" (or "-" for a target that takes
// no press now), the element's name and the target's text.
//
// Left out: hidden elements and their subtrees, elements with nothing of
// their frame showing (of zero size, outside the window, or cut away by an
// ancestor), and layers that do not show (hidden, of another layer group,
// fading out or not yet faded in past a fifth: the pointer ignores them
// too). Texts are cut at kListingMostTextBytes (at a character's start, followed by
// "...") and escaped: \" \\ \n \r \t, other control bytes as \xHH.
//
// At most `maxLines` lines are written; `cut` (may be null) tells whether
// more would have followed.
//
// Answers the number of lines appended to `out`, or -1 (nothing appended)
// when the view lock was busy or is refused (a closing window).
int ui_list_window_elements(UIWindowBase* window, std::string& out, int maxLines, bool* cut);

inline constexpr int kListingMostTextBytes = 200;

// --- Settling --------------------------------------------------------------------
//
// What keeps the window from having settled, as words joined by ", "; empty
// when it has settled:
//   "input"      presses or releases are queued, or one is being handled
//                and its handler is not waiting for the user (tracking a
//                held button, waiting for a click, a menu or a question
//                waiting for a pick: UIWindowBase::UserWait); those queued
//                behind a handler that waits for an answer (a menu, a
//                question) wait for the user too and do not count, those
//                behind a tracking loop do (it ends on a queued release);
//   "messages"   the window's looper has messages queued, or is delivering
//                one that does not wait for the user;
//   "animation"  an animation runs (UIWindowBase::CountRunningAnimations:
//                ambient ones, as a caret's blink, are left out);
//   "layout"     a layout of the root tree or a layer is pending;
//   "drawing"    a change waits to be rendered (ambient redraws, as a level
//                meter following the sound, are left out);
//   "view lock" or "animation lock"  another thread held the lock, so the
//                rest could not be read.
// It reads only the window's own state: events that have not reached the
// window yet, and what the platform still has to present, are the back
// end's to check. What comes later by itself is not work in progress: the
// help timer's bubble once the pointer has rested, an animation scheduled
// to start later.
std::string ui_window_unsettled(UIWindowBase* window);
