#pragma once

#include "editor/panels/UIPartialProcessor.h"

class Inharmonicity;
class UICheckBox;
class UIMIDIParameter;

// The Inharmonicity module's panel: the amount's row and the piano check
// box, which disables the row while the module follows the note. Threads
// and ownership as its base.
class UIInharmonicity : public UIPartialProcessor
{
public:
    UIInharmonicity(Inharmonicity* module, UIWorkspace* workspace);
    ~UIInharmonicity() override;

    void ProcessorInternalsChanged() override;

    Inharmonicity* Module() const { return fModule; }
    UIMIDIParameter* InharmonicityRow() const { return fInharmonicity; }
    UICheckBox* PianoBox() const { return fPiano; }

private:
    // The module's piano flag from the box; the row follows.
    void PianoChanged(bool piano);

    Inharmonicity* fModule = nullptr;          // not owned
    UIMIDIParameter* fInharmonicity = nullptr; // in the column
    UICheckBox* fPiano = nullptr;              // in the column
};
