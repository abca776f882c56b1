#pragma once

#include "framework/UtilityKit/PString.h"
#include "ui/lists/UIStringItem.h"

struct PresetNode;

// UINodeListItem: the row of one folder of the preset tree in the presets
// screen's BANKS and PRESETS lists. It shows a folder icon (a cloud for the
// folder of online presets), the folder's name and how many of the presets
// below it pass the browser's filter out of how many there are. The counts
// live in the node and change with every filter: the row reads them again
// whenever it draws, so it never shows stale counts even when it was not
// rebuilt.
//
// The node belongs to the preset database, whose tree outlives the editor's
// window; the row never owns it. Threads: those of its list.
class UINodeListItem : public UIStringItem
{
public:
    explicit UINodeListItem(PresetNode* node);
    ~UINodeListItem() override;

    PresetNode* Node() const { return fNode; }
    // Takes the node's current name and counts; true when the text changed
    // (the row is then redrawn).
    bool UpdateText();
    void Render(PBufferWindow* buffer) override;

    // The row's text for a node: icon, escaped name and counts. A folder's
    // name comes from the file system or the preset repository, so it can
    // hold brackets and control characters; it shows as written.
    static PString TextForNode(PresetNode const* node);

private:
    PresetNode* fNode; // the database's
};

// A text from outside (a preset's name or author, a folder's name) made fit
// for one line of styled text: control characters become spaces, so that
// the row stays one line, and mark-up is escaped, so that it shows as
// written.
PString p_browser_row_text(PString const& text);
