#pragma once

#include <cstdint>
#include <memory>
#include <optional>

class PartialProcessor;
class Partials;
class SoundManager;
class SourcePartials;
class UIWindowBase;

// The quick preview of the partial panels: a sound of its own (a partial
// source module and an envelope) on the sound manager's private channel 16,
// which only the previews address.
//
// Each start replaces the channel's sound; the channel deletes the sound it
// replaces, and any other editor may replace it too. A panel therefore never
// keeps a pointer into a preview sound: it keeps the ticket its start
// returned and reaches the preview module only through Access, which finds
// the preview still installed (its sound not yet deleted) or does nothing.
// The preview module never reads a panel's data: it plays its own copy of
// the partials, which the panel hands over through Update.
//
// Threads: editor threads (never the audio thread). A registry mutex guards
// which previews are alive; a preview sound's destructor takes it, so a
// sound cannot go while Access runs on it. Lock order: the registry mutex,
// then the preview sound's mutex. Never called with a sound's mutex held.
namespace quick_preview
{
// Private channel byte of the previews.
inline constexpr unsigned char kChannel = 16;

// Names one started preview; 0 is none.
struct Ticket {
    SoundManager* manager = nullptr;
    std::uint64_t serial = 0;
    bool Valid() const { return manager != nullptr && serial != 0; }
};

// What a panel gives the module of a new preview.
struct Setup {
    // Copied into the module's own set (may be null: an empty set).
    const Partials* partials = nullptr;
    // The source module whose editing unit and octave the preview takes;
    // may be null.
    const SourcePartials* like = nullptr;
    unsigned char note = 45;
    float velocity = 1.0f;
};

// Builds the preview sound, installs it on channel 16 of the manager
// (creating the channel when missing) and presses the note there. An
// invalid ticket when there is no manager.
Ticket Start(SoundManager* manager, const Setup& setup);

// Start for a panel in a window, which may hold the window's view lock: a
// change of a channel's sound starts holding none (another thread inside a
// change may be waiting for it), so the caller's hold is set aside meanwhile
// (nothing to set aside for a null window). Nothing, with no preview left
// playing, when the caller holds another window's lock too or the panel
// went meanwhile (`life` expired): the caller then touches nothing of the
// panel.
std::optional<Ticket> StartForPanel(UIWindowBase* window, const std::weak_ptr<char>& life,
                                    SoundManager* manager, const Setup& setup);

// The same for a source module the caller made (a noise source, say): the
// preview takes it, plays `played` (a set inside it, already filled) and
// after each Update calls `changed` (null: nothing) under the preview sound's
// mutex, for the module to recompute what its voices play. Access then
// finds no SourcePartials for the ticket. An invalid ticket, with the module
// deleted, when there is no manager or set.
Ticket StartWith(SoundManager* manager, PartialProcessor* module, Partials* played,
                 void (*changed)(PartialProcessor* module), unsigned char note, float velocity);

// True while the ticket's preview sound is still installed on its channel.
bool IsAlive(const Ticket& ticket);

// Replaces the live preview's partials with a copy of `partials`, under the
// preview sound's mutex (the audio thread waits at most for the copy).
// False, with nothing done, when the preview has gone.
bool Update(const Ticket& ticket, const Partials& partials);

// Calls `visit` with the ticket's preview module under the preview sound's
// mutex while the preview is still alive and its module is a SourcePartials
// made by Start; false otherwise.
bool Access(const Ticket& ticket, void (*visit)(SourcePartials* module, void* user), void* user);

// Calls `visit` with the ticket's preview module, whatever its class, under
// the preview sound's mutex while the preview is still alive (for copies
// that Update does not make, such as noise sections); false otherwise.
bool Visit(const Ticket& ticket, void (*visit)(PartialProcessor* module, void* user), void* user);

// All notes off on channel 16 while the ticket's preview is still the one
// installed there; false (nothing sent) once another preview replaced it.
bool StopIfAlive(const Ticket& ticket);

// All notes off on channel 16 of the manager (nothing for null).
void StopNotes(SoundManager* manager);
// Restarts the preview on another note (all notes off, then the note).
void PlayNote(SoundManager* manager, unsigned char note, float velocity);
} // namespace quick_preview
