/*
 * Drives the host's fixed-capacity parameter change and event lists through the VST3 interfaces a
 * plug-in would use. Both tests fill a list to its limit, check that the next entry is refused and
 * counted while the stored ones stay readable, then clear it. The steps build on each other: the
 * expected indices, counts and refusals depend on the calls before them.
 */
#include "tools/VaxoHost/HostParameterChanges.h"

#include "tools/VaxoHost/HostEventList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace vst3;

namespace
{

// Reads a queue back through its interface as (offset, value) pairs in index order, checking on
// the way that each index below the count can be read.
std::vector<std::pair<int32, double>> Points(IParamValueQueue& queue)
{
    std::vector<std::pair<int32, double>> points;
    for (int32 i = 0; i < queue.getPointCount(); i++) {
        int32 offset = 0;
        ParamValue value = 0;
        EXPECT_EQ(queue.getPoint(i, offset, value), kResultOk);
        points.emplace_back(offset, value);
    }
    return points;
}

} // namespace

TEST(HostParameterChangesTest, KeepsOneQueuePerParameterWithPointsInOffsetOrder)
{
    // Room for two parameters with three points each; the refusals below depend on these numbers.
    HostParameterChanges changes(2, 3);
    int32 index = -1;
    IParamValueQueue* gain = changes.addParameterData(0, index);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(gain->getParameterId(), 0u);
    IParamValueQueue* macro = changes.addParameterData(3, index);
    EXPECT_EQ(index, 1);
    // Asking again for a parameter already present gives back its queue and index and takes no new
    // slot.
    EXPECT_EQ(changes.addParameterData(0, index), gain);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes.getParameterCount(), 2);

    int32 point = -1;
    ASSERT_EQ(gain->addPoint(100, 0.5, point), kResultOk);
    ASSERT_EQ(gain->addPoint(10, 0.1, point), kResultOk);
    // Offset 10 goes in front of 100, so the reported index is 0 although it was added second.
    EXPECT_EQ(point, 0);
    // A second point at an offset already present replaces its value.
    ASSERT_EQ(gain->addPoint(100, 0.75, point), kResultOk);
    ASSERT_EQ(gain->addPoint(50, 0.2, point), kResultOk);
    EXPECT_EQ(Points(*gain), (std::vector<std::pair<int32, double>>{{10, 0.1}, {50, 0.2}, {100, 0.75}}));
    // The queue is full.
    EXPECT_EQ(gain->addPoint(60, 0.3, point), kOutOfMemory);
    // A refused point sets the index to -1 instead of leaving the last good one.
    EXPECT_EQ(point, -1);
    EXPECT_EQ(changes.getParameterData(1), macro);
    EXPECT_EQ(changes.getParameterData(2), nullptr);
    EXPECT_EQ(changes.getParameterData(-1), nullptr);
    int32 offset = 0;
    ParamValue value = 0;
    EXPECT_EQ(gain->getPoint(3, offset, value), kInvalidArgument);
    EXPECT_EQ(gain->getPoint(-1, offset, value), kInvalidArgument);

    // Every queue taken: a third parameter is refused and counted.
    EXPECT_EQ(changes.addParameterData(7, index), nullptr);
    EXPECT_EQ(index, -1);
    // Refused points and refused parameters share one count: the point at offset 60 and parameter
    // 7 make 2.
    EXPECT_EQ(changes.Refused(), 2);

    changes.Clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    IParamValueQueue* reused = changes.addParameterData(7, index);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->getParameterId(), 7u);
    // A queue handed out after Clear must start empty, with no points left from its earlier use.
    EXPECT_EQ(reused->getPointCount(), 0);
}

TEST(HostParameterChangesTest, EventListHoldsItsCapacityAndRefusesMore)
{
    HostEventList list(2);
    Event event{};
    event.type = kNoteOnEvent;
    event.noteOn.pitch = 60;
    EXPECT_EQ(list.addEvent(event), kResultOk);
    event.noteOn.pitch = 61;
    EXPECT_EQ(list.addEvent(event), kResultOk);
    EXPECT_EQ(list.addEvent(event), kOutOfMemory);
    EXPECT_EQ(list.Refused(), 1);
    ASSERT_EQ(list.getEventCount(), 2);
    Event read{};
    ASSERT_EQ(list.getEvent(1, read), kResultOk);
    EXPECT_EQ(read.noteOn.pitch, 61);
    EXPECT_EQ(list.getEvent(2, read), kInvalidArgument);
    EXPECT_EQ(list.getEvent(-1, read), kInvalidArgument);
    list.Clear();
    EXPECT_EQ(list.getEventCount(), 0);

    void* object = nullptr;
    EXPECT_EQ(list.queryInterface(IEventList::kIID.data(), &object), kResultOk);
    EXPECT_EQ(object, static_cast<IEventList*>(&list));
    // The successful query took a reference, which has to be given back. The failed one below
    // takes none and sets the pointer to null, so the count ends at 0.
    list.release();
    EXPECT_EQ(list.queryInterface(IParameterChanges::kIID.data(), &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(list.References(), 0);
}
