// The presets screen: the filter columns (instrument type, attributes,
// authors), the BANKS folder tree with its set-up button and search field,
// and the PRESETS list of the chosen bank, its folders and the presets that
// pass the filter.
//
// Threads: list events and button presses arrive on the window's input
// thread without the view lock, the search field's reports on the window's
// main thread, a fetch's result on its looper; every step that reads or
// changes the lists takes the view lock (recursive), so the rebuilds may run
// from inside the list handlers. The input-thread handlers that rebuild hold
// the editor's window link around it (link, then view lock: the editor's
// order), so the tree cannot change windows under them. A bank click
// rebuilds the PRESETS list right there, on the input thread that delivered
// it: nothing is left behind to run after the view or the editor has gone.
// The preset database is touched from these threads one at a time.

#include "editor/controls/UIOptionsListItem.h"
#include "editor/panels/UIToolButtons.h"
#include "editor/presets/UINodeListItem.h"
#include "editor/shell/QorinEditor.h"
#include "framework/ApplicationKit/Dictionary.h"
#include "framework/RenderingKit/PFontEngine.h"
#include "framework/RenderingKit/PText2.h"
#include "presets/PresetDB.h"
#include "ui/containers/UIBorder.h"
#include "ui/containers/UIBubbleLayer.h"
#include "ui/icons/Bitmaps.h"
#include "ui/lists/UIList.h"
#include "ui/lists/UIScrollGroup.h"
#include "ui/lists/UIScrollbar.h"
#include "ui/lists/UIStringItem.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"
#include "ui/window/UIWindowBase.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace preset_browser
{

constexpr std::uint32_t kTitleColour = 0xFF0000;
constexpr std::uint32_t kRowTextColour = 0xF90240;
constexpr std::uint32_t kRowSelectedTextColour = 0xFA0000;
constexpr std::uint32_t kFolderRowBackground = 0xF60000;
constexpr std::uint32_t kOptionOffColour = 0xFF666666;
constexpr std::uint32_t kOptionOnColour = 0xF30000;

constexpr int kPresetListFlags = UIList::kSingleSelection | UIList::kSelectOnOtherButton;
constexpr int kBanksListFlags = UIList::kSingleSelection | UIList::kSelectOnOtherButton;
constexpr int kInstrumentTypeListFlags = UIList::kSingleSelection;
constexpr int kTagListFlags = 0;
constexpr int kAuthorListFlags = 0;
// The attribute rows report presses and leave selecting to the handler.
constexpr signed char kReportOnlySelection = -2;

constexpr float kListMinHeight = 100;
constexpr float kPresetListMinWidth = 160;
constexpr float kPresetListMaxWidth = 4800;
constexpr float kBanksWidth = 220;
constexpr float kBanksFooterWidth = 200;
constexpr float kSearchFieldWidth = 200;
constexpr float kScrollStep = 23;
constexpr float kFilterRowEndGap = 6;
constexpr int kScrollGroupFlags = UIScrollGroup::kBorderAllSides;
constexpr int kScrollbarBehaviour = UIScrollbar::kCollapse;
constexpr int kSearchFieldFlags = 0xC3;

// Bits of "preset_browser_show_lists".
constexpr int kShowInstrumentTypes = 0x1;
constexpr int kShowAttributes = 0x2;
constexpr int kShowAuthors = 0x4;
constexpr int kShowFolders = 0x8;

// Row dictionary keys.
constexpr char const* kNodeKey = "node";
constexpr char const* kPresetKey = "preset";
constexpr char const* kTypeKey = "type";
constexpr char const* kTagKey = "tag";
constexpr char const* kAuthorKey = "author";

constexpr char const* kPresetsTitle = "[b][*0.8]PRESETS[/*][/b]";
constexpr char const* kInstrumentTypeTitle = "[b][*0.8]INSTRUMENT TYPE[/*][/b]";
constexpr char const* kAttributesTitle = "[b][*0.8]ATTRIBUTES[/*][/b]";
constexpr char const* kAuthorsTitle = "[b][*0.8]AUTHORS[/*][/b]";
constexpr char const* kBanksTitle = "[b][*0.8]BANKS[/*][/b]";

// Holds the editor's window's view lock with its updates suspended, the way
// every rebuild of the browser runs: one redraw at the end. Without a window
// (a tree built for a preview) nothing is held and the rebuild goes on; a
// window that refuses the lock (closing, reserved for another thread) stops
// the rebuild.
class BrowserLock
{
public:
    explicit BrowserLock(UIWindowBase* window) : fWindow(window)
    {
        fLocked = fWindow != nullptr && fWindow->LockViewHierarchy();
        if (fLocked)
            fWindow->EnableUpdates2(false, false);
    }
    ~BrowserLock()
    {
        if (!fLocked)
            return;
        fWindow->EnableUpdates2(true, true);
        fWindow->UnlockViewHierarchy();
    }
    BrowserLock(BrowserLock const&) = delete;
    BrowserLock& operator=(BrowserLock const&) = delete;

    bool MayGoOn() const { return fWindow == nullptr || fLocked; }

private:
    UIWindowBase* fWindow;
    bool fLocked = false;
};

PresetNode* RowNode(UIListItem* row)
{
    return row != nullptr ? static_cast<PresetNode*>(row->GetDictionary()[kNodeKey].GetPointer())
                          : nullptr;
}

SynthPreset* RowPreset(UIListItem* row)
{
    return row != nullptr ? static_cast<SynthPreset*>(row->GetDictionary()[kPresetKey].GetPointer())
                          : nullptr;
}

std::uint32_t RowType(UIListItem* row)
{
    return static_cast<std::uint32_t>(row->GetDictionary()[kTypeKey].GetUInt64());
}

std::uint64_t RowTag(UIListItem* row)
{
    return row->GetDictionary()[kTagKey].GetUInt64();
}

PString RowAuthor(UIListItem* row)
{
    return row->GetDictionary()[kAuthorKey].GetPString();
}

// The folder just below the root on the way up from `node` (the bank); the
// node itself for the root.
PresetNode* BankOf(PresetNode* node)
{
    while (node != nullptr && node->parent != nullptr && node->parent->parent != nullptr)
        node = node->parent;
    return node;
}

bool IsAncestorOrSelf(PresetNode const* ancestor, PresetNode const* node)
{
    for (; node != nullptr; node = node->parent) {
        if (node == ancestor)
            return true;
    }
    return false;
}

float MarkupTextWidth(char const* text)
{
    PText2 sample(text, nullptr, kRowTextColour);
    return static_cast<float>(sample.Width());
}

// The vertical group of a column: its title over the list's scroll group.
UIElement* MakeColumn(UIList* list, char const* title, bool hideable)
{
    auto* column = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    column->SetMinimumViewDistance(0);
    if (hideable)
        column->SetFlags(column->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    auto* heading = new UIString(title, nullptr, kTitleColour, false);
    heading->AddLayoutRule_NoResize();
    auto* scroller = new UIScrollGroup(kScrollGroupFlags, "scroller", 0, 2, list, nullptr);
    if (UIScrollbar* bar = scroller->Scrollbar(1)) {
        bar->SetStep(kScrollStep, 0, 0);
        bar->SetBehaviour(kScrollbarBehaviour);
    }
    column->AddElement(heading);
    column->AddElement(scroller);
    return column;
}

// The column holding a list (its scroll group's parent); null before the
// list is in one.
UIElement* ColumnOf(UIList* list)
{
    UIElement* scroller = list != nullptr ? list->Parent() : nullptr;
    return scroller != nullptr ? scroller->Parent() : nullptr;
}

UIStringItem* MakeFilterRow(char const* name)
{
    PString text("[m]");
    text += p_browser_row_text(PString(name));
    text += "[/m]";
    auto* row = new UIStringItem(text, nullptr);
    row->SetColors(kRowTextColour, kRowSelectedTextColour);
    return row;
}

// A filter list of fixed width, the columns of the three filters: as wide
// as the sample text in bold, beside the rows' left offset (where an
// outline's triangles would be), so that the rows' names are not cut.
UIList* MakeFilterList(int flags, char const* widestSample)
{
    auto* list = new UIList(flags);
    float leftOffset = 0;
    list->GetOffsets(&leftOffset, nullptr, nullptr);
    float const width = MarkupTextWidth(widestSample) + leftOffset + kFilterRowEndGap;
    list->SetSizeLimits(width, width, kListMinHeight, UIElement::kNoLimit, 0, 0);
    return list;
}

// The names the AUTHORS column lists: the database's author list in its
// order, then the authors of presets stored since the scan that the list
// does not know yet, in list order.
std::vector<PString> CollectAuthors(PresetDB const& db)
{
    std::vector<PString> names;
    std::unordered_set<std::string> seen;
    for (PString const* author : db.Authors()) {
        if (author != nullptr && seen.insert(std::string(author->String())).second)
            names.push_back(*author);
    }
    for (SynthPreset const* preset : db.Presets()) {
        if (preset != nullptr && seen.insert(std::string(preset->author.String())).second)
            names.push_back(preset->author);
    }
    return names;
}

void FillAuthorRows(UIList* list, std::vector<PString> const& names, PString const& selected)
{
    for (PString const& name : names) {
        UIStringItem* row = MakeFilterRow(name.String());
        row->GetDictionary().AddData(DataItem(name), kAuthorKey);
        list->AddItem(row);
        if (!selected.IsEmpty() && name == selected)
            row->Select();
    }
}

// Refills the AUTHORS rows when the database's authors changed (a preset
// of a new author was saved or fetched), keeping the author filter's row
// selected. Under the view lock.
void RefreshAuthorRows(QorinEditor* editor)
{
    UIList* list = editor->fAuthorList;
    PresetDB* db = editor->GetPresetDB();
    if (list == nullptr || db == nullptr)
        return;
    std::vector<PString> const names = CollectAuthors(*db);
    bool same = static_cast<int>(names.size()) == list->CountItems();
    for (int i = 0; same && i < list->CountItems(); i++)
        same = RowAuthor(list->ItemAt(i)) == names[static_cast<std::size_t>(i)];
    if (same)
        return;
    list->EnableUpdates(false);
    list->MakeEmpty();
    FillAuthorRows(list, names, editor->fBrowserAuthor);
    list->EnableUpdates(true);
    list->RecalculateList(true);
    list->Invalidate(false);
}

// Stores each folder row's expanded state in its node's slot.
void StoreExpandedStates(UIList* list, int slot)
{
    for (int i = 0; i < list->CountItems(); i++) {
        UIListItem* row = list->ItemAt(i);
        if (PresetNode* node = RowNode(row))
            node->expanded[slot] = row->IsExpanded() ? 1 : 0;
    }
}

UINodeListItem* MakeFolderRow(PresetNode* node, bool banks)
{
    auto* row = new UINodeListItem(node);
    row->GetDictionary().AddData(DataItem(static_cast<void*>(node)), kNodeKey);
    if (banks) {
        row->SetColors(kRowTextColour, kRowSelectedTextColour);
    } else {
        row->SetBackgroundColors(kFolderRowBackground, kFolderRowBackground);
        row->SetColors(kRowTextColour, kRowTextColour);
    }
    return row;
}

void SetPresetFlag(SynthPreset* preset, std::uint32_t flag, bool on)
{
    if (on)
        preset->flags |= flag;
    else
        preset->flags &= ~flag;
}

UIOptionsListItem* MakePresetRow(QorinEditor* editor, PresetDB* db, SynthPreset* preset,
                                 std::uint64_t selectedID, bool hasSelection)
{
    bool const user = (preset->flags & SynthPreset::kFlagUser) != 0;
    UIOptionsListItemFlags options = kOptionsItemStar | kOptionsItemButtonsFirst;
    if (editor->load_online_presets != 0 && user)
        options |= kOptionsItemClip;
    PString text("[b]");
    text += p_browser_row_text(preset->name);
    text += "[/b]";
    auto* row =
        new UIOptionsListItem(text.String(), options, kOptionOffColour, kOptionOnColour, nullptr);
    row->GetDictionary().AddData(DataItem(static_cast<void*>(preset)), kPresetKey);

    // The marks change the database's record at once and are written to the
    // favourites file at once, so that no later failure loses them.
    if (UIButton* star = row->StarButton()) {
        star->SetState((preset->flags & SynthPreset::kFlagFavourite) != 0 ? 1 : 0);
        star->SetChangeFunction([db, preset](UIButton* button) {
            SetPresetFlag(preset, SynthPreset::kFlagFavourite, button->State() != 0);
            db->SaveFavouriteFlags();
        });
    }
    if (UIButton* cloud = row->ClipButton()) {
        std::uint32_t const sharedUser = SynthPreset::kFlagShared | SynthPreset::kFlagUser;
        cloud->SetState((preset->flags & sharedUser) == sharedUser ? 1 : 0);
        cloud->SetChangeFunction([db, preset](UIButton* button) {
            if ((preset->flags & SynthPreset::kFlagUser) == 0)
                return;
            SetPresetFlag(preset, SynthPreset::kFlagShared, button->State() != 0);
            db->SaveFavouriteFlags();
        });
    }
    if (hasSelection && preset->id == selectedID)
        row->Select();
    return row;
}

// The PRESETS rows of one bank: every folder below it with, after its
// sub-folders, its presets in database order; the bank's own presets last.
// Rows are appended in outline order only, so each addition finds its place
// at the end of the list without a search. Returns the row of `target`.
UIListItem* FillPresetRows(QorinEditor* editor, PresetDB* db, UIList* list, PresetNode* bank,
                           PresetNode* target)
{
    TList<SynthPreset*> shown;
    db->QueryPresetsUnderRootNode(bank, shown);
    std::unordered_map<PresetNode const*, std::vector<SynthPreset*>> byFolder;
    for (SynthPreset* preset : shown) {
        if (preset != nullptr)
            byFolder[preset->folder].push_back(preset);
    }
    SynthPreset const* selected = db->SelectedPreset();
    std::uint64_t const selectedID = selected != nullptr ? selected->id : 0;

    auto addPresets = [&](PresetNode const* folder, UIListItem* parent) {
        auto const found = byFolder.find(folder);
        if (found == byFolder.end())
            return;
        for (SynthPreset* preset : found->second)
            list->AddItem(MakePresetRow(editor, db, preset, selectedID, selected != nullptr), -1,
                          parent);
    };

    UIListItem* targetRow = nullptr;
    // Depth first with an explicit stack: a folder tree made by saves may
    // be deeper than a scan would go. An entry without a row pending adds
    // the presets of the folder whose row is given.
    struct Step {
        PresetNode* node;
        UIListItem* parent;
        bool presetsOnly;
    };
    std::vector<Step> pending;
    for (int i = bank->children.CountItems() - 1; i >= 0; i--)
        pending.push_back(Step{bank->children.ItemAt(i), nullptr, false});
    while (!pending.empty()) {
        Step const step = pending.back();
        pending.pop_back();
        if (step.presetsOnly) {
            addPresets(step.node, step.parent);
            continue;
        }
        PresetNode* node = step.node;
        if (node == nullptr)
            continue;
        UINodeListItem* row = MakeFolderRow(node, false);
        list->AddItem(row, -1, step.parent);
        // The chosen folder is shown open, with every folder above it.
        row->SetExpanded(node->expanded[0] != 0 ||
                         (target != nullptr && IsAncestorOrSelf(node, target)));
        if (targetRow == nullptr && node == target)
            targetRow = row;
        pending.push_back(Step{node, row, true});
        for (int i = node->children.CountItems() - 1; i >= 0; i--)
            pending.push_back(Step{node->children.ItemAt(i), row, false});
    }
    addPresets(bank, nullptr);
    return targetRow;
}

// The window the browser's tree is shown in: the editor's, or for a
// preview without one the window the tree was put in; null while the tree
// is kept between windows.
UIWindowBase* BrowserWindow(QorinEditor* editor)
{
    if (UIWindowBase* window = editor->Window())
        return window;
    return editor->fPresetsScreen != nullptr ? editor->fPresetsScreen->Window() : nullptr;
}

// Runs a handler's rebuild under the editor's window link. The unit moves
// the tree between windows (closing the view, opening the next) under that
// link, so the window the rebuild locks stays the one showing the tree, and
// a tree that has just left its window is not handed to the next while the
// rebuild still changes it. Input-thread handlers only: the link comes
// before any view lock, and they hold none here.
template <typename Function> void UnderWindowLink(QorinEditor* editor, Function rebuild)
{
    std::lock_guard<std::mutex> link(editor->fWindowLinkMutex);
    rebuild();
}

// As UnderWindowLink, for a button's handler: buttons report under the view
// lock of the window that shows them, which keeps the tree in that window
// meanwhile; waiting there for the link, which ranks before that lock,
// could wait for good (the status line's updater holds the link while it
// waits for the view lock).
template <typename Function>
void UnderWindowLinkOrShowingLock(QorinEditor* editor, UIElement* reporter, Function rebuild)
{
    UIWindowBase* shownIn = reporter != nullptr ? reporter->Window() : nullptr;
    if (shownIn != nullptr && shownIn->ViewHierarchyLocker()->IsLockedByCurrentThread()) {
        rebuild();
        return;
    }
    UnderWindowLink(editor, rebuild);
}

// The filter columns' events: a row chosen, chosen again, a Control-click
// taking the row away, the background pressed. Events come with the row's
// index (-1 for some list-wide reports, which are ignored).
constexpr std::uint32_t kFilterEvents = UIList::kEventSelected | UIList::kEventPressedAgain |
                                        UIList::kEventDeselected | UIList::kEventBackgroundLeft;

// What one event does to one filter; true when the filter changed and the
// presets are to be filtered again. Called under the view lock.
using FilterChange = std::function<bool(UIList* list, std::uint32_t events, UIListItem* row)>;

void SubscribeFilter(QorinEditor* editor, UIList* list, FilterChange change)
{
    list->Subscribe(editor, kFilterEvents,
                    [editor, list, change](Publisher*, std::uint32_t events, void*, int index) {
                        UnderWindowLink(editor, [&] {
                            bool changed = false;
                            {
                                UIViewLock lock(BrowserWindow(editor));
                                changed = change(list, events, list->ItemAt(index));
                                list->Invalidate(false);
                            }
                            if (changed)
                                editor->UpdatePresetsForFilteringAndRebuildPresetList();
                        });
                    });
}

// A column where at most one row filters (types, authors): a choice sets
// the filter, a press on the chosen row or the list's background clears it,
// and a deselection that leaves another row's filter in place does nothing.
template <typename Value, typename ReadRow>
void SubscribeSingleChoice(QorinEditor* editor, UIList* list, Value QorinEditor::*filter,
                           Value const& none, ReadRow readRow)
{
    SubscribeFilter(
        editor, list,
        [editor, filter, none, readRow](UIList* rows, std::uint32_t events, UIListItem* row) {
            if ((events & UIList::kEventBackgroundLeft) != 0) {
                rows->DeselectAllWithoutHookCallback();
            } else if (row == nullptr) {
                return false;
            } else if ((events & UIList::kEventSelected) != 0) {
                editor->*filter = readRow(row);
                return true;
            } else if ((events & UIList::kEventPressedAgain) != 0) {
                row->Deselect();
            } else if (row->IsSelected() || readRow(row) != editor->*filter) {
                return false;
            }
            editor->*filter = none;
            return true;
        });
}

void SubscribeInstrumentTypes(QorinEditor* editor, UIList* list)
{
    SubscribeSingleChoice(editor, list, &QorinEditor::fBrowserInstrumentType, std::uint32_t{0},
                          [](UIListItem* row) { return RowType(row); });
}

void SubscribeTags(QorinEditor* editor, UIList* list)
{
    SubscribeFilter(editor, list, [editor](UIList* rows, std::uint32_t events, UIListItem* row) {
        if ((events & UIList::kEventBackgroundLeft) != 0) {
            rows->DeselectAllWithoutHookCallback();
            editor->fBrowserTagMask = 0;
            return true;
        }
        if (row == nullptr)
            return false;
        // The rows only report presses: selecting is done here, a tag
        // toggling with each press.
        if ((events & UIList::kEventSelected) != 0 && !row->IsSelected()) {
            row->Select();
            editor->fBrowserTagMask |= RowTag(row);
            return true;
        }
        if ((events & UIList::kEventDeselected) != 0 &&
            (row->IsSelected() || (editor->fBrowserTagMask & RowTag(row)) == 0))
            return false;
        row->Deselect();
        editor->fBrowserTagMask &= ~RowTag(row);
        return true;
    });
}

void SubscribeAuthors(QorinEditor* editor, UIList* list)
{
    SubscribeSingleChoice(editor, list, &QorinEditor::fBrowserAuthor, PString(),
                          [](UIListItem* row) { return RowAuthor(row); });
}

// The description pop-up of a preset row, below the row, with "Delete
// Preset!" for the user's own stored presets.
void OpenPresetDescription(QorinEditor* editor, UIList* list, UIListItem* row, SynthPreset* preset)
{
    UIWindowBase* window = list->Window();
    PresetDB* db = editor->GetPresetDB();
    if (window == nullptr || db == nullptr)
        return;
    PRect anchor;
    {
        UIViewLock lock(window);
        if (!lock.IsLocked())
            return;
        anchor = row->Frame();
    }

    auto* content = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    content->SetInsideMargins(10, 10, 10, 10);
    auto* info = new UIString(db->GetPresetInfo(*preset).String(), nullptr, kTitleColour, false);
    info->AddLayoutRule_NoResize();
    content->AddElement(info);

    // The layer's id, known once it is open; the button removes the layer
    // after its own press has returned (the button lives in it).
    auto layer = std::make_shared<layer_id>(0);
    std::uint32_t const kind = preset->flags & (SynthPreset::kFlagOnline | SynthPreset::kFlagUser |
                                                SynthPreset::kFlagFactory);
    if (kind == SynthPreset::kFlagUser) {
        content->AddElement(new UIElement(UI_FLAGS_NONE, 1, 1, 10, 10, 0, 0));
        auto* remove = new UIButton("Delete Preset!", [editor, db, preset,
                                                       layer](UIButton* button) {
            bool const shared = (preset->flags & SynthPreset::kFlagShared) != 0;
            if (db->DeletePreset(preset) != 0)
                return;
            // The next clean-up publishes the shared presets without it.
            if (shared)
                db->SetSharedChecksum(~std::uint64_t{0});
            editor->PresetDeleted(preset);
            // Counted again: the folders still counted the deleted preset.
            UnderWindowLinkOrShowingLock(editor, button, [editor] {
                editor->UpdatePresetsForFilteringAndRebuildPresetList();
            });
            UIWindowBase* shownIn = button->Window();
            layer_id const id = *layer;
            if (shownIn != nullptr && id != 0)
                (void)shownIn->PostLambda([shownIn, id] { shownIn->RemoveLayer(id, true, true); });
        });
        content->AddElement(remove);
    }
    *layer = window->OpenStandardModalLayer(anchor, UI_SIDE_TOP, content, nullptr,
                                            UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false,
                                            false, false, -1, -1, nullptr, nullptr);
}

// The steps of a preset row's selection (a click or a right-button press).
void SelectPresetRow(QorinEditor* editor, SynthPreset* preset)
{
    if (PresetDB* db = editor->GetPresetDB())
        db->SetSelectedPreset(preset);
    editor->UpdateInstrumentTypeTagsAuthorsAfterPresetSelection();
    editor->DeselectAllInPresetBrowser(editor->fPresetList);
}

void SubscribePresets(QorinEditor* editor, UIList* list)
{
    list->Subscribe(editor, UIList::kEventInvoked | UIList::kEventSelected,
                    [editor, list](Publisher*, std::uint32_t events, void*, int index) {
                        SynthPreset* preset = nullptr;
                        {
                            UIViewLock lock(list->Window());
                            preset = RowPreset(list->ItemAt(index));
                        }
                        if (preset == nullptr)
                            return; // a folder row, or no row
                        if ((events & UIList::kEventInvoked) != 0) {
                            // Loading takes the locks it needs itself.
                            if (editor->LoadPreset(preset, editor->CurrentSound()) != 0) {
                                PString message("Error Loading Preset '");
                                message += p_browser_row_text(preset->name);
                                message += "'";
                                UIWindowBase::AddAnimatedErrorMessageV2(list->Window(), message);
                            }
                            return;
                        }
                        UnderWindowLink(editor,
                                        [editor, preset] { SelectPresetRow(editor, preset); });
                    });
    list->Subscribe(editor, UIList::kEventOtherButton,
                    [editor, list](Publisher*, std::uint32_t, void*, int index) {
                        SynthPreset* preset = nullptr;
                        UIListItem* row = nullptr;
                        {
                            UIViewLock lock(list->Window());
                            row = list->ItemAt(index);
                            preset = RowPreset(row);
                        }
                        if (preset == nullptr)
                            return;
                        UnderWindowLink(editor,
                                        [editor, preset] { SelectPresetRow(editor, preset); });
                        // The selection rebuilt nothing of this list: the row
                        // is still the one pressed.
                        OpenPresetDescription(editor, list, row, preset);
                    });
}

void SubscribeBanks(QorinEditor* editor, UIList* list)
{
    list->Subscribe(editor, UIList::kEventInvoked | UIList::kEventSelected,
                    [editor, list](Publisher*, std::uint32_t events, void*, int index) {
                        if ((events & UIList::kEventSelected) == 0)
                            return;
                        // Rebuilt here, on the thread that delivered the
                        // click: nothing of it is left to run after the
                        // view has closed.
                        UnderWindowLink(editor, [editor, list, index] {
                            PString path;
                            {
                                UIViewLock lock(BrowserWindow(editor));
                                PresetNode* node = RowNode(list->ItemAt(index));
                                if (node == nullptr)
                                    return;
                                path = node->path;
                            }
                            editor->SetupPresetsBrowser(path);
                        });
                    });
}

// One switch of the set-up pop-up: the bit's state, kept in the preference
// and applied to the column (or the BANKS rows).
void ApplyShowSwitch(QorinEditor* editor, int bit, bool on)
{
    if (on)
        editor->preset_browser_show_lists |= bit;
    else
        editor->preset_browser_show_lists &= ~bit;
    if (bit == kShowFolders) {
        editor->RebuildBanksList();
    } else {
        UIList* list = bit == kShowInstrumentTypes ? editor->fInstrumentTypeList
                       : bit == kShowAttributes    ? editor->fTagList
                                                   : editor->fAuthorList;
        UIWindowBase* window = BrowserWindow(editor);
        UIViewLock lock(window);
        if (window != nullptr && !lock.IsLocked())
            return;
        if (UIElement* column = ColumnOf(list)) {
            bool const hidden = column->IsHiddenComparedTo();
            if (hidden && on)
                column->Show();
            else if (!hidden && !on)
                column->Hide();
        }
    }
    if (editor->fPresetsScreen != nullptr)
        editor->fPresetsScreen->InvalidateLayout();
}

void OpenBrowserSetup(QorinEditor* editor, UIButton* button)
{
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    if (window == nullptr)
        return;
    PRect anchor;
    {
        UIViewLock lock(window);
        if (!lock.IsLocked())
            return;
        anchor = button->Frame();
    }
    struct Switch {
        char const* label;
        int bit;
    };
    static constexpr Switch kSwitches[] = {
        {"Show Instrument Types", kShowInstrumentTypes},
        {"Show Attributes", kShowAttributes},
        {"Show Authors", kShowAuthors},
        {"Show Folders In 'Banks'", kShowFolders},
    };
    auto* content = new UIElement(UI_GROUP_VERTICAL, nullptr, 0, 0);
    content->SetInsideMargins(10, 10, 10, 10);
    for (Switch const& entry : kSwitches) {
        if (entry.bit == kShowFolders)
            content->AddElement(new UIBorder(kBorderSeparatorHorizontal, 1, UIElement::kNoLimit));
        auto* check = new UIUniversalController(kUniSingleChoice, kUniCheckBoxWithLabel);
        check->AddState("off", 0);
        check->AddState("on", 1);
        check->SetLabel(entry.label);
        check->SetDivider(-1);
        check->SetValue((editor->preset_browser_show_lists & entry.bit) != 0 ? 1 : 0);
        int const bit = entry.bit;
        check->fChangeFunction = [editor, bit](UIUniversalController* changed, ui_action) {
            bool const on = changed->GetValue() != 0;
            UnderWindowLink(editor, [editor, bit, on] { ApplyShowSwitch(editor, bit, on); });
        };
        content->AddElement(check);
    }
    (void)window->OpenStandardModalLayer(anchor, UI_SIDE_LEFT, content, nullptr,
                                         UIWindowBase::MODAL_NO_BUTTONS, 0, nullptr, true, false,
                                         false, false, -1, -1, nullptr, nullptr);
}

} // namespace preset_browser

using namespace preset_browser;

void QorinEditor::SetupPresetsBrowser(PString const& path)
{
    BrowserLock lock(BrowserWindow(this));
    if (!lock.MayGoOn() || fPresetsScreen == nullptr || fPresetDB == nullptr)
        return;
    if (fPresetsScreen->CountChildren() == 0) {
        // A new tree (a preview may build several): lists of an earlier
        // tree are not this one's.
        fInstrumentTypeList = nullptr;
        fTagList = nullptr;
        fAuthorList = nullptr;
        fBanksList = nullptr;
        fPresetList = nullptr;
        fPresetSearchField = nullptr;
        fBrowserLists.MakeEmpty();
        AddInstrumentTypeList();
        AddTagList();
        AddAuthorList();
        AddBanks();
    } else {
        RefreshAuthorRows(this);
    }

    PresetNode* node = fPresetDB->FindNode(path);
    if (node == nullptr) {
        fBrowserFolder = path;
        return;
    }
    PresetNode* bank = BankOf(node);
    PresetNode* shownBank = BankOf(fPresetDB->FindNode(fBrowserFolder));
    bool restorePosition = false;
    if (fPresetList != nullptr) {
        // The scroll position belongs to the bank it was taken in.
        if (shownBank != nullptr)
            shownBank->list_position = fPresetList->DataPosition().y;
        StoreExpandedStates(fPresetList, 0);
        restorePosition = shownBank != bank;
    } else {
        auto* list = new UIList(kPresetListFlags);
        list->SetSizeLimits(kPresetListMinWidth, kPresetListMaxWidth, kListMinHeight,
                            UIElement::kNoLimit, 1, 0);
        SubscribePresets(this, list);
        UIElement* column = MakeColumn(list, kPresetsTitle, false);
        column->SetSizeLimits(kPresetListMinWidth, kPresetListMaxWidth, kListMinHeight,
                              UIElement::kNoLimit, 1, 0);
        fPresetsScreen->AddElement(column);
        fPresetList = list;
        restorePosition = true;
    }

    UIList* list = fPresetList;
    list->EnableUpdates(false);
    list->MakeEmpty();
    PresetNode* target = node != bank && IsAncestorOrSelf(bank, node) ? node : nullptr;
    UIListItem* targetRow = FillPresetRows(this, fPresetDB, list, bank, target);
    list->EnableUpdates(true);
    list->RecalculateList(true);
    if (restorePosition)
        list->SetDataPosition(PPoint(0, bank->list_position), list->Window() != nullptr);
    if (targetRow != nullptr)
        list->ScrollToItem(targetRow, 1);
    list->Invalidate(false);
    fBrowserFolder = path;
}

void QorinEditor::AddInstrumentTypeList()
{
    UIList* list = MakeFilterList(kInstrumentTypeListFlags, "[b]Arpeggiated[/b]");
    for (InstrumentType const& type : PresetDB::InstrumentTypesSorted()) {
        UIStringItem* row = MakeFilterRow(type.name);
        row->GetDictionary().AddData(DataItem(static_cast<unsigned int>(type.bits)), kTypeKey);
        list->AddItem(row);
    }
    SubscribeInstrumentTypes(this, list);
    UIElement* column = MakeColumn(list, kInstrumentTypeTitle, true);
    fPresetsScreen->AddElement(column);
    if ((preset_browser_show_lists & kShowInstrumentTypes) == 0)
        column->Hide();
    fInstrumentTypeList = list;
}

void QorinEditor::AddTagList()
{
    UIList* list = MakeFilterList(kTagListFlags, "[b]Arpeggiated[/b]");
    for (PresetTag const& tag : PresetDB::PresetTagsSorted()) {
        UIStringItem* row = MakeFilterRow(tag.name);
        row->GetDictionary().AddData(DataItem(static_cast<unsigned long long>(tag.bits)), kTagKey);
        row->SetSelectionFlags(kReportOnlySelection);
        list->AddItem(row);
    }
    SubscribeTags(this, list);
    UIElement* column = MakeColumn(list, kAttributesTitle, true);
    fPresetsScreen->AddElement(column);
    if ((preset_browser_show_lists & kShowAttributes) == 0)
        column->Hide();
    fTagList = list;
}

void QorinEditor::AddAuthorList()
{
    UIList* list = MakeFilterList(kAuthorListFlags, "[b]Factory Preset[/b]");
    if (fPresetDB != nullptr)
        FillAuthorRows(list, CollectAuthors(*fPresetDB), fBrowserAuthor);
    SubscribeAuthors(this, list);
    UIElement* column = MakeColumn(list, kAuthorsTitle, true);
    fPresetsScreen->AddElement(column);
    if ((preset_browser_show_lists & kShowAuthors) == 0)
        column->Hide();
    fAuthorList = list;
}

void QorinEditor::AddBanks()
{
    PresetNode* root = fPresetDB != nullptr ? fPresetDB->FindNode(fPresetDB->RootPath()) : nullptr;
    if (root == nullptr)
        return;
    auto* list = new UIList(kBanksListFlags);
    list->SetSizeLimits(kBanksWidth, kBanksWidth, kListMinHeight, UIElement::kNoLimit, 0, 0);
    SubscribeBanks(this, list);
    list->EnableUpdates(false);
    AddNodesToListRecursively(root, list, nullptr, true,
                              (preset_browser_show_lists & kShowFolders) != 0);
    list->EnableUpdates(true);
    list->RecalculateList(true);
    list->SetDataPosition(PPoint(0, root->list_position), false);

    UIElement* column = MakeColumn(list, kBanksTitle, false);
    column->AddElement(new UIElement(UI_FLAGS_NONE, 1, 1, 10, 10, -2, 0));
    auto* footer = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    footer->AddLayoutRule(UI_SET_PREFW, kBanksFooterWidth);
    footer->AddLayoutRule(UI_SET_MAXW, kBanksFooterWidth);
    PFontEngine* fonts = PFontEngine::Default();
    int const iconSize =
        fonts != nullptr ? std::max(1, static_cast<int>(fonts->GetStandardStringHeight(nullptr)))
                         : 16;
    UIButton* gear = CreateToolButton(IconCode("gear"), IconCode("gear"), true,
                                      "Set up preset browser", iconSize, 0, 0);
    gear->SetChangeFunction([this](UIButton* button) { OpenBrowserSetup(this, button); });
    footer->AddElement(gear);
    if (fPresetSearchField == nullptr) {
        auto* search = new UITextControl(kSearchFieldWidth, nullptr, -1.0f, kSearchFieldFlags);
        search->AddLayoutRule(UI_SET_PREFW, kSearchFieldWidth);
        search->AddLayoutRule(UI_SET_MAXW, kSearchFieldWidth);
        search->SetText(fBrowserSearch);
        search->SetHelpText("Search presets");
        auto searchFor = [this](UITextControl* field) {
            fBrowserSearch = field->String();
            UpdatePresetsForFilteringAndRebuildPresetList();
        };
        search->OnEnter(searchFor);
        search->OnTyping(searchFor);
        footer->AddElement(search);
        fPresetSearchField = search;
    }
    column->AddElement(footer);
    fPresetsScreen->AddElement(column);
    fBanksList = list;
    fBrowserLists.AddItem(list);
}

void QorinEditor::AddNodesToListRecursively(PresetNode* node, UIList* list, UIListItem* parent,
                                            bool slot, bool recursive)
{
    if (node == nullptr || list == nullptr)
        return;
    int const index = slot ? 1 : 0;
    if (parent != nullptr)
        parent->SetExpanded(node->expanded[index] != 0);
    for (PresetNode* child : node->children) {
        if (child == nullptr)
            continue;
        UINodeListItem* row = MakeFolderRow(child, slot);
        list->AddItem(row, -1, parent);
        if (recursive)
            AddNodesToListRecursively(child, list, row, slot, true);
    }
}

void QorinEditor::RebuildBanksList()
{
    if (fBanksList == nullptr || fPresetDB == nullptr)
        return;
    BrowserLock lock(BrowserWindow(this));
    if (!lock.MayGoOn())
        return;
    UIList* list = fBanksList;
    StoreExpandedStates(list, 1);
    list->EnableUpdates(false);
    list->MakeEmpty();
    AddNodesToListRecursively(fPresetDB->FindNode(fPresetDB->RootPath()), list, nullptr, true,
                              (preset_browser_show_lists & kShowFolders) != 0);
    list->EnableUpdates(true);
    list->RecalculateList(true);
    list->Invalidate(false);
}

void QorinEditor::UpdatePresetsForFiltering()
{
    if (fPresetDB == nullptr)
        return;
    // The counts the folder rows draw change here: under the view lock, as
    // the drawing reads them.
    UIWindowBase* window = BrowserWindow(this);
    UIViewLock lock(window);
    if (window != nullptr && !lock.IsLocked())
        return;
    fPresetDB->ApplyFilter(fBrowserInstrumentType, fBrowserTagMask, fBrowserAuthor, fBrowserSearch);
    if (fBanksList != nullptr) {
        for (int i = 0; i < fBanksList->CountItems(); i++) {
            if (auto* row = dynamic_cast<UINodeListItem*>(fBanksList->ItemAt(i)))
                row->UpdateText();
        }
    }
}

void QorinEditor::UpdatePresetsForFilteringAndRebuildPresetList()
{
    UpdatePresetsForFiltering();
    SetupPresetsBrowser(fBrowserFolder);
}

void QorinEditor::UpdateInstrumentTypeTagsAuthorsAfterPresetSelection()
{
    UIWindowBase* window = BrowserWindow(this);
    AutoLockAndDisableUpdates lock(window, true);
    if (window != nullptr && !lock.IsLocked())
        return;
    SynthPreset const* preset = fPresetDB != nullptr ? fPresetDB->SelectedPreset() : nullptr;
    if (fInstrumentTypeList != nullptr) {
        fInstrumentTypeList->DeselectAllWithoutHookCallback();
        for (int i = 0; preset != nullptr && i < fInstrumentTypeList->CountItems(); i++) {
            UIListItem* row = fInstrumentTypeList->ItemAt(i);
            if (RowType(row) == preset->instrument_type)
                row->Select();
        }
        fInstrumentTypeList->Invalidate(false);
    }
    if (fTagList != nullptr) {
        fTagList->DeselectAllWithoutHookCallback();
        for (int i = 0; preset != nullptr && i < fTagList->CountItems(); i++) {
            UIListItem* row = fTagList->ItemAt(i);
            if ((RowTag(row) & preset->tags) != 0)
                row->Select();
        }
        fTagList->Invalidate(false);
    }
    if (fAuthorList != nullptr) {
        fAuthorList->DeselectAllWithoutHookCallback();
        for (int i = 0; preset != nullptr && i < fAuthorList->CountItems(); i++) {
            UIListItem* row = fAuthorList->ItemAt(i);
            if (RowAuthor(row) == preset->author)
                row->Select();
        }
        fAuthorList->Invalidate(false);
    }
}

void QorinEditor::DeselectAllInPresetBrowser(UIList* except)
{
    UIWindowBase* window = BrowserWindow(this);
    UIViewLock lock(window);
    if (window != nullptr && !lock.IsLocked())
        return;
    for (UIList* list : fBrowserLists) {
        if (list != nullptr && list != except) {
            list->DeselectAll(-1);
            list->Invalidate(false);
        }
    }
}
