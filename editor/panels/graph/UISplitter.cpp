/*
 * Passes the splitter to the base panel and keeps its own typed pointer.
 */
#include "editor/panels/graph/UISplitter.h"

#include "engine/graph/Splitter.h"

UISplitter::UISplitter(Splitter* module, UIWorkspace* workspace)
    : UIPartialProcessor(module, workspace), fModule(module)
{
}

UISplitter::~UISplitter() = default;
