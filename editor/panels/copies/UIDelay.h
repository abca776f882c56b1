#pragma once

#include "editor/panels/UIPartialProcessor.h"

class Delay;
class UIDurationEntry;

// The Delay module's panel: one duration entry (milliseconds or quarter
// notes) for the delay. Threads and ownership as its base.
class UIDelay : public UIPartialProcessor
{
public:
    static constexpr float kMostQuarterNotes = 16.0f;
    static constexpr float kQuarterNoteStep = 0.001f;

    UIDelay(Delay* module, UIWorkspace* workspace);
    ~UIDelay() override;

    // The entry shows the module's delay.
    void ProcessorInternalsChanged() override;

    Delay* Module() const { return fModule; }
    UIDurationEntry* Entry() const { return fEntry; }

private:
    Delay* fModule = nullptr;          // not owned
    UIDurationEntry* fEntry = nullptr; // in the column
};
