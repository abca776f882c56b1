/*
 * Checks that a plugin unit's state can be written into a host chunk, read back unchanged and
 * refused when damaged, and that window settings and host tempo reach their places. The fixture
 * tests share the process's application object, so units are made after SetUp and gone before
 * TearDown. State is compared as bytes: Chunk writes a unit's state, Read feeds a chunk to a unit,
 * and a second Chunk shows whether the unit changed. The damage tests start from a sound other
 * than the default and expect its bytes to stay identical after a refusal.
 */
#include "plugin/Plugin/QorinPluginUnit.h"

#include "engine/graph/PartialProcessor.h"
#include "engine/graph/ProcessorQueue.h"
#include "engine/parameters/MIDIControllers.h"
#include "engine/parameters/MIDIParameter.h"
#include "engine/parameters/VirtualControllerRoster.h"
#include "engine/sound/Sound.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundManager.h"
#include "framework/ApplicationKit/PAlert.h"
#include "framework/ApplicationKit/PApplication.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PCPUFeatures.h"
#include "framework/UtilityKit/PBuffer.h"
#include "tests/support/Checked.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadPrivileges.h"
#include "ui/sdl/UIWindowSDL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;
using UnitPtr = std::unique_ptr<QorinPluginUnit, QorinPluginUnit::Releaser>;

// The chunk header as a host sees it in the file: 'Vaxo' stored as a
// little-endian 32-bit integer reads "oxaV", then the length.
Bytes Header(std::int32_t length)
{
    Bytes bytes = {'o', 'x', 'a', 'V'};
    // Shifting an unsigned copy keeps the bit pattern of a negative length: Header(3) ends in 03
    // 00 00 00 and Header(-1) in FF FF FF FF.
    auto const value = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

Bytes Join(Bytes a, Bytes const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes ToBytes(PBuffer const& buffer)
{
    return Bytes(buffer.Data(), buffer.Data() + buffer.Position());
}

// The application object of the process, with its Documents folder in a
// fresh temporary folder for each test.
class PluginUnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(PApplication::AcquireShared(), nullptr);
        fSavedDocuments = p_app->DocumentsFolder();
        // Units look for their settings under this folder, so it has to point at the temporary one
        // before a test makes its first unit.
        p_app->SetDocumentsFolder(PString(fDocuments.Path().c_str()));
        p_app->Settings()->MakeEmpty();
    }

    void TearDown() override
    {
        // p_app is still needed for the restore, so the reference taken in SetUp is given back
        // last.
        p_app->SetDocumentsFolder(fSavedDocuments);
        p_app->Settings()->MakeEmpty();
        PApplication::ReleaseShared();
    }

    // The unit is freed through Releaser when the pointer goes out of scope; the settings tests
    // rely on that moment, since destruction saves the file.
    static UnitPtr MakeUnit() { return UnitPtr(new QorinPluginUnit()); }

    static Bytes Chunk(QorinPluginUnit* unit)
    {
        PBuffer chunk;
        EXPECT_EQ(p_write_state_chunk(unit, chunk), 0);
        return ToBytes(chunk);
    }

    static Bytes Payload(QorinPluginUnit* unit)
    {
        PBuffer payload;
        EXPECT_EQ(unit->FlattenPayload(payload), 0);
        return ToBytes(payload);
    }

    // A unit that plays something else than the default sound, so that a
    // fall-back to the default could be told apart from the kept sound.
    static UnitPtr MakeUserUnit()
    {
        UnitPtr unit = MakeUnit();
        // The manager is used unchecked: a unit made while SSE3 is masked has none, so this helper
        // must not run under that mask.
        SoundManager* manager = unit->GetSoundManager();
        (void)manager->CreatePresetWithPartialSourceFilterADS();
        manager->master_volume = 0.25f;
        return unit;
    }

    static int Read(QorinPluginUnit* unit, Bytes const& chunk, int start = 0)
    {
        // The result is the index just past the chunk, counted from the beginning of the data, or
        // 0 when nothing was loaded. Reading a whole chunk from start 0 therefore returns the
        // chunk's size.
        return p_read_state_chunk(unit, chunk.data(), static_cast<int>(chunk.size()), start);
    }

    test_support::TempFolder fDocuments{"vaxo-unit"};
    PString fSavedDocuments;
};

// --- Framing ---------------------------------------------------------------------

struct FrameCase {
    char const* name;
    Bytes chunk;
    int start;
    int status;
    // Expected index of the first payload byte, counted from the beginning of `chunk` and not from
    // `start`. Refused frames expect 0 here and in `length`.
    int offset;
    int length;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(FrameCase const& frameCase, std::ostream* out)
{
    *out << frameCase.name;
}

class StateFrameTest : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(StateFrameTest, FindsPayloadOrRefusesFrame)
{
    FrameCase const& c = GetParam();
    // No case expects -7, so an output the function leaves unwritten shows up as a failure, also
    // for refused frames, where 0 is required.
    int offset = -7;
    int length = -7;
    EXPECT_EQ(p_find_state_payload(c.chunk.data(), static_cast<int>(c.chunk.size()), c.start,
                                   offset, length),
              c.status);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
}

// A frame is not ours until the four magic bytes match at `start`; after that, a missing, negative
// or too large length makes it damaged. AfterKitBytes begins at 5, so its payload is at 5 + 4 + 4
// = 13. StartPastEnd asks for index 9 of an 8-byte chunk. Bytes behind the stated length are
// allowed and not counted. With HugeLength, adding the 8 header bytes to the length would overflow
// a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Chunks, StateFrameTest,
    ::testing::Values(
        FrameCase{"Whole", Join(Header(3), {1, 2, 3}), 0, kStateChunkOk, 8, 3},
        FrameCase{"EmptyPayload", Header(0), 0, kStateChunkOk, 8, 0},
        FrameCase{"AfterKitBytes", Join({9, 9, 9, 9, 9}, Join(Header(2), {7, 7})), 5, kStateChunkOk,
                  13, 2},
        FrameCase{"TrailingBytesLeftAlone", Join(Header(1), {1, 2, 3}), 0, kStateChunkOk, 8, 1},
        FrameCase{"NegativeStart", Header(0), -1, kStateChunkNotOurs, 0, 0},
        FrameCase{"StartPastEnd", Header(0), 9, kStateChunkNotOurs, 0, 0},
        FrameCase{"FewerThanFourBytes", {'o', 'x', 'a'}, 0, kStateChunkNotOurs, 0, 0},
        FrameCase{"WrongMagic", {'V', 'a', 'x', 'o', 0, 0, 0, 0}, 0, kStateChunkNotOurs, 0, 0},
        FrameCase{"MagicWithoutLength", {'o', 'x', 'a', 'V', 0, 0}, 0, kStateChunkDamaged, 0, 0},
        FrameCase{"NegativeLength", Join(Header(-1), {1}), 0, kStateChunkDamaged, 0, 0},
        FrameCase{"LengthPastEnd", Join(Header(4), {1, 2, 3}), 0, kStateChunkDamaged, 0, 0},
        FrameCase{"HugeLength", Join(Header(std::numeric_limits<std::int32_t>::max()), {1}), 0,
                  kStateChunkDamaged, 0, 0}),
    [](::testing::TestParamInfo<FrameCase> const& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(StateFrame, ChunkWithoutUnitHoldsEmptyPayloadAndReadsBack)
{
    PBuffer chunk;
    chunk += 0x11223344u; // the kit's own bytes come first
    ASSERT_EQ(p_write_state_chunk(nullptr, chunk), 0);
    Bytes const bytes = ToBytes(chunk);
    EXPECT_EQ(bytes, Join({0x44, 0x33, 0x22, 0x11}, Header(0)));
    // Four kit bytes plus eight header bytes put the end at 12. The empty payload is accepted here
    // because there is no unit to load; the same frame given to a real unit returns 0.
    EXPECT_EQ(p_read_state_chunk(nullptr, bytes.data(), static_cast<int>(bytes.size()), 4), 12);
}

TEST(StateFrame, NullDataIsNotOurs)
{
    int offset = 1;
    int length = 1;
    EXPECT_EQ(p_find_state_payload(nullptr, 8, 0, offset, length), kStateChunkNotOurs);
    EXPECT_EQ(p_read_state_chunk(nullptr, nullptr, 8, 0), 0);
}

// --- State round trips -------------------------------------------------------------

TEST_F(PluginUnitTest, ChunkCarriesPayloadBehindHeader)
{
    UnitPtr unit = MakeUnit();
    Bytes const payload = Payload(unit.get());
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(Chunk(unit.get()), Join(Header(static_cast<std::int32_t>(payload.size())), payload));
}

TEST_F(PluginUnitTest, SaveLoadSaveGivesIdenticalBytes)
{
    UnitPtr source = MakeUserUnit();
    Bytes const saved = Chunk(source.get());

    UnitPtr fresh = MakeUnit();
    ASSERT_NE(Chunk(fresh.get()), saved); // the fresh unit starts elsewhere
    EXPECT_EQ(Read(fresh.get(), saved), static_cast<int>(saved.size()));
    EXPECT_EQ(Chunk(fresh.get()), saved);
}

TEST_F(PluginUnitTest, StateWithAutomatedParametersComesBack)
{
    // The envelope's parameters follow the first host macro and an LFO.
    UnitPtr source = MakeUserUnit();
    SoundManager* manager = source->GetSoundManager();
    VirtualControllerRoster* roster = manager->GetVirtualControllerRoster();
    const std::int32_t lfo = roster->CreateVirtualController(kVirtualControllerLFO, nullptr);
    const std::int32_t macro = VirtualControllerRoster::kFirstMacroID;
    int assigned = 0;
    using test_support::Checked;
    Sound& sound = Checked(Checked(manager->channels.ItemAt(0)).sound);
    // Parameters are reached through the first channel's sound: queues hold processors, and
    // processors hold parameters. The attack level is given the macro and the sustain level the
    // LFO.
    for (ProcessorQueue* queue : sound.queues) {
        for (PartialProcessor* processor : Checked(queue).processors) {
            for (MIDIParameter* parameter : Checked(processor).parameters) {
                const bool attack = Checked(parameter).Name() == "Attack Level";
                if (attack || parameter->Name() == "Sustain Level") {
                    parameter->AddMIDIController(kControllerAutomation, attack ? macro : lfo);
                    assigned++;
                }
            }
        }
    }
    // Without this count, a renamed parameter would leave the sound without automation and the
    // round trip would pass without testing it.
    ASSERT_EQ(assigned, 2);
    Bytes const saved = Chunk(source.get());

    UnitPtr fresh = MakeUnit();
    EXPECT_EQ(Read(fresh.get(), saved), static_cast<int>(saved.size()));
    EXPECT_EQ(Chunk(fresh.get()), saved);
    EXPECT_EQ(fresh->GetSoundManager()->GetVirtualControllerRoster()->CountInstances(),
              roster->CountInstances());
}

TEST_F(PluginUnitTest, MetadataOfLastStateIsCarriedUnchanged)
{
    UnitPtr source = MakeUnit();
    // A fresh unit's payload is the bare record; whatever follows the record in a loaded payload
    // is kept as metadata and written back behind it.
    Bytes const record = Payload(source.get());
    Bytes const first = Join(record, {'m', 'e', 't', 'a', 0});
    Bytes const second = Join(record, {'n', 'e', 'w'});

    UnitPtr unit = MakeUnit();
    EXPECT_FALSE(unit->HasMetadataCache());
    ASSERT_GT(Read(unit.get(), Join(Header(static_cast<std::int32_t>(first.size())), first)), 0);
    EXPECT_TRUE(unit->HasMetadataCache());
    EXPECT_EQ(Payload(unit.get()), first);
    // The second metadata is shorter, 3 bytes after 5, so leftovers of the first would show in the
    // comparison.
    ASSERT_GT(Read(unit.get(), Join(Header(static_cast<std::int32_t>(second.size())), second)), 0);
    EXPECT_EQ(Payload(unit.get()), second);
}

// --- Damaged states keep the user's sound ------------------------------------------

TEST_F(PluginUnitTest, DamagedFramesReportFailureAndKeepSound)
{
    UnitPtr unit = MakeUserUnit();
    Bytes const before = Chunk(unit.get());
    Bytes const good = Chunk(MakeUnit().get());
    Bytes wrongMagic = good;
    wrongMagic[0] = 'X';
    Bytes longer = good;
    longer[4] += 1; // one payload byte more than there is

    struct Case {
        char const* name;
        Bytes chunk;
    };
    // EmptyPayload is a well-formed frame, as the framing cases show, yet a unit finds no record
    // in it and reports failure. The other three are stopped by the frame check.
    std::vector<Case> const cases = {
        {"EmptyPayload", Header(0)},
        {"WrongMagic", wrongMagic},
        {"LengthPastEnd", longer},
        {"NegativeLength", Join(Header(-8), Bytes(16, 0))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(unit.get(), c.chunk), 0);
        EXPECT_EQ(Chunk(unit.get()), before);
    }
    // The whole chunk cut at every length.
    for (size_t cut = 0; cut < good.size(); cut++) {
        // Cuts of 0 to 3 bytes lack the magic, 4 to 7 lack the length, and from 8 on the length
        // points past the end. The full size is left out, since it would load.
        Bytes const truncated(good.begin(), good.begin() + static_cast<long>(cut));
        ASSERT_EQ(Read(unit.get(), truncated), 0) << "cut at " << cut;
    }
    EXPECT_EQ(Chunk(unit.get()), before);
}

TEST_F(PluginUnitTest, DamagedRecordReportsFailureAndKeepsSound)
{
    UnitPtr unit = MakeUserUnit();
    Bytes const before = Chunk(unit.get());
    Bytes const record = Payload(MakeUnit().get());

    // The record itself cut at every length, in a frame that says so.
    for (size_t cut = 0; cut < record.size(); cut++) {
        // The header below states the cut length, so framing succeeds and the record reader itself
        // has to notice the missing end.
        Bytes const payload(record.begin(), record.begin() + static_cast<long>(cut));
        Bytes const chunk = Join(Header(static_cast<std::int32_t>(cut)), payload);
        ASSERT_EQ(Read(unit.get(), chunk), 0) << "cut at " << cut;
        // Compared after each cut, because a reader that applied fields as it went would change
        // the sound before reaching the end.
        ASSERT_EQ(Chunk(unit.get()), before) << "cut at " << cut;
    }
}

TEST_F(PluginUnitTest, FlippedBytesEitherLoadOrKeepSound)
{
    UnitPtr unit = MakeUserUnit();
    Bytes const before = Chunk(unit.get());
    Bytes const record = Payload(MakeUnit().get());

    int refused = 0;
    for (size_t i = 0; i < record.size(); i++) {
        Bytes payload = record;
        payload[i] ^= 0xA5;
        Bytes const chunk = Join(Header(static_cast<std::int32_t>(payload.size())), payload);
        const int end = Read(unit.get(), chunk);
        // A flipped byte may still leave a readable record, so both results are allowed. What is
        // ruled out is a refusal that has already altered the sound.
        if (end == 0) {
            refused++;
            ASSERT_EQ(Chunk(unit.get()), before) << "flip at " << i;
        } else {
            ASSERT_EQ(end, static_cast<int>(chunk.size()));
            // Accepted: put the user's sound back for the next case.
            ASSERT_EQ(Read(unit.get(), before), static_cast<int>(before.size()));
        }
    }
    EXPECT_GT(refused, 0); // the tags at least are checked
}

// --- Without SSE3 ----------------------------------------------------------------

TEST_F(PluginUnitTest, WithoutSSE3HasNoSoundAndEmptyPayload)
{
    // Clears one bit and leaves the other features as they are. The mask affects units made later
    // too, so it is lifted as soon as this one exists; this unit stays without a sound manager,
    // while the one made further down works fully.
    SetCPUFeatureMaskForTesting(~CPUFeatureBit(CPUFeature::kSSE3));
    UnitPtr unit = MakeUnit();
    ResetCPUFeatureMaskForTesting();

    EXPECT_EQ(unit->GetSoundManager(), nullptr);
    EXPECT_EQ(Chunk(unit.get()), Header(0));
    Bytes const good = Chunk(MakeUnit().get());
    EXPECT_EQ(Read(unit.get(), good), 0);
    PBuffer empty;
    EXPECT_EQ(unit->Unflatten(empty), -1);
    unit->SetHostSampleRate(48000);
    unit->SetHostTempo(90.0f);
    unit->UpdateHostTempoFromAudio(100.0);
}

// --- Settings and tempo ------------------------------------------------------------

TEST_F(PluginUnitTest, WindowPreferencesSurviveInSettingsFile)
{
    {
        // The inner block ends the unit's life, which writes the file. The values expected first
        // are the defaults, as folder and settings are both empty.
        UnitPtr unit = MakeUnit();
        EXPECT_EQ(unit->LastWindowWidth(), 1200.0f);
        EXPECT_EQ(unit->LastWindowHeight(), 800.0f);
        EXPECT_EQ(unit->LastWindowX(), 80.0f);
        EXPECT_EQ(unit->LastWindowY(), 80.0f);
        unit->SetLastWindowSize(900.0f, 700.0f);
        unit->SetLastWindowPosition(15.0f, 25.0f);
        PMessage editor;
        editor.SetString("sdl_render_driver", "software");
        unit->SetMessage("Editor", &editor);
    }
    // Destruction saved the file; forget what the process still holds.
    p_app->Settings()->MakeEmpty();
    PBuffer file;
    ASSERT_EQ(file.Load(fDocuments.At("Vaxo/Settings/settings").c_str()), 0);

    UnitPtr unit = MakeUnit();
    EXPECT_EQ(unit->LastWindowWidth(), 900.0f);
    EXPECT_EQ(unit->LastWindowHeight(), 700.0f);
    EXPECT_EQ(unit->LastWindowX(), 15.0f);
    EXPECT_EQ(unit->LastWindowY(), 25.0f);
    EXPECT_STREQ(unit->RenderDriver().String(), "software");
    // The toolkit gets it before the first window is made.
    EXPECT_STREQ(sdl_render_driver.String(), "software");
    // This global outlives the test and TearDown does not touch it.
    sdl_render_driver = "";
}

// Whatever sits at the settings path and cannot be read is left exactly as it
// was: creating an instance neither waits on it nor saves over it.
TEST_F(PluginUnitTest, UnreadableSettingsSurviveTheInstance)
{
    // Static, because the presenter lambda has no capture; cleared, because it would keep its
    // titles if the test ran twice in one process.
    static std::vector<std::string> alerts;
    alerts.clear();
    const PAlertPresenter previous = p_set_alert_presenter(
        [](char const* title, char const*, bool) { alerts.emplace_back(title); });
    const std::string folder = fDocuments.At("Vaxo/Settings");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/settings";

    for (const test_support::HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        struct stat before {
        };
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        const bool finished = test_support::FinishesWithin(
            [] {
                UnitPtr unit = MakeUnit();
                // A changed size gives the destructor something to save, which is when the entry
                // could be overwritten.
                unit->SetLastWindowSize(900.0f, 700.0f);
            },
            {path});
        EXPECT_TRUE(finished) << "creating an instance waited on the settings path";
        struct stat after {
        };
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        // A file written elsewhere and renamed over the entry would have another inode; the mode
        // covers the entry's type and its permissions.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        std::filesystem::remove_all(path);
    }
    p_set_alert_presenter(previous);
    EXPECT_EQ(alerts.size(), 1u);
}

// A settings file of the user's that this process may not read.
TEST_F(PluginUnitTest, SettingsWithoutReadPermissionSurviveTheInstance)
{
    const std::string folder = fDocuments.At("Vaxo/Settings");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/settings";
    const PAlertPresenter previous = p_set_alert_presenter([](char const*, char const*, bool) {});
    const std::string stored = "settings the user cares about";
    std::ofstream(path, std::ios::binary) << stored;
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // A process running as root may read a file of mode 0, so the unit is made with those
    // privileges dropped.
    ASSERT_TRUE(test_support::RunWithoutFileAccessPrivileges([] {
        UnitPtr unit = MakeUnit();
        unit->SetLastWindowSize(900.0f, 700.0f);
    }));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    PBuffer file;
    ASSERT_EQ(file.Load(path.c_str()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(file.Data()),
                          static_cast<std::size_t>(file.Size())),
              stored);
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "settings");
    p_set_alert_presenter(previous);
}

TEST_F(PluginUnitTest, HostTempoReachesManagerAndAutomations)
{
    UnitPtr unit = MakeUnit();
    SoundManager* manager = unit->GetSoundManager();
    VirtualControllerRoster* roster = manager->GetVirtualControllerRoster();

    unit->SetHostTempo(90.0f);
    EXPECT_EQ(manager->tempo, 90.0f);
    EXPECT_EQ(roster->Tempo(), 90.0f);

    unit->UpdateHostTempoFromAudio(140.5);
    EXPECT_EQ(manager->tempo, 140.5f);
    EXPECT_EQ(roster->Tempo(), 140.5f);

    // Only a change is written: the roster's tempo set elsewhere stays.
    roster->SetTempo(60.0f);
    // The host repeats 140.5, which is no change, so the 60 written directly to the roster must
    // remain.
    unit->UpdateHostTempoFromAudio(140.5);
    EXPECT_EQ(roster->Tempo(), 60.0f);
}

} // namespace
