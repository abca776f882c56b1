#pragma once

#include "editor/panels/UIPartialProcessor.h"

class Adder;

// The Adder's panel: the base's image button alone (adders have no
// settings). Threads and ownership as its base.
class UIAdder : public UIPartialProcessor
{
public:
    UIAdder(Adder* module, UIWorkspace* workspace);
    ~UIAdder() override;

    Adder* Module() const { return fModule; }

private:
    Adder* fModule = nullptr; // not owned
};
