#include "editor/workspace/WorkspaceLayout.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/sound/Sound.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The workspace's layout computed from real graphs. Every expected rectangle
// below is worked out by hand from the layout's rules (module width 320,
// panels twice as wide as high, routers 48 x 48, gaps 40 and 32, origin
// (16, 16)), never taken from the code's output.

namespace
{

constexpr float kW = 320.0f;
constexpr float kGapX = 40.0f;
constexpr float kGapY = 32.0f;
constexpr float kRouter = 48.0f;

// A sound built by name: "S" sources, "F" filters, "E" envelopes, "Sp"
// splitters, "A" adders (any suffix tells modules apart).
struct Graph {
    Sound sound;
    std::map<std::string, PartialProcessor*> byName;

    static ProcessorClass ClassOf(std::string const& name)
    {
        if (name.rfind("Sp", 0) == 0)
            return kClassSplitter;
        switch (name[0]) {
        case 'S':
            return kClassSimpleWaveforms;
        case 'F':
            return kClassFilter;
        case 'E':
            return kClassADSREnvelope;
        case 'A':
            return kClassAdder;
        default:
            return kClassVolume;
        }
    }
    // `after` empty: a queue of its own.
    PartialProcessor* Add(std::string const& name, std::string const& after = "")
    {
        PartialProcessor* p = CreateProcessorForClass(ClassOf(name));
        PartialProcessor* a = after.empty() ? nullptr : byName.at(after);
        EXPECT_TRUE(sound.InsertProcessorAfter(p, a, nullptr)) << name;
        byName[name] = p;
        return p;
    }
    void Connect(std::string const& to, std::string const& from)
    {
        EXPECT_TRUE(sound.ConnectProcessors(byName.at(to), byName.at(from))) << from << "->" << to;
    }
    std::vector<PartialProcessor*> Processors()
    {
        std::vector<PartialProcessor*> list;
        sound.ForEachProcessor([&list](PartialProcessor* p) { list.push_back(p); });
        return list;
    }
    std::string NameOf(PartialProcessor* p) const
    {
        for (auto const& [name, q] : byName)
            if (q == p)
                return name;
        return "?";
    }
};

WorkspaceLayout::LeafMetrics MetricsOf(LayoutNode const& node)
{
    WorkspaceLayout::LeafMetrics m;
    if (node.IsOrdinary()) {
        m.referenceWidth = 320.0f;
        m.referenceHeight = 160.0f;
    } else {
        m.referenceWidth = m.referenceHeight = m.maxWidth = m.maxHeight = kRouter;
    }
    return m;
}

// Runs the whole layout at module width `width` and answers each module's
// rectangle by name.
std::map<std::string, PRect> LayOut(Graph& g, WorkspaceLayout& layout, float width = kW)
{
    std::vector<PartialProcessor*> processors = g.Processors();
    layout.BuildGraph(&g.sound, processors);
    layout.BuildTree();
    std::map<std::string, PRect> rects;
    if (layout.Root() == nullptr)
        return rects;
    layout.SizePass(layout.Root(), width, kGapX, kGapY, [&layout](int n) {
        return MetricsOf(layout.nodes[static_cast<std::size_t>(n)]);
    });
    std::vector<PRect> byNode(processors.size());
    layout.PositionPass(layout.Root(), PPoint(16, 16), kGapX, kGapY, [&](int n, PRect r) {
        byNode[static_cast<std::size_t>(n)] = r;
        rects[g.NameOf(processors[static_cast<std::size_t>(n)])] = r;
    });
    layout.GenerateConnectionsAndJunctions(
        [&byNode](int n) { return byNode[static_cast<std::size_t>(n)]; });
    return rects;
}

std::string Describe(PRect r)
{
    return "(" + std::to_string(int(r.left)) + "," + std::to_string(int(r.top)) + "," +
           std::to_string(int(r.right)) + "," + std::to_string(int(r.bottom)) + ")";
}

// An ordinary panel with its left-top corner at (x, y); a router likewise.
PRect Panel(float x, float y)
{
    return PRect(x, y, x + kW, y + kW / 2);
}
PRect Router(float x, float y)
{
    return PRect(x, y, x + kRouter, y + kRouter);
}

struct LayoutCase {
    const char* name;
    void (*build)(Graph&);
    std::map<std::string, PRect> expected;
};

void PrintTo(LayoutCase const& c, std::ostream* os)
{
    *os << c.name;
}

class LayoutRules : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutRules, PlacesEveryModuleWhereTheRulesSay)
{
    Graph g;
    GetParam().build(g);
    WorkspaceLayout layout;
    std::map<std::string, PRect> rects = LayOut(g, layout);
    ASSERT_EQ(rects.size(), GetParam().expected.size());
    for (auto const& [name, want] : GetParam().expected)
        EXPECT_EQ(Describe(rects.at(name)), Describe(want)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, LayoutRules,
    ::testing::Values(
        // A single module is the root leaf.
        LayoutCase{"SingleSource", [](Graph& g) { g.Add("S"); }, {{"S", Panel(16, 16)}}},
        // Rule A: one queue becomes one column.
        LayoutCase{"ChainOfOneQueue",
                   [](Graph& g) {
                       g.Add("S");
                       g.Add("F", "S");
                       g.Add("E", "F");
                   },
                   {{"S", Panel(16, 16)}, {"F", Panel(16, 208)}, {"E", Panel(16, 400)}}},
        // Unconnected queues stand side by side under a horizontal root.
        LayoutCase{"TwoSeparateSources",
                   [](Graph& g) {
                       g.Add("S1");
                       g.Add("S2");
                   },
                   {{"S1", Panel(16, 16)}, {"S2", Panel(376, 16)}}},
        // Rule D puts the adder under the row of its inputs, rule B the
        // adder's queue under that.
        LayoutCase{"TwoSourcesIntoAnAdder",
                   [](Graph& g) {
                       g.Add("S1");
                       g.Add("S2");
                       g.Add("A", "S1");
                       g.Connect("A", "S2");
                       g.Add("F", "A");
                   },
                   // Row 680 wide; the adder centred under it, the filter
                   // centred under the column of height 160 + 32 + 48.
                   {{"S1", Panel(16, 16)},
                    {"S2", Panel(376, 16)},
                    {"A", Router(16 + 316, 208)},
                    {"F", Panel(16 + 180, 288)}}},
        // Rule C with a direct connection: [splitter, [B1, B2, channel],
        // adder] below the source.
        LayoutCase{"DiamondWithDirectConnection",
                   [](Graph& g) {
                       g.Add("S");
                       g.Add("Sp", "S");
                       g.Add("F1", "Sp");
                       g.Add("F2", "Sp");
                       g.Add("A", "F1");
                       g.Connect("A", "F2");
                       g.Connect("A", "Sp");
                   },
                   // Row: 3 x 320 + 2 x 40 = 1040 wide.
                   {{"S", Panel(16 + 360, 16)},
                    {"Sp", Router(16 + 496, 208)},
                    {"F1", Panel(16, 288)},
                    {"F2", Panel(376, 288)},
                    {"A", Router(16 + 496, 480)}}},
        // Rule E: a splitter above the row of its outputs.
        LayoutCase{"SplitterWithoutAdder",
                   [](Graph& g) {
                       g.Add("S");
                       g.Add("Sp", "S");
                       g.Add("F1", "Sp");
                       g.Add("F2", "Sp");
                   },
                   {{"S", Panel(16 + 180, 16)},
                    {"Sp", Router(16 + 316, 208)},
                    {"F1", Panel(16, 288)},
                    {"F2", Panel(376, 288)}}},
        // A lone source and a two-module chain into one adder: the row is
        // as tall as the chain.
        LayoutCase{"UnevenInputsOfAnAdder",
                   [](Graph& g) {
                       g.Add("S1");
                       g.Add("S2");
                       g.Add("F2", "S2");
                       g.Add("A", "S1");
                       g.Connect("A", "F2");
                   },
                   {{"S1", Panel(16, 16)},
                    {"S2", Panel(376, 16)},
                    {"F2", Panel(376, 208)},
                    {"A", Router(16 + 316, 400)}}},
        // Rule F: a splitter with its single output into an adder goes
        // under its input's column; the adder then under the row.
        LayoutCase{"SingleOutputSplitterBeforeAnAdder",
                   [](Graph& g) {
                       g.Add("S1");
                       g.Add("Sp", "S1");
                       g.Add("S2");
                       g.Add("A", "S2");
                       g.Connect("A", "Sp");
                   },
                   // The adder's inputs in its order: S2, then the column
                   // [S1, Sp] (160 + 32 + 48 = 240 tall); the row 680 wide.
                   {{"S2", Panel(16, 16)},
                    {"S1", Panel(376, 16)},
                    {"Sp", Router(376 + 136, 208)},
                    {"A", Router(16 + 316, 288)}}}),
    [](::testing::TestParamInfo<LayoutCase> const& p) { return std::string(p.param.name); });

// Chains and rows of 1 to 100 modules: a chain steps down by a panel and a
// gap, a row of sources steps right by a module width and a gap.
TEST(LayoutSizes, ChainsAndRowsOfOneToAHundredModules)
{
    for (int count : {1, 2, 7, 34, 100}) {
        Graph chain;
        chain.Add("M0");
        Graph row;
        row.Add("S0");
        for (int i = 1; i < count; i++) {
            chain.Add("M" + std::to_string(i), "M" + std::to_string(i - 1));
            row.Add("S" + std::to_string(i));
        }
        // M0 is a Volume module without input; the rest follow it.
        WorkspaceLayout a;
        std::map<std::string, PRect> c = LayOut(chain, a);
        WorkspaceLayout b;
        std::map<std::string, PRect> r = LayOut(row, b);
        ASSERT_EQ(static_cast<int>(c.size()), count);
        ASSERT_EQ(static_cast<int>(r.size()), count);
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(Describe(c.at("M" + std::to_string(i))),
                      Describe(Panel(16, 16 + static_cast<float>(i) * 192)))
                << count << " " << i;
            EXPECT_EQ(Describe(r.at("S" + std::to_string(i))),
                      Describe(Panel(16 + static_cast<float>(i) * 360, 16)))
                << count << " " << i;
        }
        // One container for the chain (and its leaves); the row's root is
        // horizontal only from two modules on.
        EXPECT_EQ(a.Root()->vertical, true);
        EXPECT_EQ(b.Root()->vertical, count == 1);
    }
}

// A mixed graph of many modules at every zoom: no two panels overlap.
TEST(LayoutSizes, NoPanelsOverlapAtAnyModuleWidth)
{
    Graph g;
    g.Add("S0");
    g.Add("Sp0", "S0");
    g.Add("F0", "Sp0");
    g.Add("E0", "F0");
    g.Add("F1", "Sp0");
    g.Add("A0", "E0");
    g.Connect("A0", "F1");
    g.Connect("A0", "Sp0");
    g.Add("F2", "A0");
    for (int i = 1; i < 12; i++) {
        std::string s = "S" + std::to_string(i);
        g.Add(s);
        g.Add("F" + std::to_string(10 + i), s);
        if (i % 3 == 0) {
            g.Add("Sp" + std::to_string(i), "F" + std::to_string(10 + i));
            g.Add("E" + std::to_string(10 + i), "Sp" + std::to_string(i));
            g.Add("E" + std::to_string(30 + i), "Sp" + std::to_string(i));
        }
    }
    g.Add("A1", "F11");
    g.Connect("A1", "F12");
    g.Connect("A1", "E13");
    g.Add("E99");
    for (float width : {200.0f, 257.0f, 320.0f, 1000.0f, 4000.0f}) {
        WorkspaceLayout layout;
        std::map<std::string, PRect> rects = LayOut(g, layout, width);
        ASSERT_EQ(rects.size(), g.byName.size()) << width;
        for (auto i = rects.begin(); i != rects.end(); ++i)
            for (auto j = std::next(i); j != rects.end(); ++j) {
                PRect a = i->second;
                PRect b = j->second;
                bool overlap =
                    a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
                EXPECT_FALSE(overlap) << width << ": " << i->first << Describe(a) << " and "
                                      << j->first << Describe(b);
            }
    }
}

TEST(LayoutConnections, WarningsAndJunctionsOfFreeEnds)
{
    Graph g;
    g.Add("S");
    g.Add("F", "S");
    g.Add("E", "F");
    g.Add("V"); // a modifier without input
    WorkspaceLayout layout;
    std::map<std::string, PRect> rects = LayOut(g, layout);
    auto node = [&](std::string const& name) {
        for (std::size_t i = 0; i < layout.nodes.size(); i++)
            if (layout.nodes[i].processor == g.byName.at(name))
                return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(layout.nodes[static_cast<std::size_t>(node("V"))].inputWarning,
              PString("Input must be connected!"));
    EXPECT_TRUE(layout.nodes[static_cast<std::size_t>(node("S"))].inputWarning.IsEmpty());
    EXPECT_TRUE(layout.nodes[static_cast<std::size_t>(node("E"))].outputWarning.IsEmpty());

    // The source has no input junction; the envelope's free output is at its
    // bottom centre; the lone modifier has both.
    struct Want {
        std::string node;
        bool input;
        PPoint at;
    };
    std::vector<Want> wants = {
        {"E", false, PPoint(176, rects["E"].bottom)},
        {"V", true, PPoint(536, 16)},
        {"V", false, PPoint(536, 176)},
    };
    ASSERT_EQ(layout.junctions.size(), wants.size());
    for (std::size_t i = 0; i < wants.size(); i++) {
        EXPECT_EQ(layout.junctions[i].node, node(wants[i].node));
        EXPECT_EQ(layout.junctions[i].input, wants[i].input);
        EXPECT_EQ(layout.junctions[i].position, wants[i].at) << wants[i].node;
    }
    // Two straight connections down the chain.
    ASSERT_EQ(layout.segments.size(), 2u);
    EXPECT_EQ(layout.segments[0].start, PPoint(176, 176));
    EXPECT_EQ(layout.segments[0].end, PPoint(176, 208));
}

TEST(LayoutConnections, RoutedAndSteppedConnections)
{
    // The direct splitter-to-adder connection runs down the empty channel's
    // centre: the channel is the row's third column (x 736, 320 wide) and as
    // tall as the tallest branch (y 288 to 448).
    Graph d;
    d.Add("S");
    d.Add("Sp", "S");
    d.Add("F1", "Sp");
    d.Add("F2", "Sp");
    d.Add("A", "F1");
    d.Connect("A", "F2");
    d.Connect("A", "Sp");
    WorkspaceLayout diamond;
    LayOut(d, diamond);
    std::vector<LayoutSegment> routed;
    for (LayoutSegment const& s : diamond.segments)
        if (diamond.nodes[static_cast<std::size_t>(s.source)].processor == d.byName["Sp"] &&
            diamond.nodes[static_cast<std::size_t>(s.target)].processor == d.byName["A"])
            routed.push_back(s);
    ASSERT_EQ(routed.size(), 3u);
    EXPECT_EQ(routed[0].start, PPoint(536, 256));
    EXPECT_EQ(routed[0].end, PPoint(896, 288));
    EXPECT_EQ(routed[1].end, PPoint(896, 448));
    EXPECT_EQ(routed[2].end, PPoint(536, 480));

    // A lone source beside a taller chain steps down to the row's bottom
    // before it turns to the adder; the chain's end goes straight.
    Graph u;
    u.Add("S1");
    u.Add("S2");
    u.Add("F2", "S2");
    u.Add("A", "S1");
    u.Connect("A", "F2");
    WorkspaceLayout uneven;
    LayOut(u, uneven);
    std::vector<std::pair<PPoint, PPoint>> fromS1;
    std::vector<std::pair<PPoint, PPoint>> fromF2;
    for (LayoutSegment const& s : uneven.segments) {
        PartialProcessor* p = uneven.nodes[static_cast<std::size_t>(s.source)].processor;
        if (p == u.byName["S1"])
            fromS1.push_back({s.start, s.end});
        if (p == u.byName["F2"])
            fromF2.push_back({s.start, s.end});
    }
    ASSERT_EQ(fromS1.size(), 2u);
    EXPECT_EQ(fromS1[0].first, PPoint(176, 176));
    EXPECT_EQ(fromS1[0].second, PPoint(176, 368));
    EXPECT_EQ(fromS1[1].second, PPoint(356, 400));
    ASSERT_EQ(fromF2.size(), 1u);
    EXPECT_EQ(fromF2[0].first, PPoint(536, 368));
    EXPECT_EQ(fromF2[0].second, PPoint(356, 400));

    // Hover finds the junction within 10 and the segment within 8.
    ASSERT_EQ(uneven.segments[0].start, PPoint(176, 176));
    EXPECT_EQ(uneven.SegmentAt(PPoint(183, 300)), 0);
    EXPECT_EQ(uneven.SegmentAt(PPoint(190, 300)), -1);
}

// An adder under a rule C diamond waits for the diamond's adder, which no
// rule marks as placed: it stays beside its inputs under the root.
TEST(LayoutRulesEdge, SecondAdderBelowADiamondStaysApart)
{
    Graph g;
    g.Add("S");
    g.Add("Sp", "S");
    g.Add("F1", "Sp");
    g.Add("F2", "Sp");
    g.Add("A", "F1");
    g.Connect("A", "F2");
    g.Add("S2");
    g.Add("A2", "A");
    g.Connect("A2", "S2");
    WorkspaceLayout layout;
    LayOut(g, layout);
    LayoutContainer const* root = layout.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->vertical);
    bool adderAtTop = false;
    for (LayoutContainer const* c : root->children)
        if (c->IsLeaf() &&
            layout.nodes[static_cast<std::size_t>(c->node)].processor == g.byName["A2"])
            adderAtTop = true;
    EXPECT_TRUE(adderAtTop);
}

TEST(LayoutRulesEdge, EmptySoundHasNoContainer)
{
    Graph g;
    WorkspaceLayout layout;
    EXPECT_TRUE(LayOut(g, layout).empty());
    EXPECT_EQ(layout.Root(), nullptr);
    EXPECT_EQ(layout.CountContainers(), 0);
    EXPECT_TRUE(layout.junctions.empty());
}

} // namespace
