#pragma once

#include "framework/UtilityKit/PPoint.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PartialProcessor;
class Sound;

// The workspace's layout computed from a sound's graph alone, with no
// element in sight: which module feeds which (the nodes), how the modules
// group into columns and rows (the container tree), where each lands for a
// module width, and the pieces of the connections and the free junctions.
// UIWorkspace keeps one, with one node per panel in panel order; tests
// drive it straight from a Sound.
//
// Threads: none of its own; its owner serialises every call. BuildGraph
// takes the sound's mutex for the reading.

// One module of the layout: the answers the merging rules need.
struct LayoutNode {
    static constexpr int kNone = -1;

    PartialProcessor* processor = nullptr; // not owned
    std::int32_t processorClass = 0;
    std::int32_t kind = 0;
    void const* queue = nullptr; // identity of the module's queue
    std::int32_t targetQueueCount = 0;
    // Single neighbours (kNone when absent, and for adders' inputs and
    // splitters' outputs) and the lists of routers.
    int input = kNone;
    int output = kNone;
    std::vector<int> inputs;  // adders
    std::vector<int> outputs; // splitters
    PString inputWarning;
    PString outputWarning;

    bool IsAdder() const;
    bool IsSplitter() const;
    bool IsOrdinary() const { return !IsAdder() && !IsSplitter(); }
};

// One node of the layout tree. A leaf has a node and no children; an inner
// container has children and no node; an empty channel (a direct splitter
// to adder connection) has neither.
struct LayoutContainer {
    PPoint position;
    float width = 0.0f;
    float height = 0.0f;
    std::vector<LayoutContainer*> children; // not owned
    LayoutContainer* parent = nullptr;
    bool processed = false;
    bool vertical = true;
    int node = LayoutNode::kNone;

    bool IsLeaf() const { return node != LayoutNode::kNone; }
    bool IncludesUnprocessedAdder(std::vector<LayoutNode> const& nodes) const;
    bool IncludesUnprocessedSplitter(std::vector<LayoutNode> const& nodes) const;
    bool IncludesNode(int n) const;
    LayoutContainer* FindContainerForNode(int n);
    // The module at the container's top (kNone when the search meets an
    // empty channel) and at its bottom.
    int LocateInputNode() const;
    int LocateOutputNode() const;
};

// A direct splitter-to-adder connection drawn down an empty channel.
struct LayoutRoute {
    int source = LayoutNode::kNone;
    int target = LayoutNode::kNone;
    LayoutContainer* channel = nullptr;
};

// A free input (at the top centre of its module) or output (bottom centre).
struct LayoutJunction {
    int node = LayoutNode::kNone;
    bool input = false;
    PPoint position;
    bool highlighted = false;
};

// One straight piece of a connection; every piece of a connection has the
// same source and target.
struct LayoutSegment {
    int source = LayoutNode::kNone;
    int target = LayoutNode::kNone;
    PPoint start;
    PPoint end;
    bool selected = false;
};

class WorkspaceLayout
{
public:
    static constexpr char const* kInputWarning = "Input must be connected!";
    static constexpr char const* kOutputWarning = "Output must be connected!";

    // What the size pass needs to know of a leaf's panel.
    struct LeafMetrics {
        float referenceWidth = 1.0f;
        float referenceHeight = 1.0f;
        float maxWidth = 64000.0f;
        float maxHeight = 64000.0f;
    };
    using MetricsFunction = std::function<LeafMetrics(int node)>;
    // Gives a leaf its rounded rectangle on the canvas.
    using PlaceFunction = std::function<void(int node, PRect rect)>;
    // A node's rectangle on the canvas, for connections and junctions.
    using RectFunction = std::function<PRect(int node)>;

    WorkspaceLayout() = default;
    WorkspaceLayout(WorkspaceLayout const&) = delete;
    WorkspaceLayout& operator=(WorkspaceLayout const&) = delete;

    // Forgets everything.
    void Clear();
    // Reads the neighbours and warnings of `processors` (one node each, in
    // order) from the sound's graph; a neighbour outside the list counts as
    // missing. Empties the route table and the tree.
    void BuildGraph(Sound* sound, std::vector<PartialProcessor*> const& processors);
    // Leaves, merging until a pass changes nothing, and the root.
    void BuildTree();
    LayoutContainer* Root() const { return fTop.size() == 1 ? fTop[0] : nullptr; }
    std::vector<LayoutContainer*> const& TopLevel() const { return fTop; }

    // The size pass, children before their parent.
    void SizePass(LayoutContainer* container, float moduleWidth, float gapX, float gapY,
                  MetricsFunction const& metrics) const;
    // The position pass from `origin`.
    void PositionPass(LayoutContainer* container, PPoint origin, float gapX, float gapY,
                      PlaceFunction const& place) const;
    // Replaces segments and junctions from the nodes' rectangles.
    void GenerateConnectionsAndJunctions(RectFunction const& rectOf);

    // The first junction closer than 10 to the point, -1 when none; the
    // first segment nearer than 8, -1 when none.
    int JunctionAt(PPoint point) const;
    int SegmentAt(PPoint point) const;

    std::vector<LayoutNode> nodes;
    std::vector<LayoutRoute> routes;
    std::vector<LayoutJunction> junctions;
    std::vector<LayoutSegment> segments;

    // Containers made by the last BuildTree, owned.
    int CountContainers() const { return static_cast<int>(fOwned.size()); }

private:
    LayoutContainer* NewContainer(bool vertical);
    LayoutContainer* TopLevelIncluding(int n) const;
    int IndexInTop(LayoutContainer* container) const;
    void RemoveFromTop(LayoutContainer* container);
    bool ApplyChains();
    bool ApplyContinuations();
    bool ApplyDiamonds();
    bool ApplyAdders();
    bool ApplySplitters();
    bool ApplySingleOutputSplitters();
    bool Waits(std::vector<int> const& neighbours) const;
    std::vector<LayoutContainer*> RowOf(std::vector<int> const& neighbours) const;
    void JoinRow(LayoutContainer* x, std::vector<LayoutContainer*> const& row, bool rowAbove);
    void CreateConnection(int source, int target, RectFunction const& rectOf);

    std::vector<std::unique_ptr<LayoutContainer>> fOwned;
    std::vector<LayoutContainer*> fTop;
};
