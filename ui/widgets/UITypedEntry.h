#pragma once

#include "framework/UtilityKit/PRect.h"

#include <functional>
#include <memory>

class PString;
class UIWindowBase;

// UITypedEntry: the typed entry of a value control (opened by a double
// click) in its window's text editor. Each entry ends once: by the editor,
// which runs the entry's end function, or by the control on its way out
// (Drop), which closes the editor without that call, as the control it
// would reach is going. Only the control's latest entry is dropped; an
// editor another element opened since is left alone.
//
// Owned by the control (or by the link its deferred work holds); the
// window keeps the end function until the editor closes, and the record
// of the latest entry is shared with it. Threads: Start on the thread of
// the control's input, Drop on the thread that deletes or detaches the
// control, the end function on the thread the editor ends on. The record's
// mutex guards its two fields; it is a leaf, and nothing is called while
// it is held.
class UITypedEntry
{
public:
    using EndFunction = std::function<void(const PString& text, bool accepted)>;

    UITypedEntry();
    ~UITypedEntry();
    UITypedEntry(const UITypedEntry&) = delete;
    UITypedEntry& operator=(const UITypedEntry&) = delete;

    // Opens `window`'s editor over `rect` holding `text`, with the editor's
    // `options` (UIWindowBase::StartEditing), as the latest entry. `end`
    // gets the entry's text and whether it was accepted, unless the entry
    // was dropped first.
    void Start(UIWindowBase* window, PRect rect, const char* text, int options, EndFunction end);
    // Ends the latest entry when it is still open: its end function will not
    // run, and its window closes the editor later (EndEditingAsync).
    void Drop();

private:
    struct Record;
    std::shared_ptr<Record> fRecord;
};
