/*
 * Passes the adder to the base panel and keeps a typed pointer.
 */
#include "editor/panels/graph/UIAdder.h"

#include "engine/graph/Adder.h"

UIAdder::UIAdder(Adder* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
}

UIAdder::~UIAdder() = default;
