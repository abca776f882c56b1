/*
 * Drives a plug-in through its VST3 interfaces as a host would, from interface lookup and bus
 * setup to processing, parameters and saved state. MakeInitialized supplies an initialized
 * TestPlug, which records the spans, messages and parameter changes it receives, and the tests
 * compare these records with what they sent. The process fixture follows the order
 * setupProcessing, setActive, setProcessing before the first block. The state tests save from one
 * instance and load into another, then try damaged bytes and faulty streams, where a refusal has
 * to leave the plug-in as it was.
 */
#include "platform/iplug/IPlugVST3.h"

#include "platform/vst3/VST3Strings.h"
#include "tests/platform/iplug/TestPlug.h"
#include "tests/platform/iplug/VST3TestHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

using test_host::EventList;
using test_host::MemoryStream;
using test_host::ParameterChanges;
using test_host::StereoOutput;
using test_host::TestPlug;

// The object is reference counted and deletes itself at zero, so the smart pointer gives up its
// reference instead of calling delete.
struct Release {
    void operator()(TestPlug* plug) const { plug->release(); }
};
using PlugPtr = std::unique_ptr<TestPlug, Release>;

PlugPtr MakeInitialized(iplug::PlugType type = iplug::PlugType::kInstrument,
                        std::atomic<int>* destroyed = nullptr)
{
    PlugPtr plug(new TestPlug(type, destroyed));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(plug->initialize(nullptr), vst3::kResultOk);
    return plug;
}

std::string Utf8(vst3::TChar const* text)
{
    // A UTF-16 unit takes at most three bytes in UTF-8, so the 128 units of a String128 need no
    // more than 384 bytes and a terminator.
    char out[512];
    vst3::p_utf16_to_utf8(text, 128, out, sizeof out);
    return out;
}

// ---- Interfaces ---------------------------------------------------------------

TEST(IPlugVST3InterfaceTest, QueryInterfaceAnswersTheKitInterfacesOnly)
{
    // Declared outside the block, because the plug-in still writes to it while it is being deleted
    // at the end of the block.
    std::atomic<int> destroyed{0};
    {
        PlugPtr plug = MakeInitialized(iplug::PlugType::kInstrument, &destroyed);
        vst3::UID const answered[] = {vst3::FUnknown::kIID,
                                      vst3::IPluginBase::kIID,
                                      vst3::IComponent::kIID,
                                      vst3::IAudioProcessor::kIID,
                                      vst3::IEditController::kIID,
                                      vst3::IMidiMapping::kIID,
                                      vst3::IUnitInfo::kIID,
                                      vst3::IConnectionPoint::kIID,
                                      vst3::IProcessContextRequirements::kIID};
        for (vst3::UID const& iid : answered) {
            void* obj = nullptr;
            ASSERT_EQ(plug->queryInterface(iid.data(), &obj), vst3::kResultOk);
            ASSERT_NE(obj, nullptr);
            // Every sub-object leads back to the same identity.
            void* identity = nullptr;
            // The interfaces all begin with the FUnknown methods, so the void pointer can be used
            // as an FUnknown whichever interface was asked for.
            auto* unknown = static_cast<vst3::FUnknown*>(obj);
            ASSERT_EQ(unknown->queryInterface(vst3::FUnknown::kIID.data(), &identity),
                      vst3::kResultOk);
            // FUnknown is reachable through several bases, and a direct cast would be ambiguous.
            // Going through IComponent names the one that serves as the identity.
            EXPECT_EQ(identity,
                      static_cast<vst3::FUnknown*>(static_cast<vst3::IComponent*>(plug.get())));
            static_cast<vst3::FUnknown*>(identity)->release();
            unknown->release();
        }
        vst3::UID const refused[] = {vst3::IPluginFactory::kIID, vst3::IEditController2::kIID,
                                     vst3::kINoteExpressionControllerIID, vst3::IBStream::kIID};
        for (vst3::UID const& iid : refused) {
            // Starts as a non-null value, so the test sees whether a refusal really overwrites the
            // pointer with null.
            void* obj = reinterpret_cast<void*>(1);
            EXPECT_EQ(plug->queryInterface(iid.data(), &obj), vst3::kNoInterface);
            EXPECT_EQ(obj, nullptr);
        }
        EXPECT_EQ(plug->queryInterface(vst3::IComponent::kIID.data(), nullptr),
                  vst3::kInvalidArgument);
        // A result of 2 also shows that the loops above returned every reference they took.
        EXPECT_EQ(plug->addRef(), 2u);
        EXPECT_EQ(plug->release(), 1u);
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1) << "the last release deletes the object";
}

// Calls through raw vtable slots, as a host compiled against the real
// interface does: a missing or extra slot (a virtual destructor, a
// reordered method) lands in the wrong method.
template <typename TResult, typename... TArgs>
TResult CallSlot(void* object, int slot, TArgs... args)
{
    // Relies on the object starting with its vtable pointer, and on an ABI that passes the hidden
    // object pointer like a first ordinary argument. Slots are counted from zero through the base
    // interfaces, so queryInterface is slot 0.
    void** vtable = *static_cast<void***>(object);
    auto function = reinterpret_cast<TResult (*)(void*, TArgs...)>(vtable[slot]);
    return function(object, args...);
}

TEST(IPlugVST3InterfaceTest, VtableSlotsReachTheDeclaredMethods)
{
    PlugPtr plug = MakeInitialized();
    // Cast to the interface first and to void afterwards: each interface has its own sub-object
    // and vtable, and the plain object pointer would lead to just one of them.
    void* component = static_cast<vst3::IComponent*>(plug.get());
    void* processor = static_cast<vst3::IAudioProcessor*>(plug.get());
    void* controller = static_cast<vst3::IEditController*>(plug.get());
    void* units = static_cast<vst3::IUnitInfo*>(plug.get());

    EXPECT_EQ((CallSlot<vst3::uint32>(component, 1)), 2u); // addRef
    EXPECT_EQ((CallSlot<vst3::uint32>(component, 2)), 1u); // release
    // FUnknown takes slots 0 to 2 and IPluginBase 3 and 4, so the methods IComponent adds begin at
    // 5. That makes getBusCount 7 and setActive 11.
    EXPECT_EQ(
        (CallSlot<vst3::int32, vst3::int32, vst3::int32>(component, 7, vst3::kEvent, vst3::kInput)),
        1); // getBusCount
    EXPECT_EQ((CallSlot<vst3::tresult, vst3::TBool>(component, 11, 1)), vst3::kResultOk);
    EXPECT_TRUE(plug->IsActive()); // setActive
    // IAudioProcessor derives directly from FUnknown, so its own methods begin at slot 3 and
    // canProcessSampleSize, the third of them, is slot 5.
    EXPECT_EQ((CallSlot<vst3::tresult, vst3::int32>(processor, 5, vst3::kSample64)),
              vst3::kResultFalse);                          // canProcessSampleSize
    EXPECT_EQ((CallSlot<vst3::uint32>(processor, 6)), 17u); // getLatencySamples
    EXPECT_EQ((CallSlot<vst3::int32>(controller, 8)), 2);   // getParameterCount
    EXPECT_EQ((CallSlot<vst3::IPlugView*, char const*>(controller, 17, "editor")), nullptr);
    EXPECT_EQ((CallSlot<vst3::int32>(units, 3)), 2); // getUnitCount: Root and Setup
    // Slot 12 selects unit 1 and slot 11 has to read it back, so exchanged slots would show up
    // here.
    EXPECT_EQ((CallSlot<vst3::tresult, vst3::UnitID>(units, 12, 1)), vst3::kResultOk);
    EXPECT_EQ((CallSlot<vst3::UnitID>(units, 11)), 1); // getSelectedUnit
}

TEST(IPlugVST3InterfaceTest, BusesAreOneStereoOutputAndOneEventInput)
{
    PlugPtr plug = MakeInitialized();
    EXPECT_EQ(plug->getBusCount(vst3::kAudio, vst3::kOutput), 1);
    EXPECT_EQ(plug->getBusCount(vst3::kAudio, vst3::kInput), 0);
    EXPECT_EQ(plug->getBusCount(vst3::kEvent, vst3::kInput), 1);
    EXPECT_EQ(plug->getBusCount(vst3::kEvent, vst3::kOutput), 0);

    vst3::BusInfo bus{};
    ASSERT_EQ(plug->getBusInfo(vst3::kAudio, vst3::kOutput, 0, bus), vst3::kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, vst3::kMain);
    EXPECT_EQ(bus.flags, vst3::kDefaultActive);
    ASSERT_EQ(plug->getBusInfo(vst3::kEvent, vst3::kInput, 0, bus), vst3::kResultOk);
    // For an event bus the channel count means MIDI channels, hence 16.
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(plug->getBusInfo(vst3::kAudio, vst3::kOutput, 1, bus), vst3::kInvalidArgument);
    EXPECT_EQ(plug->getBusInfo(vst3::kAudio, vst3::kInput, 0, bus), vst3::kInvalidArgument);
    EXPECT_EQ(plug->getBusInfo(7, vst3::kInput, 0, bus), vst3::kInvalidArgument);

    vst3::SpeakerArrangement stereo = vst3::kArrStereo;
    vst3::SpeakerArrangement mono = vst3::kArrMono;
    // The one layout accepted is no input and a single stereo output. Mono, an added input, or a
    // null array announced with a count of 1 gets kResultFalse.
    EXPECT_EQ(plug->setBusArrangements(nullptr, 0, &stereo, 1), vst3::kResultTrue);
    EXPECT_EQ(plug->setBusArrangements(nullptr, 0, &mono, 1), vst3::kResultFalse);
    EXPECT_EQ(plug->setBusArrangements(&stereo, 1, &stereo, 1), vst3::kResultFalse);
    EXPECT_EQ(plug->setBusArrangements(nullptr, 0, nullptr, 1), vst3::kResultFalse);
    vst3::SpeakerArrangement arrangement = 0;
    EXPECT_EQ(plug->getBusArrangement(vst3::kOutput, 0, arrangement), vst3::kResultTrue);
    EXPECT_EQ(arrangement, vst3::kArrStereo);
    EXPECT_EQ(plug->getBusArrangement(vst3::kInput, 0, arrangement), vst3::kInvalidArgument);

    EXPECT_EQ(plug->canProcessSampleSize(vst3::kSample32), vst3::kResultTrue);
    EXPECT_EQ(plug->canProcessSampleSize(vst3::kSample64), vst3::kResultFalse);
    // Masked, so the plug-in may ask for further context fields without breaking this test.
    EXPECT_EQ(plug->getProcessContextRequirements() & vst3::kNeedTempo, vst3::kNeedTempo);
}

TEST(IPlugVST3InterfaceTest, SetupProcessingRefusesDoublesAndBadRatesAndResets)
{
    PlugPtr plug = MakeInitialized();
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 1024, 96000.0};
    EXPECT_EQ(plug->setupProcessing(setup), vst3::kResultOk);
    EXPECT_EQ(plug->GetSampleRate(), 96000.0);
    EXPECT_EQ(plug->GetBlockSize(), 1024);
    EXPECT_EQ(plug->fResets, 1);

    // Each entry has one bad field: 64-bit samples, a rate of zero, a rate of NaN, a negative
    // block size. NaN needs its own check, since a test for a rate at or below zero is false for
    // it.
    vst3::ProcessSetup const bad[] = {{vst3::kRealtime, vst3::kSample64, 512, 48000.0},
                                      {vst3::kRealtime, vst3::kSample32, 512, 0.0},
                                      {vst3::kRealtime, vst3::kSample32, 512, NAN},
                                      {vst3::kRealtime, vst3::kSample32, -1, 48000.0}};
    for (vst3::ProcessSetup s : bad)
        EXPECT_NE(plug->setupProcessing(s), vst3::kResultOk);
    // A refused setup must not be applied in part: the earlier rate stays and no further reset is
    // run.
    EXPECT_EQ(plug->GetSampleRate(), 96000.0);
    EXPECT_EQ(plug->fResets, 1);

    // The reset on switching off comes with deactivation on the main thread,
    // not with setProcessing, which hosts may send from the audio thread.
    ASSERT_EQ(plug->setActive(1), vst3::kResultOk);
    ASSERT_EQ(plug->setProcessing(1), vst3::kResultOk);
    ASSERT_EQ(plug->setProcessing(0), vst3::kResultOk);
    EXPECT_EQ(plug->fResets, 1);
    ASSERT_EQ(plug->setActive(0), vst3::kResultOk);
    EXPECT_EQ(plug->fResets, 2);
}

// ---- Processing -------------------------------------------------------------

class IPlugVST3ProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fPlug = MakeInitialized();
        // 4096 is the largest block these tests send; the setup announces the maximum that later
        // process calls have to keep to.
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 4096, 48000.0};
        ASSERT_EQ(fPlug->setupProcessing(setup), vst3::kResultOk);
        ASSERT_EQ(fPlug->setActive(1), vst3::kResultOk);
        ASSERT_EQ(fPlug->setProcessing(1), vst3::kResultOk);
    }

    // Runs one block. A null out stands for a call without buses, with both a null bus pointer and
    // a count of 0; the other arguments stay null when a test has no use for them.
    vst3::tresult Process(int frames, StereoOutput* out, EventList* events = nullptr,
                          ParameterChanges* changes = nullptr,
                          vst3::ProcessContext* context = nullptr)
    {
        vst3::ProcessData data = test_host::MakeProcessData(
            frames, out != nullptr ? &out->fBus : nullptr, out != nullptr ? 1 : 0);
        data.inputEvents = events;
        data.inputParameterChanges = changes;
        data.processContext = context;
        return fPlug->process(data);
    }

    PlugPtr fPlug;
};

TEST_F(IPlugVST3ProcessTest, EventsSplitTheBlockAtTheirOffsets)
{
    EventList events;
    events.NoteOn(0, 60, 1.0f);
    events.NoteOn(100, 64, 0.5f, 3);
    events.NoteOff(100, 60, 0.0f);
    events.NoteOff(300, 64, 1.0f, 3);
    StereoOutput out(512);
    ASSERT_EQ(Process(512, &out, &events), vst3::kResultOk);

    // Four events at three different offsets make three spans, since the two at 100 share one cut.
    // The lengths are 100 - 0, 300 - 100 and 512 - 300, which add up to the whole block.
    ASSERT_EQ(fPlug->fSpanCount, 3);
    EXPECT_EQ(fPlug->fSpans[0].fStart, 0);
    EXPECT_EQ(fPlug->fSpans[0].fFrames, 100);
    EXPECT_EQ(fPlug->fSpans[1].fStart, 100);
    EXPECT_EQ(fPlug->fSpans[1].fFrames, 200);
    EXPECT_EQ(fPlug->fSpans[2].fStart, 300);
    EXPECT_EQ(fPlug->fSpans[2].fFrames, 212);

    ASSERT_EQ(fPlug->fMidiCount, 4);
    // The channel sits in the low four bits of the status, so channel 3 gives 0x93 and 0x83. A
    // velocity of 0.5 is 63.5 of 127 and rounds up to 64.
    struct Expected {
        long long fAt;
        int fOffset, fStatus, fData1, fData2;
    } const expected[] = {{0, 0, 0x90, 60, 127},
                          {100, 100, 0x93, 64, 64},
                          {100, 100, 0x80, 60, 0},
                          {300, 300, 0x83, 64, 127}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fPlug->fMidi[i].fAt, expected[i].fAt);
        EXPECT_EQ(fPlug->fMidi[i].fMsg.fOffset, expected[i].fOffset);
        EXPECT_EQ(fPlug->fMidi[i].fMsg.fStatus, expected[i].fStatus);
        EXPECT_EQ(fPlug->fMidi[i].fMsg.fData1, expected[i].fData1);
        EXPECT_EQ(fPlug->fMidi[i].fMsg.fData2, expected[i].fData2);
    }
    // The spans land at their place in the host's buffers.
    for (int i = 0; i < 512; ++i) {
        // The test plug-in writes the sample position to the left channel and its negative to the
        // right. The ramp must run on across the cuts at 100 and 300; a span written to the wrong
        // place would break it.
        ASSERT_EQ(out.fLeft[static_cast<std::size_t>(i)], static_cast<float>(i));
        ASSERT_EQ(out.fRight[static_cast<std::size_t>(i)], -static_cast<float>(i));
    }
    EXPECT_EQ(out.fBus.silenceFlags, 0u);
}

TEST_F(IPlugVST3ProcessTest, OffsetsOutsideTheBlockAndUnsortedEventsAreLimited)
{
    EventList events;
    events.NoteOn(200, 60, 1.0f);
    events.NoteOn(50, 61, 1.0f);   // behind the previous one: taken at once
    events.NoteOn(-5, 62, 1.0f);   // before the block: taken at once
    events.NoteOn(9999, 63, 1.0f); // past the end: the last sample
    vst3::Event other{};
    other.busIndex = 1; // no such event bus
    other.type = vst3::kNoteOnEvent;
    other.noteOn.pitch = 70;
    events.addEvent(other);
    vst3::Event badPitch{};
    badPitch.type = vst3::kNoteOnEvent;
    badPitch.noteOn.pitch = 128;
    events.addEvent(badPitch);
    StereoOutput out(256);
    ASSERT_EQ(Process(256, &out, &events), vst3::kResultOk);

    // Six events went in. The one for bus 1 and the one with pitch 128 are dropped, not limited to
    // a valid value.
    ASSERT_EQ(fPlug->fMidiCount, 4);
    EXPECT_EQ(fPlug->fMidi[0].fAt, 200);
    // Time does not run backwards inside a block: the samples up to 200 are already rendered, so
    // the events at 50 and -5 are delivered at 200. The one at 9999 moves to 255, the last index
    // of 256 samples.
    EXPECT_EQ(fPlug->fMidi[1].fAt, 200);
    EXPECT_EQ(fPlug->fMidi[2].fAt, 200);
    EXPECT_EQ(fPlug->fMidi[3].fAt, 255);
    EXPECT_EQ(fPlug->fMidi[3].fMsg.fData1, 63);
    EXPECT_EQ(fPlug->fRendered, 256);
}

TEST_F(IPlugVST3ProcessTest, VelocitiesBecomeSevenBitValuesAndQuietNotesStayNotes)
{
    // 0.001 times 127 is about 0.13 and would round to 0, but a MIDI note-on with velocity 0 means
    // note-off. Small positive velocities are therefore raised to 1, while zero, negative values
    // and NaN give 0.
    struct Case {
        float fVelocity;
        int fExpected;
    } const cases[] = {{0.0f, 0},  {0.001f, 1}, {100.0f / 127.0f, 100}, {1.0f, 127}, {2.5f, 127},
                       {-1.0f, 0}, {NAN, 0}};
    EventList events;
    for (Case const& c : cases)
        events.NoteOn(0, 60, c.fVelocity);
    StereoOutput out(1);
    ASSERT_EQ(Process(1, &out, &events), vst3::kResultOk);
    // Has to be an ASSERT: with fewer messages the loop below would compare entries that were not
    // recorded in this block.
    ASSERT_EQ(fPlug->fMidiCount, static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(fPlug->fMidi[i].fMsg.fData2, cases[i].fExpected) << cases[i].fVelocity;
}

TEST_F(IPlugVST3ProcessTest, OutputsAreZeroedWhenThePluginRendersNothing)
{
    fPlug->fWrite = false;
    // Filled with NaN, which equals nothing, so a sample that nobody wrote fails the comparison
    // with 0.
    StereoOutput out(300, NAN);
    ASSERT_EQ(Process(300, &out), vst3::kResultOk);
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(out.fLeft[i], 0.0f);
        ASSERT_EQ(out.fRight[i], 0.0f);
    }
}

TEST_F(IPlugVST3ProcessTest, AnEmptyBlockRendersNothingButDeliversEventsAndChanges)
{
    EventList events;
    events.NoteOn(10, 60, 1.0f);
    ParameterChanges changes;
    changes.Add(0, 0, 0.5);
    StereoOutput out(4);
    ASSERT_EQ(Process(0, &out, &events, &changes), vst3::kResultOk);
    EXPECT_EQ(fPlug->fSpanCount, 0);
    // The event asks for offset 10 in a block of no samples and is still delivered; dropping it
    // could lose a note-off and leave a note hanging.
    EXPECT_EQ(fPlug->fMidiCount, 1);
    // A normalized 0.5 on the gain range of 0 to 400 gives 200.
    EXPECT_EQ(fPlug->GetParam(0)->Value(), 200.0);
    EXPECT_EQ(out.fLeft[0], 7.0f) << "no samples to touch";
}

// Hosts flush parameters without buffers, give fewer channels than the bus
// has, or leave channel pointers null: the plug-in still renders the whole
// block (into scratch where needed) and nothing is touched out of bounds.
TEST_F(IPlugVST3ProcessTest, MissingHostBuffersAreTolerated)
{
    struct Case {
        char const* fName;
        int fNumOutputs;
        bool fNullBuses;
        bool fNullChannelArray;
        int fChannels;
        bool fNullRight;
    } const cases[] = {
        {"no buses", 0, false, false, 2, false},
        {"null bus array", 1, true, false, 2, false},
        {"null channel array", 1, false, true, 2, false},
        {"one channel", 1, false, false, 1, false},
        {"null right channel", 1, false, false, 2, true},
        {"zero channels", 1, false, false, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fName);
        // The rows share the fixture's plug-in, so the records are cleared to keep one row's
        // counts out of the next.
        fPlug->fRendered = 0;
        fPlug->fSpanCount = 0;
        StereoOutput out(1000);
        // Changes what the host announces, not the memory behind it: both channels of out still
        // exist with 1000 samples.
        out.fBus.numChannels = c.fChannels;
        if (c.fNullChannelArray)
            out.fBus.channelBuffers32 = nullptr;
        if (c.fNullRight)
            out.fChannels[1] = nullptr;
        vst3::ProcessData data =
            test_host::MakeProcessData(1000, c.fNullBuses ? nullptr : &out.fBus, c.fNumOutputs);
        ASSERT_EQ(fPlug->process(data), vst3::kResultOk);
        EXPECT_EQ(fPlug->fRendered, 1000);
        // The row with a null right channel is checked here too: a missing channel must not send
        // the present one to scratch.
        if (c.fChannels >= 1 && !c.fNullChannelArray && !c.fNullBuses && c.fNumOutputs > 0) {
            // The host's own left channel still gets its samples in place.
            for (std::size_t i = 0; i < 1000; ++i)
                ASSERT_EQ(out.fLeft[i], static_cast<float>(i));
        }
    }
}

TEST_F(IPlugVST3ProcessTest, SixtyFourBitBlocksAreRefusedWithSilence)
{
    // The samples are doubles, so the silence has to be written through the 64-bit pointers.
    // Clearing 64 floats would cover 256 of the 512 bytes, and half of each buffer would keep its
    // 5.0.
    std::vector<double> left(64, 5.0), right(64, 5.0);
    double* channels[2] = {left.data(), right.data()};
    vst3::AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers64 = channels;
    vst3::ProcessData data = test_host::MakeProcessData(64, &bus);
    data.symbolicSampleSize = vst3::kSample64;
    EXPECT_EQ(fPlug->process(data), vst3::kResultFalse);
    EXPECT_EQ(fPlug->fSpanCount, 0);
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(left[i], 0.0);
        ASSERT_EQ(right[i], 0.0);
    }
}

TEST_F(IPlugVST3ProcessTest, TempoComesFromTheContextOnlyWhenValid)
{
    StereoOutput out(16);
    vst3::ProcessContext context{};
    context.tempo = 90.0;
    ASSERT_EQ(Process(16, &out, nullptr, nullptr, &context), vst3::kResultOk);
    // 120 is the tempo in use as long as no valid one has arrived.
    EXPECT_EQ(fPlug->GetTempo(), 120.0) << "tempo not flagged valid";
    context.state = vst3::kTempoValid | vst3::kPlaying;
    ASSERT_EQ(Process(16, &out, nullptr, nullptr, &context), vst3::kResultOk);
    EXPECT_EQ(fPlug->GetTempo(), 90.0);
    EXPECT_TRUE(fPlug->GetTransportIsRunning());
    // The valid flag is still set, but a negative tempo is refused on its own account and the last
    // good value, 90, stays.
    context.tempo = -3.0;
    ASSERT_EQ(Process(16, &out, nullptr, nullptr, &context), vst3::kResultOk);
    EXPECT_EQ(fPlug->GetTempo(), 90.0);
}

TEST_F(IPlugVST3ProcessTest, ProcessingAllocatesNothing)
{
    // With fEcho set the plug-in sends on the messages it receives, so the output path is measured
    // too.
    fPlug->fEcho = true;
    EventList events;
    ParameterChanges changes;
    vst3::ProcessContext context{};
    context.state = vst3::kTempoValid;
    context.tempo = 133.0;
    StereoOutput out(4096);
    EventList outEvents;
    // Warm-up, then count.
    ASSERT_EQ(Process(64, &out, &events, &changes, &context), vst3::kResultOk);
    for (int frames : {1, 7, 64, 512, 4096}) {
        // Setting the count back reuses the same list for the next size.
        events.fCount = 0;
        events.NoteOn(0, 60, 0.8f);
        events.NoteOff(frames / 2, 60, 0.0f);
        changes.fCount = 0;
        changes.Add(0, 0, 0.1);
        changes.Add(1, frames - 1, 1.0);
        // An identifier the plug-in does not have, so the path for an unknown parameter is
        // measured as well.
        changes.Add(65600, 0, 0.5);
        vst3::ProcessData data = test_host::MakeProcessData(frames, &out.fBus);
        data.inputEvents = &events;
        data.inputParameterChanges = &changes;
        data.processContext = &context;
        data.outputEvents = &outEvents;
        data.outputs = nullptr; // exercise the scratch path as well
        // The odd sizes 1 and 7 get the host's buffers; 64, 512 and 4096 get no bus at all and
        // have to render into scratch.
        data.numOutputs = frames % 2;
        if (data.numOutputs == 1)
            data.outputs = &out.fBus;
        // Opened right before process, so that the preparation above is not counted.
        test_support::AllocationScope scope;
        ASSERT_EQ(fPlug->process(data), vst3::kResultOk);
        EXPECT_EQ(scope.Count(), 0u) << frames << " frames";
    }
}

TEST_F(IPlugVST3ProcessTest, MidiOutputReachesTheHostOnlyWhenConfigured)
{
    fPlug->fEcho = true;
    EventList events;
    events.NoteOn(3, 60, 1.0f);
    EventList outEvents;
    StereoOutput out(8);
    vst3::ProcessData data = test_host::MakeProcessData(8, &out.fBus);
    data.inputEvents = &events;
    data.outputEvents = &outEvents;
    ASSERT_EQ(fPlug->process(data), vst3::kResultOk);
    EXPECT_EQ(outEvents.fCount, 0) << "the test plug-in declares no MIDI output";

    iplug::IMidiMsg drained[4];
    // The editor's queue does not depend on the MIDI output setting, so the echoed note waits
    // there. Draining removes it, and the second call finds nothing.
    EXPECT_EQ(fPlug->DrainMidiForEditor(drained, 4), 1);
    EXPECT_EQ(drained[0].fStatus, 0x90);
    EXPECT_EQ(fPlug->DrainMidiForEditor(drained, 4), 0);
}

// ---- Parameters -------------------------------------------------------------

TEST_F(IPlugVST3ProcessTest, ParameterChangesApplyTheLastPointOfEachQueue)
{
    ParameterChanges changes;
    changes.Add(0, 0, 0.1);
    changes.Add(0, 30, 0.75);                   // the last point wins: 300 %
    changes.Add(1, 5, 0.4);                     // stepped: 1.2 rounds to 1
    changes.Add(2, 0, 1.0);                     // no such parameter
    changes.Add(iplug::kBypassParamID, 0, 1.0); // instruments have no bypass
    StereoOutput out(32);
    ASSERT_EQ(Process(32, &out, nullptr, &changes), vst3::kResultOk);
    EXPECT_DOUBLE_EQ(fPlug->GetParam(0)->Value(), 300.0);
    EXPECT_DOUBLE_EQ(fPlug->GetParam(1)->Value(), 1.0);
    // Announced once per queue, not once per point: parameter 0 had two points in this block.
    EXPECT_EQ(fPlug->fParamChanges[0], 1);
    EXPECT_EQ(fPlug->fParamChanges[1], 1);
    EXPECT_FALSE(fPlug->GetBypassed());

    ParameterChanges hostile;
    hostile.Add(0, 0, NAN);
    // Filled in by hand, because Add would also add a point. The count is then raised so that the
    // list includes this queue.
    hostile.fQueues[1].fID = 1; // a queue without points
    hostile.fCount = 2;
    ASSERT_EQ(Process(32, &out, nullptr, &hostile), vst3::kResultOk);
    EXPECT_DOUBLE_EQ(fPlug->GetParam(0)->Value(), 300.0);
    EXPECT_EQ(fPlug->fParamChanges[0], 1);
    hostile.fNullQueues = true;
    ASSERT_EQ(Process(32, &out, nullptr, &hostile), vst3::kResultOk);
}

TEST(IPlugVST3ParameterTest, EffectsFollowTheBypassParameter)
{
    PlugPtr plug = MakeInitialized(iplug::PlugType::kEffect);
    // An effect lists its bypass parameter first, ahead of the two parameters the instrument form
    // has, so parameter indexes and identifiers differ here.
    ASSERT_EQ(plug->getParameterCount(), 3);
    vst3::ParameterInfo info{};
    ASSERT_EQ(plug->getParameterInfo(0, info), vst3::kResultOk);
    EXPECT_EQ(info.id, iplug::kBypassParamID);
    EXPECT_EQ(info.flags & vst3::kIsBypass, vst3::kIsBypass);
    EXPECT_EQ(info.stepCount, 1);

    ParameterChanges changes;
    // Bypass has one step, that is the values 0 and 1, so 0.9 counts as on.
    changes.Add(iplug::kBypassParamID, 0, 0.9);
    StereoOutput out(16);
    vst3::ProcessData data = test_host::MakeProcessData(16, &out.fBus);
    data.inputParameterChanges = &changes;
    ASSERT_EQ(plug->process(data), vst3::kResultOk);
    EXPECT_TRUE(plug->GetBypassed());
    EXPECT_EQ(plug->fSpanCount, 0) << "a bypassed plug-in does not render";
    EXPECT_EQ(out.fLeft[3], 0.0f);

    vst3::String128 text;
    ASSERT_EQ(plug->getParamStringByValue(iplug::kBypassParamID, 1.0, text), vst3::kResultOk);
    EXPECT_EQ(Utf8(text), "on");
}

TEST(IPlugVST3ParameterTest, ParameterInfoDescribesThePluginParameters)
{
    PlugPtr plug = MakeInitialized();
    ASSERT_EQ(plug->getParameterCount(), 2);
    vst3::ParameterInfo info{};
    ASSERT_EQ(plug->getParameterInfo(0, info), vst3::kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(Utf8(info.title), "Gain");
    EXPECT_EQ(Utf8(info.units), "%");
    EXPECT_EQ(info.stepCount, 0);
    // The gain defaults to 100 on a range of 0 to 400, which is 0.25 normalized.
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.25);
    EXPECT_EQ(info.flags, vst3::kCanAutomate);
    EXPECT_EQ(info.unitId, vst3::kRootUnitId);

    ASSERT_EQ(plug->getParameterInfo(1, info), vst3::kResultOk);
    // The step count is the number of intervals, one less than the number of values: 0, 1, 2 and 3
    // make three steps.
    EXPECT_EQ(info.stepCount, 3);
    EXPECT_EQ(info.unitId, 1) << "the group gets a unit";
    vst3::UnitInfo unit{};
    ASSERT_EQ(plug->getUnitInfo(1, unit), vst3::kResultOk);
    EXPECT_EQ(Utf8(unit.name), "Setup");
    EXPECT_EQ(unit.parentUnitId, vst3::kRootUnitId);
    ASSERT_EQ(plug->getUnitInfo(0, unit), vst3::kResultOk);
    EXPECT_EQ(Utf8(unit.name), "Root");
    EXPECT_EQ(unit.parentUnitId, vst3::kNoParentUnitId);

    EXPECT_EQ(plug->getParameterInfo(2, info), vst3::kInvalidArgument);
    EXPECT_EQ(plug->getParameterInfo(-1, info), vst3::kInvalidArgument);
    EXPECT_EQ(plug->getUnitInfo(2, unit), vst3::kInvalidArgument);
}

TEST(IPlugVST3ParameterTest, ControllerConvertsValuesAndTexts)
{
    PlugPtr plug = MakeInitialized();
    EXPECT_DOUBLE_EQ(plug->normalizedParamToPlain(0, 0.5), 200.0);
    EXPECT_DOUBLE_EQ(plug->plainParamToNormalized(0, 100.0), 0.25);
    // A plain value above the range is limited first; 1000 / 400 would otherwise give 2.5.
    EXPECT_DOUBLE_EQ(plug->plainParamToNormalized(0, 1000.0), 1.0);

    vst3::String128 text;
    ASSERT_EQ(plug->getParamStringByValue(0, 0.25, text), vst3::kResultOk);
    // A continuous parameter is shown with decimals, a stepped one as a whole number, as the 3
    // below shows.
    EXPECT_EQ(Utf8(text), "100.00");
    ASSERT_EQ(plug->getParamStringByValue(1, 1.0, text), vst3::kResultOk);
    EXPECT_EQ(Utf8(text), "3");
    EXPECT_EQ(plug->getParamStringByValue(99, 0.5, text), vst3::kInvalidArgument);

    vst3::String128 input;
    // The leading space and the unit behind the number are ignored, so the text reads as 50, and
    // 50 / 400 is 0.125.
    vst3::p_utf8_to_string128(" 50 %", input);
    double normalized = -1.0;
    ASSERT_EQ(plug->getParamValueByString(0, input, normalized), vst3::kResultOk);
    EXPECT_DOUBLE_EQ(normalized, 0.125);
    vst3::p_utf8_to_string128("loud", input);
    EXPECT_EQ(plug->getParamValueByString(0, input, normalized), vst3::kResultFalse);

    ASSERT_EQ(plug->setParamNormalized(0, 0.5), vst3::kResultOk);
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(0), 0.5);
    EXPECT_DOUBLE_EQ(plug->GetParam(0)->Value(), 200.0);
    EXPECT_EQ(plug->setParamNormalized(0, NAN), vst3::kInvalidArgument);
    EXPECT_EQ(plug->setParamNormalized(12345, 0.5), vst3::kInvalidArgument);
    // Reading has no result code to report an unknown identifier, so it answers 0.0, while setting
    // reports an invalid argument.
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(12345), 0.0);
}

// A plug-in that shows extra host parameters and maps MIDI controllers to
// them, as an instrument with per-channel controller parameters does.
class MappingPlug : public TestPlug
{
public:
    void InitializeHostParameters() override
    {
        // Registers the parameters and units the plug-in has anyway. An override that leaves this
        // out would offer the host just its own additions.
        RegisterKitHostParameters();
        // The parameter below refers to unit 5, and the host looks that number up among the units.
        AddHostUnit({5, vst3::kRootUnitId, "Ch 1"});
        iplug::HostParameter cc;
        cc.fID = 70000;
        cc.fUnitID = 5;
        cc.fTitle = "Ch 1 Modulation";
        cc.fDefaultNormalized = 0.5;
        AddHostParameter(cc);
    }
    bool GetMidiControllerAssignment(int busIndex, int channel, int controller,
                                     vst3::ParamID& id) override
    {
        // One combination is mapped: bus 0, channel 0, controller 1. For the others id must stay
        // untouched.
        if (busIndex != 0 || channel != 0 || controller != 1)
            return false;
        id = 70000;
        return true;
    }
};

TEST(IPlugVST3ParameterTest, HooksRegisterHostParametersAndAnswerTheMidiMapping)
{
    std::unique_ptr<MappingPlug, void (*)(MappingPlug*)> plug(new MappingPlug,
                                                              [](MappingPlug* p) { p->release(); });
    // The registration hook runs from initialize, so the counts below hold from here on.
    ASSERT_EQ(plug->initialize(nullptr), vst3::kResultOk);
    ASSERT_EQ(plug->getParameterCount(), 3);
    vst3::ParameterInfo info{};
    ASSERT_EQ(plug->getParameterInfo(2, info), vst3::kResultOk);
    EXPECT_EQ(info.id, 70000u);
    EXPECT_EQ(info.unitId, 5);
    EXPECT_EQ(Utf8(info.title), "Ch 1 Modulation");
    // No short title was set, so the full title stands in for it.
    EXPECT_EQ(Utf8(info.shortTitle), "Ch 1 Modulation");
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.5);
    // Root, the Setup group and the added unit. The count says nothing about identifiers: the
    // third unit has number 5.
    EXPECT_EQ(plug->getUnitCount(), 3);
    vst3::UnitID unit = -7;
    EXPECT_EQ(plug->getUnitByBus(vst3::kEvent, vst3::kInput, 0, 0, unit), vst3::kResultOk);
    EXPECT_EQ(unit, vst3::kRootUnitId);

    // No plug-in parameter stands behind this identifier, so its value is kept with the host
    // parameter and starts at the default given there.
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(70000), 0.5);
    EXPECT_EQ(plug->setParamNormalized(70000, 0.25), vst3::kResultOk);
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(70000), 0.25);

    vst3::ParamID id = 0;
    EXPECT_EQ(plug->getMidiControllerAssignment(0, 0, 1, id), vst3::kResultTrue);
    EXPECT_EQ(id, 70000u);
    id = 42;
    EXPECT_EQ(plug->getMidiControllerAssignment(0, 0, 2, id), vst3::kResultFalse);
    EXPECT_EQ(id, 42u) << "no answer leaves the identifier alone";
    // Through the interface pointer, as the host asks.
    void* obj = nullptr;
    ASSERT_EQ(plug->queryInterface(vst3::IMidiMapping::kIID.data(), &obj), vst3::kResultOk);
    auto* mapping = static_cast<vst3::IMidiMapping*>(obj);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 1, id), vst3::kResultTrue);
    EXPECT_EQ(id, 70000u);
    mapping->release();
}

// ---- State ------------------------------------------------------------------

std::vector<unsigned char> SaveState(TestPlug& plug)
{
    // Returns the raw bytes, so tests can compare two states exactly or damage a copy.
    MemoryStream stream;
    EXPECT_EQ(plug.getState(&stream), vst3::kResultOk);
    return stream.fBytes;
}

TEST(IPlugVST3StateTest, SaveLoadSaveGivesIdenticalBytes)
{
    PlugPtr first = MakeInitialized();
    first->GetParam(0)->Set(250.0);
    first->GetParam(1)->Set(2.0);
    first->fSound = 42;
    std::vector<unsigned char> const saved = SaveState(*first);
    // Kit header, two doubles, then the plug-in's eight bytes.
    EXPECT_EQ(saved.size(), 12u + 16u + 8u);

    PlugPtr second = MakeInitialized();
    // The 36 bytes arrive in pieces of at most 5, so loading needs at least eight reads and must
    // go on after a short one.
    MemoryStream stream;
    stream.fBytes = saved;
    stream.fMaxPiece = 5; // short reads must not lose bytes
    ASSERT_EQ(second->setState(&stream), vst3::kResultOk);
    EXPECT_EQ(second->fSound, 42);
    EXPECT_DOUBLE_EQ(second->GetParam(0)->Value(), 250.0);
    EXPECT_DOUBLE_EQ(second->GetParam(1)->Value(), 2.0);
    EXPECT_EQ(second->fParamChanges[0], 1) << "restored parameters are announced";
    EXPECT_EQ(second->fParamChanges[1], 1);
    // Saving again catches a field that is loaded but changed on the way, such as a rounded value.
    EXPECT_EQ(SaveState(*second), saved);

    // The controller's state calls reach the same state.
    EXPECT_EQ(second->setComponentState(&stream), vst3::kResultOk);
    // IComponent and IEditController both declare getState, with separate vtable slots. This call
    // uses the controller's slot and must give the same bytes.
    vst3::IEditController* controller = second.get();
    MemoryStream controllerStream;
    ASSERT_EQ(controller->getState(&controllerStream), vst3::kResultOk);
    EXPECT_EQ(controllerStream.fBytes, saved);
}

TEST(IPlugVST3StateTest, GetStateWritesInPiecesAndReportsARefusingStream)
{
    PlugPtr plug = MakeInitialized();
    std::vector<unsigned char> const whole = SaveState(*plug);
    MemoryStream shortWrites;
    // A stream may accept fewer bytes than offered. With 3 at a time the 36 bytes need twelve
    // writes, each going on where the last one ended.
    shortWrites.fMaxPiece = 3;
    ASSERT_EQ(plug->getState(&shortWrites), vst3::kResultOk);
    EXPECT_EQ(shortWrites.fBytes, whole);
    MemoryStream refusing;
    refusing.fRefuseWrite = true;
    EXPECT_EQ(plug->getState(&refusing), vst3::kResultFalse);
    EXPECT_EQ(plug->getState(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(plug->setState(nullptr), vst3::kInvalidArgument);
}

class IPlugVST3HostileStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        PlugPtr source = MakeInitialized();
        source->GetParam(0)->Set(333.0);
        source->fSound = 9;
        fValid = SaveState(*source);
        fPlug = MakeInitialized();
        // The values differ from the 333 and 9 in the saved state, so a state that is applied even
        // in part shows up.
        fPlug->GetParam(0)->Set(55.0);
        fPlug->fSound = 3;
    }

    // A refused state leaves everything as it was.
    void ExpectUnchanged()
    {
        EXPECT_DOUBLE_EQ(fPlug->GetParam(0)->Value(), 55.0);
        EXPECT_EQ(fPlug->fSound, 3);
        // Values alone could be changed and put back unseen; the count shows that no change was
        // announced in between.
        EXPECT_EQ(fPlug->fParamChanges[0], 0);
    }

    vst3::tresult Load(std::vector<unsigned char> bytes)
    {
        MemoryStream stream;
        stream.fBytes = std::move(bytes);
        return fPlug->setState(&stream);
    }

    std::vector<unsigned char> fValid;
    PlugPtr fPlug;
};

TEST_F(IPlugVST3HostileStateTest, EveryTruncationIsRefused)
{
    // Stops before the full size, which is a valid state. Cuts from 28 on leave header and
    // parameters whole and shorten the plug-in's own part, so parameters must not be applied
    // before that part has been accepted.
    for (std::size_t size = 0; size < fValid.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Load({fValid.begin(), fValid.begin() + static_cast<long>(size)}),
                  vst3::kResultFalse);
        ExpectUnchanged();
    }
}

TEST_F(IPlugVST3HostileStateTest, DamagedHeadersAreRefused)
{
    // Layout of the saved bytes: magic at 0, version at 4, count at 8, two doubles from 12, and
    // the plug-in's own part from 28. The numbers are stored lowest byte first, so {2, 0, 0, 0} is
    // version 2.
    struct Case {
        char const* fName;
        std::size_t fOffset;
        std::vector<unsigned char> fBytes;
    } const cases[] = {
        {"wrong magic", 0, {'x'}},
        {"version 0", 4, {0, 0, 0, 0}},
        {"future version", 4, {2, 0, 0, 0}},
        {"negative count", 8, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"huge count", 8, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"count past the end", 8, {5, 0, 0, 0}},
        {"plug-in magic", 28, {0, 0, 0, 0}},
    };
    // A count of 5 asks for 40 bytes where 24 follow the header. The huge count is 2147483647, and
    // eight times that overflows a 32-bit int, so the size check must not be fooled by the
    // product.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fName);
        std::vector<unsigned char> bytes = fValid;
        std::copy(c.fBytes.begin(), c.fBytes.end(), bytes.begin() + static_cast<long>(c.fOffset));
        EXPECT_EQ(Load(bytes), vst3::kResultFalse);
        ExpectUnchanged();
    }
}

TEST_F(IPlugVST3HostileStateTest, FlippedBytesNeverCrashAndNaNValuesKeepTheParameter)
{
    for (std::size_t i = 0; i < fValid.size(); ++i) {
        // Flips the lowest bit, the highest bit and the whole byte, at each of the 36 positions.
        // Within a double this changes anything from the last digit to the sign or the exponent.
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::vector<unsigned char> bytes = fValid;
            bytes[i] = static_cast<unsigned char>(bytes[i] ^ mask);
            vst3::tresult const result = Load(bytes);
            // Either result is fine, since a changed parameter byte may still form a valid number.
            // What must hold is the range checked below.
            EXPECT_TRUE(result == vst3::kResultOk || result == vst3::kResultFalse);
            double const gain = fPlug->GetParam(0)->Value();
            EXPECT_TRUE(gain >= 0.0 && gain <= 400.0) << gain;
        }
    }
    // A NaN parameter value is no value: the parameter keeps its own.
    std::vector<unsigned char> bytes = fValid;
    double const nan = NAN;
    // Offset 12 is the first double, right behind the header, and belongs to the gain.
    std::memcpy(bytes.data() + 12, &nan, sizeof nan);
    // The loop above left some loaded gain behind, so a known value is set before the check.
    fPlug->GetParam(0)->Set(55.0);
    // The state as a whole is accepted; the NaN affects just the one parameter it was meant for.
    ASSERT_EQ(Load(bytes), vst3::kResultOk);
    EXPECT_DOUBLE_EQ(fPlug->GetParam(0)->Value(), 55.0);
}

TEST_F(IPlugVST3HostileStateTest, MisbehavingStreamsAreRefused)
{
    MemoryStream endless;
    endless.fEndless = true;
    EXPECT_EQ(fPlug->setState(&endless), vst3::kResultFalse);
    // The stream has no end, so the size limit has to stop the loop. Reading 64 KiB at a time
    // needs kMaxSize / 64 KiB reads to get there, with two more allowed.
    EXPECT_LE(endless.fReads, iplug::IByteChunk::kMaxSize / (64 * 1024) + 2)
        << "read in bounded pieces up to the limit";
    ExpectUnchanged();

    MemoryStream liar;
    // The bytes themselves would load; it is the stream's false report about its read that leads
    // to the refusal.
    liar.fBytes = fValid;
    liar.fLieAboutRead = true;
    EXPECT_EQ(fPlug->setState(&liar), vst3::kResultFalse);
    ExpectUnchanged();

    // A stream failing midway gives only a part: refused as truncated.
    MemoryStream failing;
    failing.fBytes = fValid;
    // A first read of at most 10 bytes does not even fill the 12-byte header.
    failing.fMaxPiece = 10;
    failing.fFailReadAfterFirst = true;
    EXPECT_EQ(fPlug->setState(&failing), vst3::kResultFalse);
    ExpectUnchanged();
}

} // namespace
