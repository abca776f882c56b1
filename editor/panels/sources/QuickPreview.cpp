#include "editor/panels/sources/QuickPreview.h"

namespace quick_preview
{
Ticket Start(SoundManager*, const Setup&)
{
    return {};
}

bool IsAlive(const Ticket&)
{
    return false;
}

bool Update(const Ticket&, const Partials&)
{
    return false;
}

bool Access(const Ticket&, void (*)(SourcePartials*, void*), void*)
{
    return false;
}

void StopNotes(SoundManager*) {}

void PlayNote(SoundManager*, unsigned char, float) {}
} // namespace quick_preview
