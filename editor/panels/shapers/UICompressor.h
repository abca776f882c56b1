#pragma once

#include "editor/panels/UIPartialProcessor.h"

class Compressor;
class UIMIDIParameter;

// The Compressor's panel: one row, "Compression". Threads and ownership as its base.
class UICompressor : public UIPartialProcessor
{
public:
    UICompressor(Compressor* module, UIWorkspace* workspace);
    ~UICompressor() override;

    // The row re-reads its parameter.
    void ProcessorInternalsChanged() override;

    Compressor* Module() const { return fModule; }
    UIMIDIParameter* Row() const { return fRow; }

private:
    Compressor* fModule = nullptr;      // not owned
    UIMIDIParameter* fRow = nullptr; // in the column
};
