#pragma once

#include "framework/UtilityKit/PString.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIShownMenuKeeper.h"

#include <cstddef>
#include <functional>
#include <memory>

class PText2;
class UIMenuItem;
class UIPopUp;

// UIMenuField: a drop-down choice. A UIButton in the menu look (layout 39)
// whose box shows the menu text (the button's label), normally the label of
// the marked item of its menu, with the caption (the button's selected label,
// drawn as the second text) left of the divider. A press opens the menu at
// the box; the flag word decides how a pick changes the marks and the menu
// text, and the pick is reported through the pick function, else through
// the item's own message.
//
// Ownership: the field owns its menu (SetMenu hands it on); its parent owns
// the field. While the menu is open, the showing keeps it alive: a field
// deleted or given a new menu meanwhile leaves the old menu to the showing,
// which deletes it once the menu has closed, and the pick is then dropped.
//
// Threads: MouseDown runs on the window's input thread and waits there while
// the menu is shown (UIOpenPopUp: the menu's own input is handled on the
// main thread, which never waits). Marks and the menu text are changed under
// the window's view lock, which is let go before the pick function runs or
// the message is posted. UpdateMenuLabel and SetMenuLabel take the lock
// themselves and may be called from any thread.
class UIMenuField : public UIButton
{
public:
    // --- flag word ------------------------------------------------------------
    static constexpr int kSingleChoice = 0x1;
    static constexpr int kTextFollowsMark = 0x2;
    static constexpr int kPressAnywhere = 0x4;
    static constexpr int kCutAtParenthesis = 0x10;
    static constexpr int kSeveralChoices = 0x800;
    static constexpr int kListMarked = 0x1000;
    static constexpr int kListLeading = 0x2000;
    static constexpr int kCountLeading = 0x4000;
    static constexpr int kSingleChoiceInSubmenu = 0x8000;
    static constexpr int kFieldBoxSpansFrame = 0x20000;
    static constexpr int kNoMinimumWidthAdjust = 0x40000;

    // The longest menu text the lists make, in bytes.
    static constexpr std::size_t kMaxListBytes = 4095;
    // A leading-items list stops adding labels once it is longer than this.
    static constexpr std::size_t kLeadingListSoftLimit = 200;

    using PickFunction = std::function<void(UIMenuField*, UIMenuItem*)>;
    using OpeningFunction = std::function<void(UIPopUp*)>;

    // takes ownership of `menu` (null: a new empty menu)
    UIMenuField(const char* label, const char* menuLabel, float divider, UIPopUp* menu, int flags,
                PickFunction pick = {});
    // takes ownership of `menu` (null: a new empty menu)
    UIMenuField(UIPopUp* menu, int flags);
    UIMenuField(int flags, PickFunction pick);
    ~UIMenuField() override;

    void MouseDown(PPoint point, int buttons, int modifiers, int clicks) override;

    // The caption.
    const PString& Label() const { return SelectedLabel(); }
    void SetLabel(const char* label);
    // The text in the box.
    const PString& MenuLabel() const { return UIButton::Label(); }
    void SetMenuLabel(const char* text);

    UIPopUp* Menu() const { return fMenu; }
    // takes ownership of `menu` and deletes the old one; the menu the field
    // already has is kept, a null menu refused. The menu text stays: call
    // UpdateMenuLabel.
    void SetMenu(UIPopUp* menu);
    // The menu text from the marks, as the flag word says.
    void UpdateMenuLabel();
    int FieldFlags() const { return fFlags; }

    // Called with the menu just before it opens, so that the owner can refill
    // it; on the input thread, without the view lock. Assigned by the owner.
    OpeningFunction fOpeningFunction;

    // --- label helpers (pure; exposed for the tests) ------------------------------
    // Stray single bytes 0xA9, 0xAE and 0xB2 (Latin-1 forms of the copyright,
    // registered and superscript-two signs) become their UTF-8 forms; valid
    // UTF-8 passes unchanged, and any other stray byte becomes U+FFFD, so the
    // result is always valid UTF-8.
    static PString ReencodeLabel(const char* label);
    // The text before its first '(' (the blank before it stays).
    static PString CutAtParenthesis(const PString& text);
    // The longest head of `text` of at most `maxBytes` bytes that ends on a
    // character boundary.
    static PString CutToBytes(const PString& text, std::size_t maxBytes);

private:
    // The steps every constructor shares, first and last.
    void SetUp(int flags);
    void AdoptMenu(UIPopUp* menu, PickFunction pick);
    // The menu text of a marked item under the flag word.
    PString TextForItem(const UIMenuItem* item) const;

    UIPopUp* fMenu = nullptr; // owned, never null
    int fFlags = 0;
    PickFunction fPickFunction;
    // A field deleted, or given another menu, while its menu is open leaves
    // the shown menu to the showing, which deletes it when the menu closes.
    UIShownMenuKeeper fShownMenus;
};

// Shortens `source` to `maxWidth` pixels in the font of `text` (the system
// font for null): unchanged when it fits; else the longest head followed by
// "..." (keepEnd 0), or "..." followed by the longest tail. Cuts fall between
// characters, never inside a UTF-8 sequence. `out` holds `outSize` bytes; a
// result that does not fit (a buffer of the source's length plus four bytes
// always does) is cut at a character boundary. False for a null source or
// output or an output of no bytes; `out` is then the empty text when it has
// room for it.
bool LimitStringWidth(PText2* text, const char* source, char* out, int outSize, int maxWidth,
                      int keepEnd);
