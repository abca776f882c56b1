#pragma once

#include "editor/panels/UIPartialProcessor.h"

class Splitter;

// The Splitter's panel: the base's image button alone (splitters have no
// settings). Threads and ownership as its base.
class UISplitter : public UIPartialProcessor
{
public:
    UISplitter(Splitter* module, UIWorkspace* workspace);
    ~UISplitter() override;

    Splitter* Module() const { return fModule; }

private:
    Splitter* fModule = nullptr; // not owned
};
