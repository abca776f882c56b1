/*
 * Checks three small value types on their own: parameters, the byte chunk and MIDI messages. Every
 * test builds its objects on the stack and feeds them values inside and outside the permitted
 * range. Numbers out of range are either limited or refused, and the chunk tests also check that a
 * refusal leaves contents and output alone.
 */
#include "platform/iplug/IParam.h"

#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IMidiMsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

TEST(IParamTest, InitDoubleLimitsTheDefaultAndOrdersTheRange)
{
    iplug::IParam p;
    // The bounds arrive as 400 and 0 and are put in order, so the default of 500 is limited to
    // 400, the larger one.
    p.InitDouble("Gain", 500.0, 400.0, 0.0, 0.01, "%");
    EXPECT_EQ(p.GetMin(), 0.0);
    EXPECT_EQ(p.GetMax(), 400.0);
    EXPECT_EQ(p.GetDefault(), 400.0);
    EXPECT_EQ(p.Value(), 400.0);
    EXPECT_STREQ(p.GetLabel(), "%");
    EXPECT_EQ(p.GetStepCount(), 0) << "not stepped without the flag";

    std::string const longName(300, 'n');
    p.InitDouble(longName.c_str(), 0.0, 0.0, 1.0, 0.0);
    EXPECT_EQ(std::string(p.GetName()).size(), 127u);
}

TEST(IParamTest, NormalisedValuesMapLinearlyAndAreLimited)
{
    iplug::IParam p;
    p.InitDouble("Macro", 0.0, 0.0, 100.0, 0.01);
    struct Case {
        double fIn, fPlain;
    } const cases[] = {{0.0, 0.0}, {0.5, 50.0}, {1.0, 100.0}, {-3.0, 0.0}, {7.0, 100.0}};
    for (Case const& c : cases) {
        p.SetNormalized(c.fIn);
        EXPECT_DOUBLE_EQ(p.Value(), c.fPlain) << c.fIn;
    }
    p.Set(25.0);
    // NaN compares false with everything, so plain limiting would not catch it; both setters have
    // to ignore it.
    p.SetNormalized(NAN);
    p.Set(NAN);
    EXPECT_DOUBLE_EQ(p.Value(), 25.0) << "NaN changes nothing";
    EXPECT_DOUBLE_EQ(p.GetNormalized(), 0.25);
}

TEST(IParamTest, SteppedValuesRoundToTheStep)
{
    iplug::IParam p;
    p.InitDouble("Mode", 1.0, 0.0, 3.0, 1.0, "", iplug::IParam::kFlagStepped);
    EXPECT_EQ(p.GetStepCount(), 3);
    p.SetNormalized(0.6); // 1.8
    EXPECT_EQ(p.Value(), 2.0);
    p.Set(2.49);
    EXPECT_EQ(p.Value(), 2.0);
    double v = 0.0;
    // Parsing takes the leading number, ignores the text behind it and rounds like the setters:
    // 2.7 becomes 3.
    EXPECT_TRUE(p.StringToValue("2.7 steps", v));
    EXPECT_EQ(v, 3.0);
    EXPECT_FALSE(p.StringToValue("many", v));
    EXPECT_FALSE(p.StringToValue(nullptr, v));
}

TEST(IByteChunkTest, ReadsOutsideTheChunkFailAndLeaveTheOutputAlone)
{
    iplug::IByteChunk chunk;
    std::int32_t const a = 0x11223344;
    ASSERT_EQ(chunk.Put(&a), 4);
    std::int32_t out = 7;
    EXPECT_EQ(chunk.Get(&out, 0), 4);
    EXPECT_EQ(out, a);
    out = 7;
    // Start 1 leaves three of the four bytes, which must not be copied in part; adding the size to
    // 0x7FFFFFFF would overflow an int.
    for (int start : {-1, 1, 4, 5, 0x7FFFFFFF}) {
        EXPECT_EQ(chunk.Get(&out, start), -1) << start;
        EXPECT_EQ(out, 7);
    }
    char none = 0;
    EXPECT_EQ(chunk.GetBytes(&none, -1, 0), -1);
    EXPECT_EQ(chunk.GetBytes(nullptr, 0, 4), 4);
}

TEST(IByteChunkTest, GrowthIsBoundedAndRefusalsChangeNothing)
{
    iplug::IByteChunk chunk;
    EXPECT_EQ(chunk.PutBytes(nullptr, 3), -1);
    EXPECT_EQ(chunk.PutBytes("ab", -1), -1);
    EXPECT_EQ(chunk.Resize(iplug::IByteChunk::kMaxSize + 1), -1);
    EXPECT_EQ(chunk.Resize(-1), -1);
    ASSERT_EQ(chunk.PutBytes("abc", 3), 3);
    // This leaves room for one byte, so the two-byte append has to fail whole.
    ASSERT_EQ(chunk.Resize(iplug::IByteChunk::kMaxSize - 1), iplug::IByteChunk::kMaxSize - 1);
    EXPECT_EQ(chunk.PutBytes("xy", 2), -1);
    EXPECT_EQ(chunk.Size(), iplug::IByteChunk::kMaxSize - 1);
    EXPECT_EQ(chunk.GetData()[0], 'a');
    chunk.Clear();
    EXPECT_EQ(chunk.Size(), 0);
}

TEST(IMidiMsgTest, BuildersLimitTheirBytesAndAccessorsReadThem)
{
    iplug::IMidiMsg m;
    m.MakeNoteOnMsg(200, -5, 12, 17);
    EXPECT_EQ(m.fStatus, 0x91); // channel 17 keeps its low four bits
    EXPECT_EQ(m.fData1, 127);
    EXPECT_EQ(m.fData2, 0);
    EXPECT_EQ(m.fOffset, 12);
    EXPECT_EQ(m.GetStatusMsg(), iplug::IMidiMsg::kNoteOn);
    EXPECT_EQ(m.NoteNumber(), 127);

    m.MakePitchWheelMsg(16383, 0, 3);
    EXPECT_EQ(m.fStatus, 0xE3);
    EXPECT_EQ(m.fData1, 0x7F);
    EXPECT_EQ(m.fData2, 0x7F);
    EXPECT_DOUBLE_EQ(m.PitchWheel(), 1.0);
    m.MakePitchWheelMsg(0, 0);
    EXPECT_DOUBLE_EQ(m.PitchWheel(), -1.0);
    m.MakePitchWheelMsg(8192, 0);
    // Each side of the centre has its own scale: 8191 steps above 8192 reach 1.0, 8192 steps below
    // reach -1.0.
    EXPECT_DOUBLE_EQ(m.PitchWheel(), 0.0);

    m.MakeControlChangeMsg(74, 63, 0, 1);
    EXPECT_EQ(m.GetStatusMsg(), iplug::IMidiMsg::kControlChange);
    // A control change has no note, and 0 is a valid note number, so the answer is -1.
    EXPECT_EQ(m.NoteNumber(), -1);
    EXPECT_EQ(m.Velocity(), -1);
    iplug::IMidiMsg const system(0, 0xF8, 0, 0);
    EXPECT_EQ(system.GetStatusMsg(), iplug::IMidiMsg::kNone);
}

} // namespace
