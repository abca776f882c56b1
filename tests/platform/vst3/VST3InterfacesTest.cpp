/*
 * Pins down the binary contract of the interface declarations: the identifiers, character codes
 * and constants that a separately built host compares by value. A parameterised test walks
 * kIIDCases, turns each written identifier into 16 bytes and compares them with the declared
 * constant; plain tests cover IIDEqual, FourCC and the numeric codes. No plug-in object is
 * created.
 */
#include "platform/vst3/VST3Interfaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

// The identifiers as the interface's documentation writes them: four 32-bit
// words in hexadecimal.
struct IIDCase {
    // Becomes part of the generated test's name, so it must be unique in the table and hold only
    // letters and digits, as GoogleTest requires.
    char const* fName;
    char const* fWords;
    vst3::UID fIID;
};

// The words are spelled out apart from the constants, so a slip in either one shows. A new
// interface is covered only once it has a row here.
IIDCase const kIIDCases[] = {
    {"FUnknown", "00000000 00000000 C0000000 00000046", vst3::FUnknown::kIID},
    {"IPluginBase", "22888DDB 156E45AE 8358B348 08190625", vst3::IPluginBase::kIID},
    {"IPluginFactory", "7A4D811C 52114A1F AED9D2EE 0B43BF9F", vst3::IPluginFactory::kIID},
    {"IPluginFactory2", "0007B650 F24B4C0B A464EDB9 F00B2ABB", vst3::IPluginFactory2::kIID},
    {"IPluginFactory3", "4555A2AB C1234E57 9B122910 36878931", vst3::IPluginFactory3::kIID},
    {"IBStream", "C3BF6EA2 30994752 9B6BF990 1EE33E9B", vst3::IBStream::kIID},
    {"IComponent", "E831FF31 F2D54301 928EBBEE 25697802", vst3::IComponent::kIID},
    {"IAudioProcessor", "42043F99 B7DA453C A569E79D 9AAEC33D", vst3::IAudioProcessor::kIID},
    {"IProcessContextRequirements", "2A654303 EF764E3D 95B5FE83 730EF6D0",
     vst3::IProcessContextRequirements::kIID},
    {"IEditController", "DCD7BBE3 7742448D A874AACC 979C759E", vst3::IEditController::kIID},
    {"IEditController2", "7F4EFE59 F3204967 AC27A3AE AFB63038", vst3::IEditController2::kIID},
    {"IComponentHandler", "93A0BEA3 0BD045DB 8E890B0C C1E46AC6", vst3::IComponentHandler::kIID},
    {"IComponentHandler2", "F040B4B3 A36045EC ABCDC045 B4D5A2CC", vst3::IComponentHandler2::kIID},
    {"IMidiMapping", "DF0FF9F7 49B74669 B63AB732 7ADBF5E5", vst3::IMidiMapping::kIID},
    {"IUnitInfo", "3D4BD6B5 913A4FD2 A886E768 A5EB92C1", vst3::IUnitInfo::kIID},
    {"IUnitHandler", "4B5147F8 4654486B 8DAB30BA 163A3C56", vst3::IUnitHandler::kIID},
    {"IConnectionPoint", "70A4156F 6E6E4026 989148BF AA60D8D1", vst3::IConnectionPoint::kIID},
    {"IMessage", "936F033B C6C047DB BB0882F8 13C1E613", vst3::IMessage::kIID},
    {"IAttributeList", "1E5F0AEB CC7F4533 A2544011 38AD5EE4", vst3::IAttributeList::kIID},
    {"IHostApplication", "58E595CC DB2D4969 8B6AAF8C 36A664E5", vst3::IHostApplication::kIID},
    {"IEventList", "3A2C4214 346349FE B2C4F397 B9695A44", vst3::IEventList::kIID},
    {"IParameterChanges", "A4779663 0BB64A56 B44384A8 466FEB9D", vst3::IParameterChanges::kIID},
    {"IParamValueQueue", "01263A18 ED074F6F 98C9D356 4686F9BA", vst3::IParamValueQueue::kIID},
    {"IPlugView", "5BC32507 D06049EA A6151B52 2B755B29", vst3::IPlugView::kIID},
    {"IPlugFrame", "367FAF01 AFA94693 8D4DA2A0 ED0882A3", vst3::IPlugFrame::kIID},
    {"IPlugViewContentScaleSupport", "65ED9690 8AC44525 8AADEF7A 72EA703F",
     vst3::IPlugViewContentScaleSupport::kIID},
    {"IRunLoop", "18C35366 97764F1A 9C5B8385 7A871389", vst3::IRunLoop::kIID},
    {"IEventHandler", "561E65C9 13A0496F 813A2C35 654D7983", vst3::IEventHandler::kIID},
    {"ITimerHandler", "10BDD94F 41424774 821FAD8F ECA72CA9", vst3::ITimerHandler::kIID},
    {"INoteExpressionController", "B7F8F859 41234872 91169581 4F3721A3",
     vst3::kINoteExpressionControllerIID},
    {"IAudioPresentationLatency", "309ECE78 EB7D4FAE 8B2225D9 09FD08B6",
     vst3::kIAudioPresentationLatencyIID},
    {"IStreamAttributes", "D6CE2FFC EFAF4B8C 9E74F1BB 12DA44B4", vst3::kIStreamAttributesIID},
};

class VST3IIDTest : public testing::TestWithParam<IIDCase>
{
};

// On Linux the bytes are the 32 hex digits read left to right.
TEST_P(VST3IIDTest, BytesAreTheHexDigitsInReadingOrder)
{
    IIDCase const& c = GetParam();
    // Dropping the blanks leaves 32 digits, so the pair for byte i starts at 2 * i: for FUnknown,
    // byte 8 comes from digits 16 and 17, which are C0.
    std::string digits;
    for (char const* p = c.fWords; *p != 0; ++p) {
        if (*p != ' ')
            digits += *p;
    }
    ASSERT_EQ(digits.size(), 32u);
    for (std::size_t i = 0; i < 16; ++i) {
        unsigned byte = 0;
        ASSERT_EQ(std::sscanf(digits.substr(2 * i, 2).c_str(), "%2x", &byte), 1);
        // Plain char may be signed, in which case C0 would be compared as -64 without the cast to
        // unsigned char.
        EXPECT_EQ(static_cast<unsigned char>(c.fIID[i]), byte) << c.fName << " byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, VST3IIDTest, testing::ValuesIn(kIIDCases),
                         [](testing::TestParamInfo<IIDCase> const& param) {
                             return std::string(param.param.fName);
                         });

TEST(VST3InterfacesTest, IIDEqualComparesAllSixteenBytesAndRefusesNull)
{
    vst3::UID other = vst3::IComponent::kIID;
    EXPECT_TRUE(vst3::IIDEqual(other.data(), vst3::IComponent::kIID));
    // Flipping the lowest bit of the last byte catches a comparison that stops early, for example
    // after 15 bytes.
    other[15] = static_cast<char>(other[15] ^ 1);
    EXPECT_FALSE(vst3::IIDEqual(other.data(), vst3::IComponent::kIID));
    EXPECT_FALSE(vst3::IIDEqual(nullptr, vst3::IComponent::kIID));
    EXPECT_FALSE(vst3::IIDEqual(vst3::FUnknown::kIID.data(), static_cast<char const*>(nullptr)));
}

TEST(VST3InterfacesTest, FourCCPutsTheFirstCharacterInTheHighByte)
{
    EXPECT_EQ(vst3::FourCC("Vaxo"), 0x5661786Fu);
    EXPECT_EQ(vst3::FourCC("Kest"), 0x4B657374u);
    // The zero in the second place shows that four bytes are taken, with no stop as at the end of
    // a string. FF and 80 show that bytes above 7F are not sign-extended over their neighbours.
    EXPECT_EQ(vst3::FourCC("\xFF\x00\x01\x80"), 0xFF000180u);
}

TEST(VST3InterfacesTest, ResultCodesAreTheNonCOMValues)
{
    // VST3 uses COM result codes on Windows and these small numbers elsewhere. Success is 0 and
    // kResultFalse is 1, so a result must be compared with a code and not tested as a boolean.
    EXPECT_EQ(vst3::kNoInterface, -1);
    EXPECT_EQ(vst3::kResultOk, 0);
    EXPECT_EQ(vst3::kResultTrue, 0);
    EXPECT_EQ(vst3::kResultFalse, 1);
    EXPECT_EQ(vst3::kInvalidArgument, 2);
    EXPECT_EQ(vst3::kNotImplemented, 3);
    EXPECT_EQ(vst3::kInternalError, 4);
    EXPECT_EQ(vst3::kNotInitialized, 5);
    EXPECT_EQ(vst3::kOutOfMemory, 6);
    // Speaker arrangements are bit masks: stereo sets bits 0 and 1 for left and right, mono sets
    // bit 19 alone.
    EXPECT_EQ(vst3::kArrStereo, 0x3u);
    EXPECT_EQ(vst3::kArrMono, 0x80000u);
    EXPECT_EQ(vst3::kIsBypass, 0x10000);
    EXPECT_EQ(vst3::kIsProgramChange, 0x8000);
    // The two tempo flags belong to different masks: bit 6 is how a processor asks for the tempo,
    // bit 10 is how the host marks it valid in the process context. One cannot stand in for the
    // other.
    EXPECT_EQ(vst3::kNeedTempo, 1u << 6);
    EXPECT_EQ(vst3::kTempoValid, 1u << 10);
}

} // namespace
