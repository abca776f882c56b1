/*
 * Turns a sound's processing modules into a drawable layout: boxes in nested rows and columns,
 * joined by line segments. BuildGraph translates queue links into node indices, and BuildTree
 * applies rules that merge top-level containers until none of them fits. SizePass then measures
 * upwards from the leaves and PositionPass places downwards from the root, filling in the parent
 * pointers that GenerateConnectionsAndJunctions needs to route its lines. The steps need this
 * order, because the later ones read what the earlier ones stored in the nodes, routes and
 * containers. JunctionAt and SegmentAt search the geometry left by the last step.
 */
#include "editor/workspace/WorkspaceLayout.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"

#include <algorithm>
#include <cmath>
#include <mutex>

bool LayoutNode::IsAdder() const
{
    return processorClass == kClassAdder;
}

bool LayoutNode::IsSplitter() const
{
    return processorClass == kClassSplitter;
}

// --- LayoutContainer -----------------------------------------------------------------

bool LayoutContainer::IncludesUnprocessedAdder(std::vector<LayoutNode> const& nodes) const
{
    // IsLeaf has to be tested first, because node is used as an index into nodes and only a leaf
    // has a usable one. One unprocessed adder at any depth is enough to make the whole container
    // count.
    if (IsLeaf() && nodes[static_cast<std::size_t>(node)].IsAdder() && !processed)
        return true;
    for (LayoutContainer const* child : children)
        if (child->IncludesUnprocessedAdder(nodes))
            return true;
    return false;
}

bool LayoutContainer::IncludesUnprocessedSplitter(std::vector<LayoutNode> const& nodes) const
{
    if (IsLeaf() && nodes[static_cast<std::size_t>(node)].IsSplitter() && !processed)
        return true;
    for (LayoutContainer const* child : children)
        if (child->IncludesUnprocessedSplitter(nodes))
            return true;
    return false;
}

bool LayoutContainer::IncludesNode(int n) const
{
    // kNone means "no module", so it is rejected before the comparison; otherwise a container
    // without a module could match it.
    if (n == LayoutNode::kNone)
        return false;
    if (node == n)
        return true;
    for (LayoutContainer const* child : children)
        if (child->IncludesNode(n))
            return true;
    return false;
}

// Returns the container that carries the node itself, not the top-level one around it.
// CreateConnection starts from this result and climbs through the parent pointers.
LayoutContainer* LayoutContainer::FindContainerForNode(int n)
{
    if (n == LayoutNode::kNone)
        return nullptr;
    if (node == n)
        return this;
    for (LayoutContainer* child : children)
        if (LayoutContainer* found = child->FindContainerForNode(n))
            return found;
    return nullptr;
}

int LayoutContainer::LocateInputNode() const
{
    // A leaf is its own input. A container with neither module nor children, such as the channel
    // ApplyDiamonds makes, yields kNone, so callers must be ready for that value.
    if (IsLeaf())
        return node;
    if (children.empty())
        return LayoutNode::kNone;
    // The first child's top; a row's top is its first member's, and a
    // container without a module of its own is searched down its last
    // children (the arrangement the rules build: [head, row, tail]).
    LayoutContainer const* c = children.front();
    while (!c->IsLeaf()) {
        if (c->children.empty())
            return LayoutNode::kNone;
        c = c->children.back();
    }
    return c->node;
}

int LayoutContainer::LocateOutputNode() const
{
    LayoutContainer const* c = this;
    // Follows the last child at each level: a column [a, [b, c]] gives c. For a row, the last
    // member answers for the whole row.
    while (!c->IsLeaf()) {
        if (c->children.empty())
            return LayoutNode::kNone;
        c = c->children.back();
    }
    return c->node;
}

// --- Graph -----------------------------------------------------------------------------

void WorkspaceLayout::Clear()
{
    // These are cleared together because fTop and the channels in routes are plain pointers to
    // containers owned by fOwned; keeping either one alone would leave dangling pointers.
    nodes.clear();
    routes.clear();
    junctions.clear();
    segments.clear();
    fTop.clear();
    fOwned.clear();
}

// Fills one node per list entry, so a node's index equals its position in processors. Any old tree
// is dropped first, since its leaves hold indices into the previous node list.
void WorkspaceLayout::BuildGraph(Sound* sound, std::vector<PartialProcessor*> const& processors)
{
    routes.clear();
    fTop.clear();
    fOwned.clear();
    nodes.assign(processors.size(), LayoutNode());

    // "The node of x": the first node in list order whose module is x.
    auto nodeOf = [&processors](PartialProcessor const* processor) {
        if (processor == nullptr)
            return LayoutNode::kNone;
        // A linear search, so a module listed twice resolves to its first index, and one that is
        // not in the list gives kNone.
        for (std::size_t i = 0; i < processors.size(); i++)
            if (processors[i] == processor)
                return static_cast<int>(i);
        return LayoutNode::kNone;
    };

    // Declared outside the if so that the lock lasts until the function returns, covering all the
    // queue reads below. std::mutex is not recursive, so nothing called in the loop may lock
    // sound->mutex again. Without a sound nothing is locked.
    std::unique_lock<std::mutex> lock;
    if (sound != nullptr)
        lock = std::unique_lock<std::mutex>(sound->mutex);

    for (std::size_t i = 0; i < processors.size(); i++) {
        PartialProcessor* p = processors[i];
        LayoutNode& node = nodes[i];
        node.processor = p;
        // A null entry keeps its default node instead of being skipped, so that later indices
        // still match the list.
        if (p == nullptr)
            continue;
        node.processorClass = p->processor_class;
        node.kind = p->kind;
        node.queue = p->queue;
        // Counts all target queues, including those that give no entry in outputs below.
        // ApplyContinuations uses it to tell a splitter with targets from one without.
        node.targetQueueCount = p->targets.CountItems();

        // An adder uses the inputs list and leaves input at its default; all other modules use
        // input. One unresolved source queue is enough for the warning, while the sources that do
        // resolve are still recorded.
        if (node.IsAdder()) {
            for (int s = 0; s < p->sources.CountItems(); s++) {
                ProcessorQueue* q = p->sources.ItemAt(s);
                int in = q != nullptr ? nodeOf(q->LastProcessor()) : LayoutNode::kNone;
                if (in != LayoutNode::kNone)
                    node.inputs.push_back(in);
                else
                    node.inputWarning = kInputWarning;
            }
            if (p->sources.CountItems() == 0)
                node.inputWarning = kInputWarning;
        } else {
            PartialProcessor* in = sound != nullptr ? sound->FindInputOfInternal(p) : nullptr;
            if (in == nullptr) {
                // A source module needs no input, so only the other kinds are warned about. With a
                // null sound this branch is taken for each module that is not an adder.
                if (p->kind != PartialProcessor::kKindSource)
                    node.inputWarning = kInputWarning;
            } else {
                node.input = nodeOf(in);
                if (node.input == LayoutNode::kNone)
                    node.inputWarning = kInputWarning;
            }
        }

        // Mirrors the adder case: a splitter fills outputs and leaves output at its default.
        // GenerateConnectionsAndJunctions relies on that to choose between one line and several.
        if (node.IsSplitter()) {
            for (int t = 0; t < p->targets.CountItems(); t++) {
                ProcessorQueue* q = p->targets.ItemAt(t);
                int out = q != nullptr ? nodeOf(q->FirstProcessor()) : LayoutNode::kNone;
                if (out != LayoutNode::kNone)
                    node.outputs.push_back(out);
            }
        } else {
            PartialProcessor* out = sound != nullptr ? sound->FindOutputOfInternal(p) : nullptr;
            // Having no output at all raises no warning; only an output that is missing from the
            // processor list does.
            if (out != nullptr) {
                node.output = nodeOf(out);
                if (node.output == LayoutNode::kNone)
                    node.outputWarning = kOutputWarning;
            }
        }
    }
}

// --- Tree --------------------------------------------------------------------------------

LayoutContainer* WorkspaceLayout::NewContainer(bool vertical)
{
    // Each container is allocated separately, so the raw pointers stay valid while fOwned grows.
    // Containers merged into others remain owned here until fOwned is cleared.
    fOwned.push_back(std::make_unique<LayoutContainer>());
    LayoutContainer* c = fOwned.back().get();
    c->vertical = vertical;
    return c;
}

// Searches whole subtrees, so a node buried in a column leads to that column. The rules use this
// to merge complete blocks rather than single modules.
LayoutContainer* WorkspaceLayout::TopLevelIncluding(int n) const
{
    if (n == LayoutNode::kNone)
        return nullptr;
    for (LayoutContainer* c : fTop)
        if (c->IncludesNode(n))
            return c;
    return nullptr;
}

int WorkspaceLayout::IndexInTop(LayoutContainer* container) const
{
    for (std::size_t i = 0; i < fTop.size(); i++)
        if (fTop[i] == container)
            return static_cast<int>(i);
    return -1;
}

// Looks the container up by pointer, so it still works after earlier removals have shifted the
// indices. A container that is no longer at the top level is ignored.
void WorkspaceLayout::RemoveFromTop(LayoutContainer* container)
{
    int index = IndexInTop(container);
    if (index >= 0)
        fTop.erase(fTop.begin() + index);
}

// Rule A: runs of leaves of one queue become a column.
bool WorkspaceLayout::ApplyChains()
{
    auto chainLeaf = [this](LayoutContainer const* c) {
        return c->IsLeaf() && c->children.empty() &&
               nodes[static_cast<std::size_t>(c->node)].IsOrdinary();
    };
    for (std::size_t i = 0; i + 1 < fTop.size(); i++) {
        if (!chainLeaf(fTop[i]))
            continue;
        void const* queue = nodes[static_cast<std::size_t>(fTop[i]->node)].queue;
        std::size_t end = i + 1;
        // Extends the run as far as neighbours share the queue. With leaves a, b, c of one queue
        // followed by d, i is 0 and end becomes 3; entries 1 and 2 are erased and the list becomes
        // [column, d].
        while (end < fTop.size() && chainLeaf(fTop[end]) &&
               nodes[static_cast<std::size_t>(fTop[end]->node)].queue == queue)
            end++;
        if (end - i < 2)
            continue;
        LayoutContainer* column = NewContainer(true);
        column->children.assign(fTop.begin() + static_cast<std::ptrdiff_t>(i),
                                fTop.begin() + static_cast<std::ptrdiff_t>(end));
        fTop.erase(fTop.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   fTop.begin() + static_cast<std::ptrdiff_t>(end));
        fTop[i] = column;
        return true;
    }
    return false;
}

// Rule B: a column continues with the container that starts with its
// output.
bool WorkspaceLayout::ApplyContinuations()
{
    for (std::size_t i = 0; i < fTop.size(); i++) {
        LayoutContainer* c = fTop[i];
        int p = LayoutNode::kNone;
        if (c->IsLeaf()) {
            // Only an ordinary leaf continues here. Single adders and splitters are left to the
            // rules that also place their inputs or outputs.
            if (c->vertical && nodes[static_cast<std::size_t>(c->node)].IsOrdinary())
                p = c->node;
        } else if (c->vertical) {
            p = c->LocateOutputNode();
        }
        if (p == LayoutNode::kNone)
            continue;
        int out = nodes[static_cast<std::size_t>(p)].output;
        if (out == LayoutNode::kNone)
            continue;
        LayoutContainer* d = TopLevelIncluding(out);
        // An output inside c itself, as in a loop, must not be joined, or the new column would
        // hold the same container twice.
        if (d == nullptr || d == c)
            continue;
        if (d->IsLeaf()) {
            LayoutNode const& dn = nodes[static_cast<std::size_t>(d->node)];
            // An adder or a splitter with targets must first be placed together with its branches.
            // A splitter without target queues has no row to wait for, so it may end the column.
            if (dn.IsAdder() || (dn.IsSplitter() && dn.targetQueueCount > 0))
                continue;
        }
        // The output must be the entry of d. If it were somewhere inside, stacking d below c would
        // put other modules between the two connected ones.
        if (d->LocateInputNode() != out)
            continue;
        LayoutContainer* column = NewContainer(true);
        column->children = {c, d};
        fTop[i] = column;
        RemoveFromTop(d);
        return true;
    }
    return false;
}

// Rule C: a splitter whose branches all meet in one adder becomes
// [splitter, row of branches, adder]; a direct connection between the two
// gets an empty channel in the row.
bool WorkspaceLayout::ApplyDiamonds()
{
    for (std::size_t i = 0; i < fTop.size(); i++) {
        LayoutContainer* cs = fTop[i];
        if (!cs->IsLeaf())
            continue;
        int s = cs->node;
        LayoutNode const& sn = nodes[static_cast<std::size_t>(s)];
        if (!sn.IsSplitter() || sn.outputs.empty())
            continue;
        auto isOutput = [&sn](int n) {
            return std::find(sn.outputs.begin(), sn.outputs.end(), n) != sn.outputs.end();
        };
        std::vector<LayoutContainer*> branches;
        int adder = LayoutNode::kNone;
        bool refused = false;
        for (LayoutContainer* d : fTop) {
            // Branches are found by their entry node, so a chain already merged into a column
            // takes part as one branch.
            if (!isOutput(d->LocateInputNode()))
                continue;
            int lp = d->LocateOutputNode();
            if (lp == LayoutNode::kNone)
                continue;
            LayoutNode const& ln = nodes[static_cast<std::size_t>(lp)];
            int out = ln.output;
            // The adder itself shows up here when the splitter feeds it directly; it is skipped as
            // a branch and gets its channel below. Containers whose end has no output are passed
            // over without refusing the diamond.
            if (out == LayoutNode::kNone || ln.IsAdder())
                continue;
            // One branch that leads to something other than an adder, or to a second adder, rules
            // out the diamond for this splitter.
            if (!nodes[static_cast<std::size_t>(out)].IsAdder() ||
                (adder != LayoutNode::kNone && out != adder)) {
                refused = true;
                break;
            }
            adder = out;
            branches.push_back(d);
        }
        if (refused || adder == LayoutNode::kNone)
            continue;
        // Example: splitter 0 has outputs 1, 2 and 3, and 1 and 2 feed adder 3. The branches are 1
        // and 2, and since 3 is also an output, a channel joins them: [0, row of 1, 2 and channel,
        // 3]. The route lets CreateConnection draw the line from 0 to 3 through the channel.
        if (isOutput(adder)) {
            LayoutContainer* channel = NewContainer(true);
            branches.push_back(channel);
            routes.push_back({s, adder, channel});
        }
        LayoutContainer* x = nullptr;
        for (LayoutContainer* c : fTop)
            if (c->node == adder) {
                x = c;
                break;
            }
        if (x == nullptr)
            continue;
        LayoutContainer* row = NewContainer(false);
        row->children = branches;
        LayoutContainer* diamond = NewContainer(true);
        diamond->children = {cs, row, x};
        // The slot is replaced before the removals, while i is still the right index; erasing
        // earlier entries would shift it.
        fTop[i] = diamond;
        for (LayoutContainer* b : branches)
            RemoveFromTop(b);
        RemoveFromTop(x);
        return true;
    }
    return false;
}

// Whether a router waits: a container holding one of its neighbours still
// holds an adder or splitter that no rule has placed yet.
bool WorkspaceLayout::Waits(std::vector<int> const& neighbours) const
{
    for (int n : neighbours) {
        LayoutContainer const* c = TopLevelIncluding(n);
        if (c != nullptr &&
            (c->IncludesUnprocessedAdder(nodes) || c->IncludesUnprocessedSplitter(nodes)))
            return true;
    }
    return false;
}

// The top-level containers holding `neighbours`, in order, each once: a
// container holding several of them is one member of the row, not several
// copies of it.
std::vector<LayoutContainer*> WorkspaceLayout::RowOf(std::vector<int> const& neighbours) const
{
    std::vector<LayoutContainer*> row;
    for (int n : neighbours) {
        LayoutContainer* c = TopLevelIncluding(n);
        if (c != nullptr && std::find(row.begin(), row.end(), c) == row.end())
            row.push_back(c);
    }
    return row;
}

// The row leaves the top level and `x`, now processed, is replaced by a
// column of the row (side by side) above or below it.
void WorkspaceLayout::JoinRow(LayoutContainer* x, std::vector<LayoutContainer*> const& row,
                              bool rowAbove)
{
    for (LayoutContainer* c : row)
        RemoveFromTop(c);
    // x must not be part of the row, or its lookup below would fail. The callers ensure this
    // through Waits: x is still unprocessed when they ask, so a node that is its own neighbour
    // makes them wait.
    x->processed = true;
    LayoutContainer* h = NewContainer(false);
    h->children = row;
    LayoutContainer* column = NewContainer(true);
    column->children =
        rowAbove ? std::vector<LayoutContainer*>{h, x} : std::vector<LayoutContainer*>{x, h};
    fTop[static_cast<std::size_t>(IndexInTop(x))] = column;
}

// Rule D: an adder goes below the row of its inputs.
bool WorkspaceLayout::ApplyAdders()
{
    for (std::size_t i = 0; i < fTop.size(); i++) {
        LayoutContainer* x = fTop[i];
        if (!x->IsLeaf())
            continue;
        LayoutNode const& a = nodes[static_cast<std::size_t>(x->node)];
        if (!a.IsAdder() || Waits(a.inputs))
            continue;
        std::vector<LayoutContainer*> row = RowOf(a.inputs);
        // An adder without resolved inputs has nothing to stand below and stays at the top level.
        // ApplySplitters makes the matching check on outputs.
        if (row.empty())
            continue;
        JoinRow(x, row, true);
        return true;
    }
    return false;
}

// Rule E: a splitter goes above the row of its outputs.
bool WorkspaceLayout::ApplySplitters()
{
    for (std::size_t i = 0; i < fTop.size(); i++) {
        LayoutContainer* x = fTop[i];
        if (!x->IsLeaf())
            continue;
        LayoutNode const& s = nodes[static_cast<std::size_t>(x->node)];
        if (!s.IsSplitter() || s.outputs.empty() || Waits(s.outputs))
            continue;
        JoinRow(x, RowOf(s.outputs), false);
        return true;
    }
    return false;
}

// Rule F: a splitter with one output that feeds an adder not yet placed
// goes below its input's column.
bool WorkspaceLayout::ApplySingleOutputSplitters()
{
    for (std::size_t i = 0; i < fTop.size(); i++) {
        LayoutContainer* k = fTop[i];
        if (!k->IsLeaf())
            continue;
        LayoutNode const& s = nodes[static_cast<std::size_t>(k->node)];
        if (!s.IsSplitter() || s.outputs.size() != 1)
            continue;
        LayoutContainer const* o = TopLevelIncluding(s.outputs[0]);
        // This pair would otherwise block itself: the adder waits for the unprocessed splitter,
        // and the splitter waits for the unprocessed adder.
        if (o == nullptr || !o->IsLeaf() || o->processed ||
            !nodes[static_cast<std::size_t>(o->node)].IsAdder())
            continue;
        if (s.input == LayoutNode::kNone)
            continue;
        LayoutContainer* e = TopLevelIncluding(s.input);
        // The input has to be the bottom module of e, so that the splitter lands directly beneath
        // the module that feeds it.
        if (e == nullptr || e == k || e->LocateOutputNode() != s.input)
            continue;
        // Marking the splitter as processed is what lets ApplyAdders place the adder in a later
        // step, unless another neighbour still makes it wait.
        k->processed = true;
        LayoutContainer* column = NewContainer(true);
        column->children = {e, k};
        fTop[static_cast<std::size_t>(IndexInTop(e))] = column;
        RemoveFromTop(k);
        return true;
    }
    return false;
}

void WorkspaceLayout::BuildTree()
{
    fTop.clear();
    fOwned.clear();
    routes.clear();
    for (std::size_t i = 0; i < nodes.size(); i++) {
        LayoutContainer* leaf = NewContainer(true);
        leaf->node = static_cast<int>(i);
        fTop.push_back(leaf);
    }
    // Every application shrinks the working list or wraps one of its leaves
    // for good, so the passes end.
    bool changed = true;
    // Each rule makes at most one change and returns, as its loop index is stale afterwards, so
    // the inner loops call it again. The outer loop repeats because a late rule can enable an
    // early one: a column ending in an adder can then be continued by ApplyContinuations.
    while (changed) {
        changed = false;
        while (ApplyChains())
            changed = true;
        while (ApplyContinuations())
            changed = true;
        while (ApplyDiamonds())
            changed = true;
        while (ApplyAdders())
            changed = true;
        while (ApplySplitters())
            changed = true;
        while (ApplySingleOutputSplitters())
            changed = true;
    }
    // Whatever could not be joined is set side by side, so the tree has a single root. One
    // remaining container is already the root, and an empty graph leaves fTop empty.
    if (fTop.size() >= 2) {
        LayoutContainer* root = NewContainer(false);
        root->children = fTop;
        fTop.assign(1, root);
    }
}

// --- Passes --------------------------------------------------------------------------------

void WorkspaceLayout::SizePass(LayoutContainer* c, float moduleWidth, float gapX, float gapY,
                               MetricsFunction const& metrics) const
{
    if (c == nullptr)
        return;
    if (!c->children.empty()) {
        float width = 0.0f;
        float height = 0.0f;
        for (LayoutContainer* child : c->children) {
            SizePass(child, moduleWidth, gapX, gapY, metrics);
            if (c->vertical) {
                width = std::max(width, child->width);
                height += child->height;
            } else {
                width += child->width;
                height = std::max(height, child->height);
            }
        }
        // Gaps lie only between children: three children of height 40, 60 and 40 with a gapY of 10
        // make a column 140 + 2 * 10 = 160 high.
        float gaps = static_cast<float>(c->children.size() - 1);
        if (c->vertical)
            height += gaps * gapY;
        else
            width += gaps * gapX;
        c->width = width;
        c->height = height;
    } else if (c->IsLeaf()) {
        LeafMetrics m = metrics ? metrics(c->node) : LeafMetrics();
        // Guards the division below against a zero or negative reference width.
        float referenceWidth = m.referenceWidth > 0.0f ? m.referenceWidth : 1.0f;
        c->width = std::min(moduleWidth, m.maxWidth);
        // The height keeps the reference proportions at moduleWidth: a 200 by 100 reference at a
        // moduleWidth of 120 gives 60. Width and height are capped separately, so a cap on one
        // does not rescale the other.
        c->height = std::min(m.referenceHeight / referenceWidth * moduleWidth, m.maxHeight);
    } else {
        // An empty channel gets the width of a module, so the line has room between the branches.
        // Its height is provisional, as PositionPass stretches it to the row.
        c->width = moduleWidth;
        c->height = 10.0f;
    }
}

void WorkspaceLayout::PositionPass(LayoutContainer* c, PPoint origin, float gapX, float gapY,
                                   PlaceFunction const& place) const
{
    if (c == nullptr)
        return;
    c->position = origin;
    if (c->IsLeaf()) {
        // The edges are rounded, not the size, so boxes that share an edge meet on the same pixel.
        // With x at 10.4 and a width of 20.3, left is 10 and right is 31. The stored position
        // stays unrounded.
        float l = std::floor(origin.x + 0.5f);
        float t = std::floor(origin.y + 0.5f);
        float r = std::floor(origin.x + c->width + 0.5f);
        float b = std::floor(origin.y + c->height + 0.5f);
        if (place)
            place(c->node, PRect(l, t, r, b));
        return;
    }
    PPoint p = origin;
    if (c->vertical) {
        for (LayoutContainer* child : c->children) {
            child->parent = c;
            // Centres a narrower child: in a column 200 wide, a child 120 wide starts 40 from the
            // left.
            PositionPass(child, PPoint(p.x + std::floor((c->width - child->width) * 0.5f), p.y),
                         gapX, gapY, place);
            p.y += child->height + gapY;
        }
    } else {
        float tallest = 0.0f;
        for (LayoutContainer* child : c->children) {
            child->parent = c;
            PositionPass(child, p, gapX, gapY, place);
            p.x += child->width + gapX;
            tallest = std::max(tallest, child->height);
        }
        // Done after the placing, so modules keep their own height on screen while the containers
        // record the row's. An empty channel thereby grows from 10 to the full row height, which
        // CreateConnection needs for its vertical line.
        for (LayoutContainer* child : c->children)
            child->height = tallest;
    }
}

// --- Connections -----------------------------------------------------------------------------

static PPoint TopCentre(PRect r)
{
    return PPoint((r.left + r.right) * 0.5f, r.top);
}

static PPoint BottomCentre(PRect r)
{
    return PPoint((r.left + r.right) * 0.5f, r.bottom);
}

void WorkspaceLayout::GenerateConnectionsAndJunctions(RectFunction const& rectOf)
{
    segments.clear();
    junctions.clear();
    for (std::size_t i = 0; i < nodes.size(); i++) {
        LayoutNode const& n = nodes[i];
        int index = static_cast<int>(i);
        PRect r = rectOf(index);
        bool inputJunction = false;
        bool outputJunction = false;
        bool hasInput = n.input != LayoutNode::kNone;
        bool hasOutput = n.output != LayoutNode::kNone;
        // Junctions mark ends that are open or can take more links: a splitter always gets one at
        // its output and an adder at its input, while other ends get one only when nothing is
        // connected. A source has no input junction.
        if (n.IsSplitter()) {
            inputJunction = !hasInput;
            outputJunction = true;
        } else if (n.IsAdder()) {
            inputJunction = true;
            outputJunction = !hasOutput;
        } else if (n.kind == PartialProcessor::kKindSource) {
            outputJunction = !hasOutput;
        } else {
            inputJunction = !hasInput;
            outputJunction = !hasOutput;
        }
        if (inputJunction)
            junctions.push_back({index, true, TopCentre(r), false});
        if (outputJunction)
            junctions.push_back({index, false, BottomCentre(r), false});
        if (hasOutput)
            CreateConnection(index, n.output, rectOf);
        else
            for (int q : n.outputs)
                CreateConnection(index, q, rectOf);
    }
}

// Tries a reserved channel first, then a drop to the bottom of the enclosing row, and finally a
// straight line. It depends on the positions, heights and parents set by PositionPass.
void WorkspaceLayout::CreateConnection(int source, int target, RectFunction const& rectOf)
{
    PRect sr = rectOf(source);
    PPoint b = BottomCentre(sr);
    PPoint t = TopCentre(rectOf(target));

    for (LayoutRoute const& route : routes) {
        if (route.source != source || route.target != target || route.channel == nullptr)
            continue;
        LayoutContainer const* channel = route.channel;
        // Three segments: from the source to the top of the channel, down its middle, and on to
        // the target. This keeps a direct splitter-to-adder line clear of the branches beside it.
        float x = std::floor(channel->position.x + channel->width * 0.5f);
        float y0 = channel->position.y;
        float y1 = channel->position.y + channel->height;
        segments.push_back({source, target, b, PPoint(x, y0), false});
        segments.push_back({source, target, PPoint(x, y0), PPoint(x, y1), false});
        segments.push_back({source, target, PPoint(x, y1), t, false});
        return;
    }

    LayoutContainer* c = nullptr;
    for (LayoutContainer* top : fTop)
        if ((c = top->FindContainerForNode(source)) != nullptr)
            break;
    while (c != nullptr && c->parent != nullptr) {
        LayoutContainer const* parent = c->parent;
        if (parent->vertical) {
            // Climbing on is only sensible while the source's block is the last in its column;
            // otherwise another block lies directly below it, and the straight line is used.
            if (parent->children.empty() || parent->children.back() != c)
                break;
            c = c->parent;
            continue;
        }
        float y = parent->position.y + parent->height;
        // In a row with taller neighbours the line first goes straight down, then across. With the
        // source's bottom at 100 and the row's at 160, it drops 60 before heading for the target.
        // Only the innermost row reached is considered.
        if (y > sr.bottom) {
            segments.push_back({source, target, b, PPoint(b.x, y), false});
            segments.push_back({source, target, PPoint(b.x, y), t, false});
            return;
        }
        break;
    }
    segments.push_back({source, target, b, t, false});
}

int WorkspaceLayout::JunctionAt(PPoint point) const
{
    // Returns the first junction closer than 10 units, not the nearest, so list order decides
    // where two overlap.
    for (std::size_t i = 0; i < junctions.size(); i++) {
        float dx = junctions[i].position.x - point.x;
        float dy = junctions[i].position.y - point.y;
        if (std::sqrt(dx * dx + dy * dy) < 10.0f)
            return static_cast<int>(i);
    }
    return -1;
}

int WorkspaceLayout::SegmentAt(PPoint point) const
{
    // As with junctions, the first match wins, here within 8 units. The result indexes segments,
    // and a routed connection has several of them with the same source and target.
    for (std::size_t i = 0; i < segments.size(); i++)
        if (point.DistanceFromLineSegment(segments[i].start.x, segments[i].start.y,
                                          segments[i].end.x, segments[i].end.y, nullptr,
                                          nullptr) < 8.0f)
            return static_cast<int>(i);
    return -1;
}
