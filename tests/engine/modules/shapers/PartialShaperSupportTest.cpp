// What the partial shapers share: the note their parameters are read for,
// and their records as the fuzz seed script writes them from the published
// layouts (fuzz/engine/graph/corpus/make_shaper_seeds.py), read through the
// 'Queu' reader apart from the modules' own writers.

#include "engine/modules/shapers/PartialShaperSupport.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/modules/shapers/Compressor.h"
#include "engine/modules/shapers/Harmonizer.h"
#include "engine/modules/shapers/Inharmonicity.h"
#include "engine/modules/shapers/PWM.h"
#include "engine/modules/shapers/PitchBendCC.h"
#include "framework/UtilityKit/PBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

TEST(ShaperNote, TakesTheNoteThenTheNoteOffNoteWhereAskedThenZero)
{
    // A note of -1 stands for no note. The note itself wins whenever it is present, even if a
    // note-off note exists. With -1 and 64 the result is 64 when the note-off note is asked for
    // and 0 when it is not.
    struct Case {
        std::int8_t note;
        std::int8_t noteOffNote;
        bool orNoteOffNote;
        int expected;
    };
    for (Case const c : {Case{60, 64, true, 60}, Case{60, -1, false, 60}, Case{-1, 64, true, 64},
                         Case{-1, 64, false, 0}, Case{-1, -1, true, 0}, Case{127, -1, true, 127}}) {
        PartialProcessor::ProcessorInstance instance;
        instance.note = c.note;
        instance.note_off_note = c.noteOffNote;
        EXPECT_EQ(ShaperNote(&instance, c.orNoteOffNote), c.expected)
            << int(c.note) << " " << int(c.noteOffNote) << " " << c.orNoteOffNote;
    }
    // A missing instance also gives 0, so callers get a usable note number without checking the
    // pointer first.
    EXPECT_EQ(ShaperNote(nullptr, true), 0);
}

// Copies the file into a vector, since the buffer ends with this function. A failed load is only
// recorded, as a function returning a value cannot use a fatal assertion.
std::vector<std::uint8_t> LoadQueueSeed(char const* name)
{
    PBuffer file;
    // VAXO_SOURCE_DIR must expand to a string literal, because it is joined to the path by literal
    // concatenation at compile time.
    std::string path = VAXO_SOURCE_DIR "/fuzz/engine/graph/corpus/ProcessorQueueFuzz/";
    path += name;
    EXPECT_EQ(file.Load(path.c_str()), 0) << path;
    return {file.Data(), file.Data() + file.Size()};
}

// Gives null when the processor at the index is of another type, so a wrong order in the queue
// shows as a failed assertion and not as a bad cast.
template <typename Module> Module* At(ProcessorQueue& queue, int index)
{
    return dynamic_cast<Module*>(queue.processors.ItemAt(index));
}

TEST(PartialShaperSeeds, ScriptWrittenRecordsReadWithTheirSettings)
{
    std::vector<std::uint8_t> bytes = LoadQueueSeed("partial_shapers.queu");
    PBuffer input(bytes.data(), static_cast<int>(bytes.size()));
    ProcessorQueue queue;
    ASSERT_EQ(queue.Unflatten(input), 0);
    // The queue must have used up the file exactly. Leftover bytes would mean that the reader and
    // the script disagree on a record's length.
    EXPECT_EQ(input.Position(), static_cast<int>(bytes.size()));
    ASSERT_EQ(queue.CountProcessors(), 5);
    auto* bend = At<PitchBendCC>(queue, 0);
    auto* pwm = At<PWM>(queue, 1);
    auto* stretch = At<Inharmonicity>(queue, 2);
    auto* harmonizer = At<Harmonizer>(queue, 3);
    auto* compressor = At<Compressor>(queue, 4);
    // Must come before the checks below, which use the five pointers without looking at them
    // again.
    ASSERT_TRUE(bend && pwm && stretch && harmonizer && compressor);
    // The settings of the first four modules differ from the defaults that their own tests state,
    // for example 7 against 2 for the bend range, so a record that was skipped would not pass.
    EXPECT_EQ(bend->pitch_bend_range.Value(), 7.0f);
    EXPECT_EQ(bend->pitch_bend.Value(), -33.5f);
    EXPECT_EQ(pwm->pwm_type, PWM::kTypeAggressive);
    EXPECT_EQ(pwm->duty_cycle.Value(), 12.5f);
    EXPECT_EQ(stretch->piano, 1);
    EXPECT_EQ(stretch->inharmonicity_amount.Value(), 2.5f);
    EXPECT_EQ(harmonizer->harmonization.Value(), 75.0f);
    EXPECT_EQ(harmonizer->snap.Value(), Harmonizer::kSnapQuarter);
    EXPECT_EQ(compressor->compression.Value(), -42.5f);

    std::vector<std::uint8_t> older = LoadQueueSeed("partial_shapers_older.queu");
    PBuffer olderInput(older.data(), static_cast<int>(older.size()));
    ProcessorQueue olderQueue;
    ASSERT_EQ(olderQueue.Unflatten(olderInput), 0);
    ASSERT_EQ(olderQueue.CountProcessors(), 2);
    auto* firstHarmonizer = At<Harmonizer>(olderQueue, 0);
    auto* secondCompressor = At<Compressor>(olderQueue, 1);
    ASSERT_TRUE(firstHarmonizer && secondCompressor);
    EXPECT_EQ(firstHarmonizer->harmonization.Value(), 30.0f);
    // Whole harmonics is also what a version one Harmonizer record reads as, since it holds no
    // snap.
    EXPECT_EQ(firstHarmonizer->snap.Value(), Harmonizer::kSnapWhole);
    EXPECT_EQ(secondCompressor->compression.Value(), 80.0f);
}

} // namespace
