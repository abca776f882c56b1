#include "engine/parameters/MIDIParameter.h"

#include "engine/parameters/MIDIControllerHandler.h"
#include "engine/parameters/MIDIParameterContext.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/RecordBytes.h"
#include "tests/support/Assignments.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace midi_parameter_keys_test
{

// The MIDI state a parameter in a sound reads: controllers sent here reach
// GetValue.
class KeysContext : public MIDIParameterContext
{
public:
    MIDIControllerHandler const* ControllerHandler() const override { return &handler; }
    VirtualControllerRoster* VirtualControllers() const override { return nullptr; }
    std::uint8_t MIDIChannel() const override { return 0; }
    PString Location(MIDIParameter const&) const override { return PString("Test"); }
    void ParameterDestroyed(MIDIParameter*) override {}

    void SendCC(std::uint8_t controller, std::uint8_t value)
    {
        unsigned char refreshed = 0;
        signed char channel = 0;
        handler.ProcessMessage(0xB0u | controller << 8 | std::uint32_t(value) << 16, refreshed,
                               channel);
    }

    MIDIControllerHandler handler;
};

class AssignmentKeys : public ::testing::Test
{
protected:
    void SetUp() override { level.SetContext(&context); }
    void TearDown() override { level.SetContext(nullptr); }

    std::vector<std::uint32_t> Keys() const
    {
        std::vector<std::uint32_t> keys;
        for (int i = 0; i < level.CountMIDIControllers(); i++)
            keys.push_back(level.MIDIControllerKeyAt(i));
        return keys;
    }

    KeysContext context;
    MIDIParameter level{"Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 50.0f, nullptr, ""};
};

std::vector<std::uint8_t> Record(MIDIParameter const& parameter)
{
    PBuffer buffer;
    EXPECT_EQ(parameter.Flatten(buffer), 0);
    return test_support::WrittenBytes(buffer);
}

// A key names one assignment from its addition to its removal: edits (even
// one that tries to change the key) keep it, neighbours' removals keep it,
// and no later addition, reset or record read gives it again.
TEST_F(AssignmentKeys, KeysStayThroughEditsAndAreNeverGivenAgain)
{
    std::set<std::uint32_t> given;
    const std::uint32_t first = level.AddMIDIController(7, -1);
    const std::uint32_t second = level.AddMIDIController(1, -1);
    const std::uint32_t third = level.AddMIDIController(64, 2);
    for (std::uint32_t key : {first, second, third}) {
        EXPECT_NE(key, 0u);
        EXPECT_TRUE(given.insert(key).second) << key;
    }
    EXPECT_EQ(Keys(), (std::vector<std::uint32_t>{first, second, third}));

    EXPECT_TRUE(level.EditMIDIController(second, [](MIDIControllerInfo& info) {
        info.minimum = 10.0f;
        info.key = 999; // not the edit's to change
    }));
    EXPECT_TRUE(level.RemoveMIDIController(first));
    EXPECT_EQ(Keys(), (std::vector<std::uint32_t>{second, third}));
    MIDIControllerInfo copy;
    ASSERT_TRUE(level.CopyMIDIController(second, copy));
    EXPECT_EQ(copy.key, second);
    EXPECT_EQ(copy.minimum, 10.0f);
    EXPECT_EQ(copy.controller, 1);

    const std::vector<std::uint8_t> record = Record(level);
    level.ResetMIDIControllers();
    EXPECT_EQ(level.CountMIDIControllers(), 0);
    const std::uint32_t afterReset = level.AddMIDIController(7, -1);
    EXPECT_TRUE(given.insert(afterReset).second) << afterReset;
    std::vector<std::uint8_t> bytes = record;
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(level.Unflatten(input), 0);
    for (std::uint32_t key : Keys()) {
        EXPECT_NE(key, 0u);
        EXPECT_TRUE(given.insert(key).second) << "a record read gave an old key again: " << key;
    }
    EXPECT_EQ(level.CountMIDIControllers(), 2);
}

// Keys are the parameter's own business: the record is the same whatever
// keys the assignments carry.
TEST_F(AssignmentKeys, RecordsCarryNoKeys)
{
    level.AddMIDIController(7, -1);
    MIDIParameter churned{"Level", "%.0f", "%", 0.0f, 100.0f, 1.0f, 10.0f, 50.0f, nullptr, ""};
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(churned.RemoveMIDIController(churned.AddMIDIController(1, -1)));
    churned.AddMIDIController(7, -1);
    EXPECT_NE(churned.MIDIControllerKeyAt(0), level.MIDIControllerKeyAt(0));
    EXPECT_EQ(Record(churned), Record(level));
}

// Whatever names an assignment that is gone (removed, reset, replaced by a
// record read, never given, or 0) changes nothing and says so; the edit is
// not even called.
TEST_F(AssignmentKeys, GoneKeysAreRefusedAndChangeNothing)
{
    const std::uint32_t removed = level.AddMIDIController(7, -1);
    const std::uint32_t reset = level.AddMIDIController(1, -1);
    ASSERT_TRUE(level.RemoveMIDIController(removed));
    const std::vector<std::uint8_t> record = Record(level);
    level.ResetMIDIControllers();
    const std::uint32_t replaced = level.AddMIDIController(64, -1);
    std::vector<std::uint8_t> bytes = record;
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(level.Unflatten(input), 0);
    const std::uint32_t live = level.MIDIControllerKeyAt(0);
    ASSERT_NE(live, 0u);
    const std::vector<std::uint8_t> before = Record(level);

    const struct {
        const char* name;
        std::uint32_t key;
    } gone[] = {{"removed", removed}, {"reset", reset}, {"replaced by a record", replaced},
                {"never given", live + 1000}, {"zero", 0}};
    for (const auto& c : gone) {
        bool called = false;
        EXPECT_FALSE(level.EditMIDIController(c.key, [&](MIDIControllerInfo&) { called = true; }))
            << c.name;
        EXPECT_FALSE(called) << c.name;
        EXPECT_FALSE(level.RemoveMIDIController(c.key)) << c.name;
        MIDIControllerInfo untouched;
        untouched.minimum = -7.0f;
        EXPECT_FALSE(level.CopyMIDIController(c.key, untouched)) << c.name;
        EXPECT_EQ(untouched.minimum, -7.0f) << c.name;
    }
    EXPECT_EQ(Record(level), before);
    EXPECT_EQ(level.MIDIControllerKeyAt(-1), 0u);
    EXPECT_EQ(level.MIDIControllerKeyAt(1), 0u);
}

// An addition's setup shapes the assignment before the audio thread can
// see it, and an edit reaches GetValue at once.
TEST_F(AssignmentKeys, SetupsAndEditsReachTheValue)
{
    // CC 91 has no 14-bit pair: 127 reads as the top of its range.
    context.SendCC(91, 127);
    const std::uint32_t key = level.AddMIDIController(91, -1, [](MIDIControllerInfo& info) {
        info.minimum = 20.0f;
        info.maximum = 40.0f;
        info.key = 12345; // the parameter gives the key
    });
    EXPECT_NE(key, 12345u);
    EXPECT_EQ(level.MIDIControllerKeyAt(0), key);
    EXPECT_FLOAT_EQ(level.GetValue(60), 40.0f);
    ASSERT_TRUE(level.EditMIDIController(key, [](MIDIControllerInfo& info) {
        info.transfer_function.ResetTo(0.0f, 1.0f, 1.0f, CurveExponential);
        info.transfer_function.AddPoint(1.0f, 0.0f, 1.0f, CurveExponential, false);
    }));
    EXPECT_FLOAT_EQ(level.GetValue(60), 20.0f); // the curve now falls
    ASSERT_TRUE(level.EditMIDIController(key, [](MIDIControllerInfo& info) { info.disabled = 1; }));
    EXPECT_FLOAT_EQ(level.GetValue(60), 50.0f);
}

// EditAllMIDIControllers counts the assignments the edit says it changed,
// keeps every key, and swaps nothing in when none changed: the audio
// thread's array stays the very same.
TEST_F(AssignmentKeys, EditAllCountsChangesAndSwapsOnlyWhenThereAreSome)
{
    const std::uint32_t cc7 = level.AddMIDIController(7, -1);
    const std::uint32_t cc1 = level.AddMIDIController(1, -1);
    const std::uint32_t cc64 = level.AddMIDIController(64, -1);
    auto firstRecord = [&] {
        AutoLock lock(&level.Lock());
        return level.MIDIControllerAt(0);
    };
    const MIDIControllerInfo* live = firstRecord();

    const struct {
        const char* name;
        std::uint8_t from;
        std::uint8_t to;
        int changed;
        bool swapped;
    } cases[] = {{"none matches", 99, 2, 0, false}, {"one matches", 1, 2, 1, true},
                 {"the changed one matches again", 2, 3, 1, true}};
    for (const auto& c : cases) {
        const int changed = level.EditAllMIDIControllers([&](MIDIControllerInfo& info) {
            info.key = 0;
            if (info.controller != c.from)
                return false;
            info.controller = c.to;
            return true;
        });
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(firstRecord() != live, c.swapped) << c.name;
        live = firstRecord();
        EXPECT_EQ(Keys(), (std::vector<std::uint32_t>{cc7, cc1, cc64})) << c.name;
    }
    EXPECT_EQ(AssignmentAt(level, 1).controller, 3);
    EXPECT_EQ(level.EditAllMIDIControllers({}), 0);
}

} // namespace midi_parameter_keys_test
