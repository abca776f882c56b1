/*
 * Checks what the roster does with parameters, editor rows and automations when it is called
 * directly from the test's thread. Parameters are registered, a change or an edit is made, and the
 * outcome is read back from a listener, a sorted list, the assignments or the automation roster.
 * Events are read right after ControllerChanged with no wait, so publishing has to be finished
 * when that call returns. The roster keeps plain pointers, so each test creates its parameters
 * before the roster and they outlive it.
 */
#include "engine/parameters/MIDIParameterRoster.h"

#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/MIDIParameterRow.h"
#include "engine/parameters/VirtualControllerInstance.h"
#include "engine/parameters/VirtualControllerRoster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The parameter starts without a context and without assignments. The sorted lists show such a
// parameter under the location "Global".
std::unique_ptr<MIDIParameter> MakeParameter(const char* name)
{
    return std::make_unique<MIDIParameter>(name, "%.1f", "", 0.0f, 100.0f, 1.0f, 10.0f, 0.0f,
                                           nullptr, "");
}

// Stands for a module in a sound: its label and its sound's MIDI channel.
class FakeContext : public MIDIParameterContext
{
public:
    FakeContext(const char* location, std::uint8_t channel) : fLocation(location), fChannel(channel)
    {
    }
    MIDIControllerHandler const* ControllerHandler() const override { return nullptr; }
    VirtualControllerRoster* VirtualControllers() const override { return nullptr; }
    std::uint8_t MIDIChannel() const override { return fChannel; }
    PString Location(MIDIParameter const&) const override { return fLocation; }
    void ParameterDestroyed(MIDIParameter*) override {}

private:
    PString fLocation;
    // Decides whether the sound's parameters are listed: 15 is the last channel shown, 16 the
    // first left out.
    std::uint8_t fChannel;
};

// Serves only as an address to register. It has no parameter, no view lock and is not visible, so
// it offers nothing to repaint.
class NoRow : public MIDIParameterRow
{
public:
    MIDIParameter* RowParameter() const override { return nullptr; }
    shared_mutex* RowViewLock() const override { return nullptr; }
    bool IsRowVisible() const override { return false; }
    void MakeSliderDirty() override {}
};

// Counts what a subscribed row hears, on the thread that publishes.
struct Listener {
    // Each entry holds the event bits first and the number of the changed controller second.
    std::vector<std::pair<std::uint32_t, int>> events;
};

// The listener's address is the key that Unsubscribe needs later. The callback keeps a reference
// to the listener, so the listener must stay alive until it is unsubscribed.
void Subscribe(MIDIParameterRoster& roster, Listener& listener)
{
    roster.Subscribe(&listener, 0xFFFFFFFFu,
                     [&listener](Publisher*, std::uint32_t events, void*, int value) {
                         listener.events.emplace_back(events, value);
                     });
}

TEST(MIDIParameterRosterTest, RegistersEachParameterOnce)
{
    auto a = MakeParameter("A");
    auto b = MakeParameter("B");
    MIDIParameterRoster roster(nullptr);
    // Four calls leave two parameters: the repeated one and the null are ignored.
    roster.AddParameter(a.get());
    roster.AddParameter(a.get());
    roster.AddParameter(nullptr);
    roster.AddParameter(b.get());
    EXPECT_EQ(roster.CountParameters(), 2);

    roster.RemoveParameter(a.get());
    roster.RemoveParameter(a.get()); // no longer there: nothing happens
    EXPECT_FALSE(roster.HasParameter(a.get()));
    EXPECT_TRUE(roster.HasParameter(b.get()));

    NoRow row;
    roster.UIMIDIParameterCreated(&row);
    roster.UIMIDIParameterCreated(&row);
    EXPECT_FALSE(roster.UIIsListEmpty());
    // Reset empties both lists, the parameters and the rows.
    roster.Reset();
    EXPECT_EQ(roster.CountParameters(), 0);
    EXPECT_TRUE(roster.UIIsListEmpty());

    // A row can come back after a reset, and one deletion then takes it out again.
    roster.UIMIDIParameterCreated(&row);
    roster.UIMIDIParameterDeleted(&row);
    EXPECT_TRUE(roster.UIIsListEmpty());
}

TEST(MIDIParameterRosterTest, RemovingAParameterDropsItsLocalAutomations)
{
    auto parameter = MakeParameter("P");
    VirtualControllerRoster automations(nullptr);
    VirtualControllerInstance* instance = nullptr;
    // The second argument receives the new instance, which the test needs in order to set its
    // owner.
    const std::int32_t local =
        automations.CreateVirtualController(kVirtualControllerLFO, &instance);
    const std::int32_t shared = automations.CreateVirtualController(kVirtualControllerLFO, nullptr);
    ASSERT_NE(instance, nullptr);
    // The owner is what makes this automation local to the parameter. The other one is left
    // without an owner and so has to survive the removal.
    instance->owner = parameter.get(); // no other thread sees the roster yet

    MIDIParameterRoster roster(&automations);
    roster.AddParameter(parameter.get());
    roster.RemoveParameter(parameter.get());
    for (const auto& [id, expected] : {std::pair{local, false}, std::pair{shared, true}}) {
        VirtualControllerInstance* found = automations.FindController(id);
        EXPECT_EQ(found != nullptr, expected) << "id " << id;
        // FindController hands out a counted reference, so each instance found has to be released.
        if (found != nullptr)
            found->ReleaseReference();
    }
}

TEST(MIDIParameterRosterTest, NoteOnVelocityRecordsTheLastNote)
{
    MIDIParameterRoster roster(nullptr);
    // 255 means that no note has been played yet; MIDI notes end at 127.
    EXPECT_EQ(roster.LastNoteOnNote(), 255);
    // The third argument is the note. It is recorded whatever the channel and even if no parameter
    // is registered.
    roster.ControllerChanged(kControllerNoteOnVelocity, 3, 64); // nothing follows controller 129
    EXPECT_EQ(roster.LastNoteOnNote(), 64);
    roster.ControllerChanged(1, 0, 70); // other controllers leave it
    EXPECT_EQ(roster.LastNoteOnNote(), 64);
}

// Two parameters follow controller 1 and one follows controller 7; the
// channel plays no part.
struct ChangeCase {
    const char* name;
    std::uint8_t controller;
    std::uint8_t channel;
    // Counts following parameters, not assignments.
    int expectedEvents;
};

class MIDIParameterRosterChangeTest : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P(MIDIParameterRosterChangeTest, PublishesOneEventPerFollowingParameter)
{
    auto first = MakeParameter("First");
    auto second = MakeParameter("Second");
    auto third = MakeParameter("Third");
    auto none = MakeParameter("None");
    first->AddMIDIController(1, -1);
    second->AddMIDIController(7, -1);
    second->AddMIDIController(1, 2); // counts once although the channel differs
    third->AddMIDIController(7, -1);
    third->AddMIDIController(7, -1); // two assignments, still one parameter

    // Controller 1 now reaches first and second, controller 7 reaches second and third, so either
    // gives two events. Nothing follows controller 2 or an automation, which gives zero.
    MIDIParameterRoster roster(nullptr);
    for (MIDIParameter* parameter : {first.get(), second.get(), third.get(), none.get()})
        roster.AddParameter(parameter);
    Listener listener;
    Subscribe(roster, listener);

    roster.ControllerChanged(GetParam().controller, GetParam().channel, 60);
    ASSERT_EQ(int(listener.events.size()), GetParam().expectedEvents);
    for (const auto& [events, value] : listener.events) {
        // The listener subscribed with all 32 bits set, so the missing top bit comes from the
        // publisher and not from the subscription's mask.
        EXPECT_EQ(events, 0x7FFFFFFFu); // never the publisher-gone bit
        EXPECT_EQ(value, GetParam().controller);
    }
    // The listener was declared after the roster and is destroyed before it, so the subscription
    // must end here or the roster would be left with a callback into a dead object.
    roster.Unsubscribe(&listener);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MIDIParameterRosterChangeTest,
    ::testing::Values(ChangeCase{"ControllerOne", 1, 0, 2}, ChangeCase{"OtherChannel", 1, 9, 2},
                      ChangeCase{"ControllerSeven", 7, 0, 2}, ChangeCase{"Unassigned", 2, 0, 0},
                      ChangeCase{"Automation", kControllerAutomation, 0, 0}),
    [](const ::testing::TestParamInfo<ChangeCase>& caseInfo) { return caseInfo.param.name; });

TEST(MIDIParameterRosterTest, UnregisteredParametersAndUnsubscribedRowsHearNothing)
{
    auto parameter = MakeParameter("P");
    parameter->AddMIDIController(1, -1);
    MIDIParameterRoster roster(nullptr);
    roster.AddParameter(parameter.get());
    Listener listener;
    Subscribe(roster, listener);
    // First the subscription is in place but the parameter is gone; below it is the other way
    // round. Each half thus tests one reason for silence by itself.
    roster.RemoveParameter(parameter.get());
    roster.ControllerChanged(1, 0, 60);
    EXPECT_TRUE(listener.events.empty());

    roster.AddParameter(parameter.get());
    roster.Unsubscribe(&listener);
    roster.ControllerChanged(1, 0, 60);
    EXPECT_TRUE(listener.events.empty());
}

// Turns the list into plain pairs such as (7, "Cutoff@Filter #2") that can be compared and
// printed. An entry without a parameter becomes (-1, "?"), so a bad list fails the comparison
// instead of crashing the test.
std::vector<std::pair<int, std::string>> Describe(const TObjectList<MIDICCAndParameter*>& list)
{
    std::vector<std::pair<int, std::string>> result;
    for (int i = 0; i < list.CountItems(); i++) {
        const MIDICCAndParameter* pair = list.ItemAt(i);
        if (pair == nullptr || pair->parameter == nullptr) {
            result.emplace_back(-1, "?");
            continue;
        }
        result.emplace_back(pair->info.controller, std::string(pair->parameter->Name().String()) +
                                                       "@" + pair->location.String());
    }
    return result;
}

// The lists the controller screens show: sorted by controller, then by the
// module's label, leaving out sounds on channels 16 and above.
TEST(MIDIParameterRosterTest, SortsAssignmentsByControllerThenLocation)
{
    // The contexts are declared before the parameters that point to them, so they are destroyed
    // later.
    FakeContext filterTwo("Filter #2", 0);
    FakeContext envelope("ADSR #1", 15);
    FakeContext hidden("Gain #1", 16);
    auto cutoff = MakeParameter("Cutoff");
    auto attack = MakeParameter("Attack");
    auto global = MakeParameter("Volume");
    auto gain = MakeParameter("Gain");
    cutoff->SetContext(&filterTwo);
    attack->SetContext(&envelope);
    gain->SetContext(&hidden);
    cutoff->AddMIDIController(7, -1);
    cutoff->AddMIDIController(1, -1);
    attack->AddMIDIController(1, -1);
    global->AddMIDIController(1, -1);
    gain->AddMIDIController(1, -1);

    MIDIParameterRoster roster(nullptr);
    // Cutoff is registered before Attack, so the expected order can only come from sorting, not
    // from registration.
    for (MIDIParameter* parameter : {cutoff.get(), attack.get(), global.get(), gain.get()})
        roster.AddParameter(parameter);

    TObjectList<MIDICCAndParameter*> byController;
    // If this entry were kept, the result would have five entries instead of four.
    byController.AddItem(new MIDICCAndParameter); // emptied first
    roster.GetParametersSortedByController(byController);
    // Under controller 1 the labels order as ADSR, Filter, Global. Cutoff appears twice because it
    // has two assignments, and Gain is missing because its sound is on channel 16.
    const std::vector<std::pair<int, std::string>> expected = {{1, "Attack@ADSR #1"},
                                                               {1, "Cutoff@Filter #2"},
                                                               {1, "Volume@Global"},
                                                               {7, "Cutoff@Filter #2"}};
    EXPECT_EQ(Describe(byController), expected);

    TList<MIDIParameter*> byProcessor;
    roster.GetParametersSortedByProcessor(byProcessor);
    // Here a parameter is listed once however many controllers it follows, so Cutoff counts once,
    // and Gain is left out again.
    ASSERT_EQ(byProcessor.CountItems(), 3);
    EXPECT_EQ(byProcessor.ItemAt(0), attack.get());
    EXPECT_EQ(byProcessor.ItemAt(1), cutoff.get());
    EXPECT_EQ(byProcessor.ItemAt(2), global.get());

    // Volume is not in this list because it was never given a context.
    for (MIDIParameter* parameter : {cutoff.get(), attack.get(), gain.get()})
        parameter->SetContext(nullptr);
}

// Codes below 256 are controller numbers, from 256 on automations.
struct ReplaceCase {
    const char* name;
    // An automation's code is 256 plus its id, so 300 means the automation with id 44.
    std::uint16_t oldCode;
    std::uint16_t newCode;
    std::uint8_t expectedController; // of the assignment that was (3, id 7)
    std::int32_t expectedID;
    std::uint8_t expectedAutomationController; // of the assignment that was (254, id 44)
    std::int32_t expectedAutomationID;
};

class MIDIParameterRosterReplaceTest : public ::testing::TestWithParam<ReplaceCase>
{
};

TEST_P(MIDIParameterRosterReplaceTest, ReplacesTheCodeInEveryAssignment)
{
    const ReplaceCase& replace = GetParam();
    auto a = MakeParameter("A");
    auto b = MakeParameter("B");
    // The pair (3, 7) is placed in both parameters, at index 0 in one and index 1 in the other, to
    // show that the replacement goes beyond the first parameter and the first assignment.
    a->AddMIDIController(3, 7);
    b->AddMIDIController(kControllerAutomation, 44);
    b->AddMIDIController(3, 7);
    MIDIParameterRoster roster(nullptr);
    roster.AddParameter(a.get());
    roster.AddParameter(b.get());

    roster.ReplaceCCInAllParameters(replace.oldCode, replace.newCode);
    for (MIDIControllerInfo const* info : {a->MIDIControllerAt(0), b->MIDIControllerAt(1)}) {
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->controller, replace.expectedController);
        // The channel field holds the automation's id when the controller is 254. Replacing 3 by
        // 300 therefore sets it to 300 - 256 = 44, while replacing 3 by 5 leaves the 7 alone.
        EXPECT_EQ(info->channel, replace.expectedID);
    }
    const MIDIControllerInfo* automation = b->MIDIControllerAt(0);
    ASSERT_NE(automation, nullptr);
    // Going from automation 300 to controller 5 changes only the controller; the field that held
    // the id keeps its 44. Code 268 means id 12, which nothing here uses, so that case changes
    // nothing.
    EXPECT_EQ(automation->controller, replace.expectedAutomationController);
    EXPECT_EQ(automation->channel, replace.expectedAutomationID);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MIDIParameterRosterReplaceTest,
    ::testing::Values(ReplaceCase{"ControllerToController", 3, 5, 5, 7, 254, 44},
                      ReplaceCase{"ControllerToAutomation", 3, 300, 254, 44, 254, 44},
                      ReplaceCase{"AutomationToController", 300, 5, 3, 7, 5, 44},
                      ReplaceCase{"OtherAutomation", 256 + 12, 5, 3, 7, 254, 44},
                      ReplaceCase{"AutomationToAutomation", 256 + 44, 256 + 12, 3, 7, 254, 12},
                      ReplaceCase{"Unused", 4, 5, 3, 7, 254, 44}),
    [](const ::testing::TestParamInfo<ReplaceCase>& caseInfo) { return caseInfo.param.name; });

TEST(MIDIParameterRosterTest, RemovesAutomationsNoAssignmentUses)
{
    VirtualControllerRoster automations(nullptr);
    // A new roster may already hold instances, so the final count is compared with this starting
    // number.
    const int macros = automations.CountInstances();
    const std::int32_t used = automations.CreateVirtualController(kVirtualControllerLFO, nullptr);
    const std::int32_t unused = automations.CreateVirtualController(kVirtualControllerLFO, nullptr);
    ASSERT_GE(used, 0);
    ASSERT_GE(unused, 0);

    auto parameter = MakeParameter("P");
    parameter->AddMIDIController(kControllerAutomation, used);
    // The number equals the unused automation's id, but next to controller 1 it must not count as
    // a use of that automation.
    parameter->AddMIDIController(1, unused); // a MIDI channel, not an automation
    MIDIParameterRoster roster(&automations);
    roster.AddParameter(parameter.get());
    roster.CheckVirtualControllerInstancesAndRemoveUnused();

    // Two automations were added and one has to be gone, which leaves one more than at the start.
    EXPECT_EQ(automations.CountInstances(), macros + 1);
    if (VirtualControllerInstance* instance = automations.FindController(used))
        instance->ReleaseReference();
    else
        ADD_FAILURE() << "the automation in use was removed";
    VirtualControllerInstance* gone = automations.FindController(unused);
    EXPECT_EQ(gone, nullptr);
    // Reached only when the expectation above has failed; the reference is still given back then.
    if (gone != nullptr)
        gone->ReleaseReference();
}

} // namespace
