/*
 * Builds a preset folder's styled row text and keeps the list row in step with it. Construction
 * and drawing both go through UpdateText, which composes the text afresh from the node and
 * compares it with what the row holds.
 */
#include "editor/presets/UINodeListItem.h"

#include "framework/RenderingKit/PTextMarkup.h"
#include "presets/PresetDB.h"

#include <cstdio>
#include <string>

PString p_browser_row_text(PString const& text)
{
    char const* source = text.String();
    std::string line;
    line.reserve(static_cast<std::size_t>(text.Length()));
    for (char const* c = source; *c != '\0'; c++) {
        auto const byte = static_cast<unsigned char>(*c);
        // C0 controls and DEL; C1 controls arrive as 0xC2 0x80-0x9F.
        if (byte < 0x20 || byte == 0x7F) {
            line += ' ';
        } else if (byte == 0xC2 && static_cast<unsigned char>(c[1]) >= 0x80 &&
                   static_cast<unsigned char>(c[1]) <= 0x9F) {
            // One space replaces the two-byte pair, so the second byte is skipped too. A 0xC2 at
            // the very end sees the terminating zero as c[1] and is copied as it is.
            line += ' ';
            c++;
        } else {
            line += *c;
        }
    }
    return p_escape_text_markup(PString(line));
}

UINodeListItem::UINodeListItem(PresetNode* node) : UIStringItem("", nullptr), fNode(node)
{
    UpdateText();
}

UINodeListItem::~UINodeListItem() = default;

PString UINodeListItem::TextForNode(PresetNode const* node)
{
    if (node == nullptr)
        return PString();
    PString const name = node->Name();
    PString text(name == PresetDB::kOnlinePresetsFolder ? "['clou'] [m]" : "['fold'] [m]");
    // Only the name is escaped; the icon and [m] tags around it must stay working mark-up.
    text += p_browser_row_text(name);
    // Two ten-digit counts need 29 bytes with the terminator, so 48 never truncates.
    char counts[48];
    std::snprintf(counts, sizeof counts, "[/m] (%u/%u)", static_cast<unsigned>(node->visible_count),
                  static_cast<unsigned>(node->total_count));
    text += counts;
    return text;
}

bool UINodeListItem::UpdateText()
{
    PString const text = TextForNode(fNode);
    char const* shown = Text();
    if (shown != nullptr && text == shown)
        return false;
    SetText(text.String());
    return true;
}

void UINodeListItem::Render(PBufferWindow* buffer)
{
    // Only a changed text is set: setting it redraws the row.
    UpdateText();
    UIStringItem::Render(buffer);
}
