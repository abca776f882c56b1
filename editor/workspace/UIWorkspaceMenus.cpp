/*
 * Builds the canvas's pop-up menus and carries out the graph edits chosen in them. Tables of class
 * ids become links; pressing one creates a module and hands it to the menu's action, which passes
 * it to InsertProcessor with the neighbours it should have. An edit changes the sound first, then
 * the panel list where a panel comes or goes, and then has the canvas rebuilt through
 * RegenerateUI. Locks are taken in one order, the window's view lock outside and the sound's mutex
 * inside. Menu items keep plain module pointers from the time the menu was built, so the graph may
 * have changed by the time one is pressed.
 */
#include "editor/panels/UIPartialProcessor.h"
#include "editor/shell/QorinEditor.h"
#include "editor/workspace/UIWorkspace.h"
#include "editor/workspace/UIWorkspacePrivate.h"
#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"
#include "framework/KernelKit/PLock.h"
#include "framework/UtilityKit/PBuffer.h"
#include "presets/ProcessorPresetDB.h"
#include "ui/containers/UIBackground.h"
#include "ui/containers/UIBorder.h"
#include "ui/widgets/UIURLString.h"
#include "ui/window/UIWindowBase.h"

#include <memory>
#include <mutex>
#include <vector>

namespace
{

// The insert tables, in menu order.
constexpr std::int32_t kInsertsAtInput[] = {kClassSimpleWaveforms,
                                            kClassWaveformsWithTimeline,
                                            kClassSourcePartials,
                                            kClassNoisePartials,
                                            kClassFrequencyModulator,
                                            kClassNoise,
                                            kClassADSREnvelope,
                                            kClassInstrumentEnvelope,
                                            kClassFilter,
                                            kClassTremolo,
                                            kClassVibrato,
                                            kClassPWM,
                                            kClassRingModulator,
                                            kClassDetune,
                                            kClassDuplicatePartials,
                                            kClassVolume,
                                            kClassInharmonicity};
// Leaves out the classes of kSignalSources, which kInsertsAtInput does offer, and has the adder,
// the splitter and the partial scope, which that table lacks. It also serves connections, so a
// class added here appears in both menus.
constexpr std::int32_t kInsertsAtOutput[] = {
    kClassAdder,         kClassSplitter,    kClassADSREnvelope,      kClassInstrumentEnvelope,
    kClassFilter,        kClassTremolo,     kClassVibrato,           kClassPWM,
    kClassRingModulator, kClassDetune,      kClassDuplicatePartials, kClassVolume,
    kClassInharmonicity, kClassPartialScope};
constexpr std::int32_t kMIDIControllerInserts[] = {
    kClassFilterCC,    kClassResonanceCC, kClassTremoloCC,         kClassVibratoCC,
    kClassPitchBendCC, kClassDelay,       kClassHarmonicsSetterCC, kClassEvenOddHarmonicsCC};
// Neither this table nor the MIDI one shares a class with the two main insert tables. In the
// junction and connection menus these modules are reached only through the links made by
// AddSubmenuLinks.
constexpr std::int32_t kExperimentalInserts[] = {
    kClassOctaveFilter, kClassOctaveFilterCC, kClassHarmonizer, kClassCompressor,
    kClassIrregulator,  kClassDecay,          kClassRandomDecay};
constexpr std::int32_t kSignalSources[] = {kClassSimpleWaveforms, kClassWaveformsWithTimeline,
                                           kClassSourcePartials,  kClassNoisePartials,
                                           kClassNoise,           kClassFrequencyModulator};

// The length is taken from the array's type, so count follows when a class is added to or removed
// from a table. For kSignalSources N is 6.
template <std::size_t N>
UIWorkspacePrivate::ClassTable Table(const char* name, std::int32_t const (&classes)[N])
{
    return {name, classes, static_cast<int>(N)};
}

constexpr const char* kStyleStart = "[b]"; // processor_style_in_menu_start
constexpr const char* kStyleEnd = "[/b]";  // processor_style_in_menu_end
constexpr std::uint32_t kItemColour = 0xF30000;
constexpr std::uint32_t kItemHover = 0xFF9BC0FF;
constexpr std::uint32_t kMenuBackground = 0xF00000;

// The new element has no parent. It belongs to the caller until it is passed on, for instance to
// OpenMenu, which also disposes of it when there is no window to show it in.
UIElement* NewMenu()
{
    auto* menu = new UIElement(UI_GROUP_VERTICAL, "workspacemenu", 0, 0);
    menu->SetMinimumViewDistance(0);
    return menu;
}

} // namespace

UIWorkspacePrivate::ClassTable UIWorkspacePrivate::InsertsAtInput()
{
    return Table("possible_inserts_input", kInsertsAtInput);
}
UIWorkspacePrivate::ClassTable UIWorkspacePrivate::InsertsAtOutput()
{
    return Table("possible_inserts_output", kInsertsAtOutput);
}
UIWorkspacePrivate::ClassTable UIWorkspacePrivate::InsertsIntoConnection()
{
    // The same classes as at a free output.
    return Table("possible_inserts_connection", kInsertsAtOutput);
}
UIWorkspacePrivate::ClassTable UIWorkspacePrivate::MIDIControllerInserts()
{
    return Table("possible_midicc_inserts", kMIDIControllerInserts);
}
UIWorkspacePrivate::ClassTable UIWorkspacePrivate::ExperimentalInserts()
{
    return Table("possible_experimental_inserts", kExperimentalInserts);
}
UIWorkspacePrivate::ClassTable UIWorkspacePrivate::SignalSources()
{
    return Table("possible_signal_sources", kSignalSources);
}

// --- Menus ------------------------------------------------------------------------------------

UIURLString* UIWorkspace::MenuLink(const char* text, std::function<void()> action)
{
    // The action moves into the press handler and lives as long as the link does. Whatever it
    // captures by pointer has to stay valid until then or be checked again when the link is
    // pressed.
    auto* link = new UIURLString(text, nullptr, fMenuFont, kItemColour, kItemHover, true);
    link->OnPress([action = std::move(action)](UIURLString*) { action(); });
    return link;
}

// The count runs from the top layer down and must include the menu that holds the pressed item: 1
// for an item in the first menu, 2 for one in a submenu opened from it. Too high a count would
// take away layers that are not part of the menu.
void UIWorkspace::CloseMenuLayers(int count)
{
    // The press that chose the item runs inside a layer's element; the
    // layers go on the window's looper once the handler has returned (a
    // window that quits first drops the request with its queue).
    UIWindowBase* window = Window();
    if (window == nullptr || count <= 0)
        return;
    (void)window->PostLambda([window, count] {
        // The lock is taken here and not around PostLambda because this body runs later, on the
        // looper. It captures the window and the count but not the workspace, so it does not
        // depend on the workspace still being there.
        AutoLock lock(window->ViewHierarchyLocker());
        for (int i = 0; i < count; i++)
            window->RemoveTopLayer(true);
    });
}

void UIWorkspace::CloseTopMenuLayer()
{
    if (UIWindowBase* window = Window())
        window->RemoveTopLayer(true);
}

// Takes over the menu in either case. Without a window there is no layer to put it in, so it is
// deleted here, and callers must not use the pointer after the call.
void UIWorkspace::OpenMenu(UIElement* menu, PRect anchor)
{
    UIWindowBase* window = Window();
    if (menu == nullptr)
        return;
    if (window == nullptr) {
        delete menu;
        return;
    }
    window->OpenStandardModalLayer(anchor, UISide(0), menu, true, -1, -1, nullptr, nullptr);
}

// Returns a plain link, or a row with a second link for presets when the class has some. A null
// prefix gives "Insert ". The layers argument is the number of menus open when the item is
// pressed, and the action receives the new module together with a preset buffer, or null for the
// default settings.
UIElement* UIWorkspace::PrepareProcMenuItem(int processorClass, int layers, const char* prefix,
                                            InsertAction action)
{
    const auto id = static_cast<ProcessorClass>(processorClass);
    PString name = ProcessorNameByID(id);
    PString text(prefix != nullptr ? prefix : "Insert ");
    text += kStyleStart;
    text += name;
    text += kStyleEnd;
    // The link and each preset item need the same action, and the preset items are made long after
    // this method has returned. Sharing one copy keeps it alive for as long as a handler still
    // refers to it.
    auto shared = std::make_shared<InsertAction>(std::move(action));
    UIURLString* link = MenuLink(text.String(), [this, id, layers, shared] {
        // The module is created only when the item is pressed, so opening a menu costs no modules
        // and leaves none to free. If creation fails, the action is skipped and the menus still
        // close.
        PartialProcessor* processor = CreateProcessorForClass(id);
        if (processor != nullptr && *shared)
            (*shared)(processor, nullptr);
        CloseMenuLayers(layers);
    });

    // Decided when the menu is built. A class whose first preset is saved while the menu is open
    // gets its second link only in the next menu.
    ProcessorPresetDB* presets = fEditor != nullptr ? fEditor->GetProcessorPresetDB() : nullptr;
    if (presets == nullptr || presets->CountProcessorPresets(name) < 1)
        return link;
    auto* row = new UIElement(UI_GROUP_HORIZONTAL, nullptr, 0, 0);
    row->AddElement(link);
    // Made with an empty action because the real handler, set just below, needs the pressed link
    // itself to place the submenu, and MenuLink's action receives no argument.
    UIURLString* hear = MenuLink("['hear']", [] {});
    // The module-preset submenu, built when the link is pressed so that it
    // lists the presets as they are then.
    hear->OnPress([this, id, name, layers, shared, presets](UIURLString* self) {
        UIElement* menu = NewMenu();
        TList<ProcessorPreset*> list;
        presets->GetProcessorPresets(name, list);
        for (int i = 0; i < list.CountItems(); i++) {
            PString presetName = list.ItemAt(i)->preset_name;
            menu->AddElement(MenuLink(
                presetName.String(), [this, id, name, presetName, layers, shared, presets] {
                    // Looked up again: the preset may have gone since the menu
                    // opened. Its data is copied, so that nothing the database
                    // frees later is read.
                    TList<ProcessorPreset*> now;
                    presets->GetProcessorPresets(name, now);
                    PBuffer data;
                    bool found = false;
                    // Presets are matched by name, and the search stops at the first hit. If two
                    // presets of a class share a name, either item loads the one that the database
                    // lists first.
                    for (int k = 0; k < now.CountItems(); k++)
                        if (now.ItemAt(k)->preset_name == presetName) {
                            data = now.ItemAt(k)->data;
                            found = true;
                            break;
                        }
                    // A preset that has vanished creates no module at all, rather than one with
                    // default settings that the user did not ask for. The menus then simply close.
                    PartialProcessor* processor = found ? CreateProcessorForClass(id) : nullptr;
                    if (processor != nullptr && *shared) {
                        // The position is set to the start so that the action reads the preset
                        // from its first byte, wherever the copied buffer stood before.
                        data.SetPosition(0);
                        (*shared)(processor, &data);
                    }
                    // The preset list is itself one layer above the menu that holds the row. A row
                    // in a first menu has layers 1 and closes 2; a row in a submenu has 2 and
                    // closes 3.
                    CloseMenuLayers(layers + 1);
                }));
        }
        // The anchor is a rectangle without size, at the middle of the link's right edge. A link
        // covering x 10 to 110 and y 20 to 40 gives the point (110, 30).
        PRect f = self->Frame();
        float y = (f.top + f.bottom) * 0.5f;
        OpenMenu(menu, PRect(f.right, y, f.right, y));
    });
    row->AddElement(hear);
    return row;
}

// The submenus are filled on pressing their link, not here, so a menu that is only opened and
// closed does not build them. Both links share the one action.
void UIWorkspace::AddSubmenuLinks(UIElement* menu, InsertAction action)
{
    auto shared = std::make_shared<InsertAction>(std::move(action));
    struct Sub {
        const char* text;
        UIWorkspacePrivate::ClassTable table;
    };
    Sub subs[2] = {
        {"MIDI CC controlled modules...\u2BC8", UIWorkspacePrivate::MIDIControllerInserts()},
        {"Experimental modules...\u2BC8", UIWorkspacePrivate::ExperimentalInserts()}};
    for (Sub const& sub : subs) {
        // Copied because the handler runs after this method has returned, when the local array
        // that sub refers to no longer exists.
        UIWorkspacePrivate::ClassTable table = sub.table;
        UIURLString* link = MenuLink(sub.text, [] {});
        link->OnPress([this, table, shared](UIURLString* self) {
            UIElement* submenu = NewMenu();
            // The layer count is 2, for this submenu and the menu its link belongs to, so that
            // choosing a module closes both.
            for (int i = 0; i < table.count; i++)
                submenu->AddElement(PrepareProcMenuItem(table.classes[i], 2, nullptr, *shared));
            OpenMenu(submenu, self->Frame());
        });
        menu->AddElement(link);
    }
}

// The input flag tells which junction of the panel was chosen. The menu first offers the modules
// already on the canvas that can be connected, then the classes that can be inserted.
UIElement* UIWorkspace::BuildJunctionMenu(UIPartialProcessor* panel, bool input)
{
    UIElement* menu = NewMenu();
    // Without a panel or a sound the result is an empty menu and not null, so callers can use it
    // without a check. They own it like any other menu.
    if (panel == nullptr || fSound == nullptr)
        return menu;
    PartialProcessor* p = panel->fProcessor;
    // The candidates are read under the sound's mutex (another thread may
    // edit the graph); their names, which take it again, after.
    std::vector<UIPartialProcessor*> candidates;
    {
        std::lock_guard<std::mutex> lock(fSound->mutex);
        for (int i = 0; i < fPanels.CountItems(); i++) {
            UIPartialProcessor* v = fPanels.ItemAt(i);
            if (v == panel)
                continue;
            PartialProcessor* vp = v->fProcessor;
            bool vSplitter = vp->processor_class == kClassSplitter;
            bool vAdder = vp->processor_class == kClassAdder;
            // A pair already connected is left out. From an output, an adder qualifies even when
            // it has an input, while other modules need a free input and must not be sources,
            // unless they are splitters. From an input, a splitter qualifies even when its output
            // is in use, and the rest need a free one. So a volume module that is already fed is
            // not offered to an output, but an adder is.
            bool candidate;
            if (!input)
                candidate = !fSound->ConnectionExistsBetweenInternal(p, vp) &&
                            (vAdder || ((vSplitter || vp->kind != PartialProcessor::kKindSource) &&
                                        v->fInputPanel == nullptr));
            else
                candidate = !fSound->ConnectionExistsBetweenInternal(vp, p) &&
                            (vSplitter || v->fOutputPanel == nullptr);
            if (candidate)
                candidates.push_back(v);
        }
    }
    for (UIPartialProcessor* v : candidates) {
        PartialProcessor* vp = v->fProcessor;
        PString text("Connect to ");
        text += kStyleStart;
        text += v->GetProcessorNameAndIndex();
        text += kStyleEnd;
        text += input ? " output" : " input";
        menu->AddElement(MenuLink(text.String(), [this, p, vp, input] {
            // ConnectFromMenu takes the receiving module first. At an input p receives from vp; at
            // an output p feeds vp.
            if (input)
                ConnectFromMenu(p, vp);
            else
                ConnectFromMenu(vp, p);
            CloseTopMenuLayer();
        }));
    }
    UIWorkspacePrivate::ClassTable table =
        input ? UIWorkspacePrivate::InsertsAtInput() : UIWorkspacePrivate::InsertsAtOutput();
    for (int i = 0; i < table.count; i++)
        menu->AddElement(PrepareProcMenuItem(
            table.classes[i], 1, nullptr, [this, p, input](PartialProcessor* n, PBuffer* preset) {
                // The position of the null decides the side. At an input the new module goes
                // before p, at an output after p, and in both cases its other side has no
                // neighbour named.
                if (input)
                    InsertProcessor(n, nullptr, p, preset);
                else
                    InsertProcessor(n, p, nullptr, preset);
            }));
    AddSubmenuLinks(menu, [this, p](PartialProcessor* n, PBuffer* preset) {
        InsertProcessor(n, p, nullptr, preset);
    });
    return menu;
}

// Covers one connection, running from source to target. If either panel is missing the menu is
// returned empty, since there would be nothing to insert into or to disconnect.
UIElement* UIWorkspace::BuildConnectionMenu(UIPartialProcessor* source, UIPartialProcessor* target)
{
    UIElement* menu = NewMenu();
    if (source == nullptr || target == nullptr)
        return menu;
    PartialProcessor* s = source->fProcessor;
    PartialProcessor* t = target->fProcessor;
    // Both neighbours are given, s as the one before and t as the one behind, so that the new
    // module lands between them. The main items and the submenus use this same action.
    auto insert = [this, s, t](PartialProcessor* n, PBuffer* preset) {
        InsertProcessor(n, s, t, preset);
    };
    UIWorkspacePrivate::ClassTable table = UIWorkspacePrivate::InsertsIntoConnection();
    for (int i = 0; i < table.count; i++)
        menu->AddElement(PrepareProcMenuItem(table.classes[i], 1, nullptr, insert));
    AddSubmenuLinks(menu, insert);
    menu->AddElement(MenuLink("Disconnect", [this, s, t] {
        DisconnectProcessors(s, t);
        // The centring is done here because DisconnectProcessors does none itself. Another caller
        // of that method has to ask for it separately.
        if ((AutoCenter() & kCenterAfterDisconnect) != 0)
            CenterAllComponents();
        CloseTopMenuLayer();
    }));
    return menu;
}

UIElement* UIWorkspace::BuildAddSourceMenu()
{
    auto* menu = new UIBackground(kMenuBackground, 0);
    menu->SetGroupKind(UI_GROUP_VERTICAL);
    // With no editor the setting counts as off. The noise partials entry is then skipped and five
    // of the six sources are listed.
    bool noiseEditor = fEditor != nullptr && fEditor->exp_enable_noise_editor != 0;
    UIWorkspacePrivate::ClassTable table = UIWorkspacePrivate::SignalSources();
    for (int i = 0; i < table.count; i++) {
        if (table.classes[i] == kClassNoisePartials && !noiseEditor)
            continue;
        menu->AddElement(PrepareProcMenuItem(table.classes[i], 1, nullptr,
                                             [this](PartialProcessor* n, PBuffer* preset) {
                                                 InsertProcessor(n, nullptr, nullptr, preset);
                                             }));
    }
    return menu;
}

// The import form lists only the source-partials panels that exist, so it can be empty. The export
// form also offers a new module, and therefore has at least one item.
UIElement* UIWorkspace::BuildSourcePartialsMenu(bool exportTo,
                                                std::function<void(UIPartialProcessor*)> action)
{
    UIElement* menu = NewMenu();
    auto shared = std::make_shared<std::function<void(UIPartialProcessor*)>>(std::move(action));
    bool any = false;
    for (int i = 0; i < fPanels.CountItems(); i++) {
        UIPartialProcessor* panel = fPanels.ItemAt(i);
        if (panel->fProcessor->processor_class != kClassSourcePartials)
            continue;
        any = true;
        PString text(exportTo ? "Export to " : "Import from ");
        text += kStyleStart;
        text += panel->GetProcessorNameAndIndex();
        text += kStyleEnd;
        menu->AddElement(MenuLink(text.String(), [this, panel, shared] {
            if (*shared)
                (*shared)(panel);
            CloseTopMenuLayer();
        }));
    }
    if (exportTo) {
        // The separator divides existing targets from the new one, so it is left out when no
        // existing target stands above it.
        if (any)
            menu->AddElement(new UIBorder(BorderSeparatorKind(1), 1, 64000));
        menu->AddElement(PrepareProcMenuItem(kClassSourcePartials, 1, "Export to new ",
                                             [this, shared](PartialProcessor* n, PBuffer* preset) {
                                                 // InsertProcessor returns null when the module was
                                                 // refused, and the action is then not called, as
                                                 // there is no panel to export to. Otherwise it runs
                                                 // last, once the panel is in the list and the canvas
                                                 // has been rebuilt.
                                                 UIPartialProcessor* panel =
                                                     InsertProcessor(n, nullptr, nullptr, preset);
                                                 if ((AutoCenter() & kCenterAfterConnect) != 0)
                                                     CenterAllComponents();
                                                 if (panel != nullptr && *shared)
                                                     (*shared)(panel);
                                             }));
    }
    return menu;
}

// --- Graph edits -------------------------------------------------------------------------------

UIPartialProcessor* UIWorkspace::InsertProcessor(PartialProcessor* processor,
                                                 PartialProcessor* after, PartialProcessor* before,
                                                 PBuffer* preset)
{
    // The caller gives up its reference to the module: the sound takes it on success, and a new
    // module that is refused is released here. The result is the new panel, or null. Null does not
    // have to mean failure, because moving a module that the sound already holds creates no panel
    // either.
    if (processor == nullptr)
        return nullptr;
    // The sound and the panel list are read and changed under the view lock
    // (the sound's mutex, taken by its operations, inside it): a change of
    // the sound empties the canvas under it first.
    AutoLock view(ViewLock());
    // A queue means that the module is already held elsewhere, so only one without a queue is
    // released here.
    if (fSound == nullptr) {
        if (processor->queue == nullptr)
            processor->Release();
        return nullptr;
    }
    // Has to be read before the insertion. Afterwards a new module could no longer be told from
    // one that was only moved, and the code below would give the moved one a second panel or
    // release it on refusal.
    const bool hadQueue = processor->queue != nullptr;
    const bool inserted = fSound->InsertProcessorAfter(processor, after, before);
    // Applied only once the module is in the sound. The result is ignored, so a preset that cannot
    // be read does not undo the insertion.
    if (inserted && preset != nullptr)
        (void)fSound->UnflattenProcessorPreset(processor, *preset);
    if (!inserted) {
        // Refused: the sound did not take the reference. A module the
        // sound already held stays as it was.
        if (!hadQueue) {
            ReportCapacity();
            processor->Release();
        }
        return nullptr;
    }

    UIPartialProcessor* panel = nullptr;
    if (!hadQueue) {
        // A class without a panel still stays in the sound; it is just not listed, and the caller
        // gets null.
        panel = CreateUIProcessor(processor);
        if (panel != nullptr) {
            // The panel's place in the list follows its neighbour, and after counts more than
            // before. With A, B, C listed, after A gives index 1 and before C gives index 2. If
            // the neighbour has no panel in the list, after falls back to the front and before to
            // the end.
            int index = fPanels.CountItems();
            if (after != nullptr) {
                index = 0;
                for (int i = 0; i < fPanels.CountItems(); i++)
                    if (fPanels.ItemAt(i)->fProcessor == after) {
                        index = i + 1;
                        break;
                    }
            } else if (before != nullptr) {
                for (int i = 0; i < fPanels.CountItems(); i++)
                    if (fPanels.ItemAt(i)->fProcessor == before) {
                        index = i;
                        break;
                    }
            }
            fPanels.AddItem(panel, index);
            UpdateAllComponentTitles();
        }
    }
    // Needed for a moved module as well: no panel was added, but its connections have changed.
    RegenerateUI();
    if ((AutoCenter() & kCenterAfterInsert) != 0)
        CenterAllComponents();
    return panel;
}

// Gives null while the workspace is in no window. Callers hand the result straight to AutoLock,
// which therefore has to accept null.
shared_mutex* UIWorkspace::ViewLock() const
{
    UIWindowBase* window = Window();
    return window != nullptr ? window->ViewHierarchyLocker() : nullptr;
}

// Shows something only when the sound has left a message. A connection refused for a reason that
// sets none passes without a notice.
void UIWorkspace::ReportCapacity()
{
    if (fSound == nullptr || fSound->CapacityMessage().IsEmpty())
        return;
    if (UIWindowBase* window = Window())
        window->AddAnimatedErrorMessageV2(fSound->CapacityMessage());
}

void UIWorkspace::ConnectFromMenu(PartialProcessor* target, PartialProcessor* source)
{
    if (fSound == nullptr)
        return;
    bool connected;
    {
        // Only the sound's own edit runs under this lock, and the block ends before the message
        // and the rebuild. ConnectProcessors takes the sound's mutex inside it, in the same order
        // as the other edits; the reverse order could deadlock with them.
        AutoLock view(ViewLock());
        connected = fSound->ConnectProcessors(target, source);
    }
    if (!connected)
        ReportCapacity();
    RegenerateUI();
    if ((AutoCenter() & kCenterAfterConnect) != 0)
        CenterAllComponents();
}

// The same edit as ConnectFromMenu but without the centring. Mind the arguments: the target comes
// first here, while DisconnectProcessors takes the source first.
void UIWorkspace::ConnectProcessors(PartialProcessor* target, PartialProcessor* source)
{
    if (fSound == nullptr)
        return;
    bool connected;
    {
        AutoLock view(ViewLock());
        connected = fSound->ConnectProcessors(target, source);
    }
    if (!connected)
        ReportCapacity();
    RegenerateUI();
}

void UIWorkspace::DisconnectProcessors(PartialProcessor* source, PartialProcessor* target)
{
    if (fSound == nullptr || source == nullptr || target == nullptr)
        return;
    {
        AutoLock view(ViewLock());
        // The Internal calls expect the mutex to be held already. It covers both, so no other
        // thread can change the graph between the disconnection and the update of the capacities.
        std::lock_guard<std::mutex> lock(fSound->mutex);
        // An item built before another edit may name modules that have left
        // the sound since, or a connection that is gone: the sound refuses.
        if (!fSound->DisconnectProcessorsInternal(source, target))
            return;
        (void)fSound->UpdateCapacitiesInternal();
    }
    // Reached only when a connection was really removed. A refusal returns earlier and leaves the
    // canvas as it was.
    RegenerateUI();
}

// Works in stages: check the panel, close what still uses the module, take the module out of the
// sound and the panel out of the list, bring a detached panel home, then free the panel and last
// of all the module. The module goes last because the panel points to it.
void UIWorkspace::RemoveProcessor(UIPartialProcessor* panel)
{
    // The panel is only a pointer from a message: it is looked up among the
    // workspace's own under the view lock, before and after the waits
    // below, and followed only when listed.
    auto listed = [this, panel] {
        // The order of the tests matters. IndexOfPanel must succeed before panel->fProcessor is
        // read, since the pointer may belong to a panel that has already been freed.
        return panel != nullptr && fSound != nullptr && IndexOfPanel(panel) >= 0 &&
               panel->fProcessor != nullptr && panel->fProcessor->queue != nullptr;
    };
    UIWindowBase* window = Window();
    {
        UIViewLock lock(window);
        // Nothing has been changed at this point, so giving up when the lock cannot be had leaves
        // the sound and the canvas whole.
        if ((window != nullptr && !lock.IsLocked()) || !listed())
            return;
    }
    // Pop-ups opened from the panel (a timeline's time-mode layer, a
    // parameter's controller list) hold the module's parameters: they close
    // before the module goes, and so does a press being handled on it. A
    // caller holding the view lock (a window thread's handler) sets it aside
    // for these waits; the panel is looked up again below.
    if (window != nullptr) {
        auto waits = [window, panel] {
            window->RemoveLayersOpenedFrom(panel);
            window->InterruptInput();
        };
        if (window->ViewHierarchyLocker()->IsLockedByCurrentThread())
            (void)window->RunWithViewLockSetAside(waits);
        else
            waits();
    }
    PartialProcessor* processor = nullptr;
    {
        AutoLock view(ViewLock());
        if (!listed())
            return; // gone meanwhile, with the sound it belonged to
        // Kept in a local because the panel is gone by the time the module is released. Taking the
        // module out of the sound does not end it; the Release below gives up the remaining
        // reference.
        processor = panel->fProcessor;
        fSound->RemoveProcessor(processor);
        fPanels.RemoveItem(panel);
        // Cleared in the same locked block that unlists the panel, so that the anchor never points
        // to a panel about to be freed.
        if (fAnchorPanel == panel)
            fAnchorPanel = nullptr;
    }

    // A panel in a window of its own comes home now, on this thread: no
    // waiting for the window's looper, which a caller holding a view lock
    // could keep from ever getting there.
    CloseDetachedWindow(panel);
    if (panel->fDetached != 0) {
        // Its window's own close did not finish within the limit: the panel
        // (and the module it shows) are left to that window rather than
        // freed under it.
        RegenerateUI();
        return;
    }

    if (window != nullptr && panel->Parent() == this) {
        AutoLock lock(window->ViewHierarchyLocker());
        (void)RemoveElement(panel, false);
        processor->Release();
        RegenerateUI();
    } else {
        // A panel inside another element is removed through that parent; one with no parent has
        // nothing that would free it and is deleted directly.
        if (panel->Parent() != nullptr)
            (void)panel->Parent()->RemoveElement(panel, false);
        else
            delete panel;
        processor->Release();
        RegenerateUI();
    }
    if ((AutoCenter() & kCenterAfterRemove) != 0)
        CenterAllComponents();
}
