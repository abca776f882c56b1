/*
 * Declares the types, constants, structures and abstract classes through which a Linux host and a
 * plug-in call each other across a binary boundary. Control enters through IPluginFactory, which
 * creates objects by identifier; FUnknown::queryInterface then leads from one interface of an
 * object to another. Audio travels as a ProcessData passed to IAudioProcessor::process, with
 * events and parameter changes behind interface pointers, while edits and views run through
 * IEditController, IComponentHandler, IPlugView and IPlugFrame. The only executable code builds
 * and compares identifiers. The assertions at the end stop the build when a size or a checked
 * offset moves.
 */
#pragma once

// Our declarations of the VST3 binary interface for Linux x86-64, written
// from the interface's published facts (identifiers, slot orders, layouts).
//
// Binary rules that every declaration here keeps:
// - Interfaces are abstract classes without data and without a virtual
//   destructor: a destructor slot would shift every later slot. Their
//   destructors are protected, so nobody deletes through an interface;
//   objects go away through release().
// - Slots follow declaration order, base methods first. Do not reorder,
//   insert or overload virtual methods here.
// - Structures use natural alignment; the static_asserts below pin every
//   size and offset a host relies on.
// - Identifiers are 16 raw bytes; on Linux each of the four 32-bit words is
//   stored most significant byte first.
// - tresult values are the non-COM ones (kResultFalse 1, kNoInterface -1 ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst3
{

// ---------------------------------------------------------------------------
// Scalar types

using int8 = char; // plain char, signed on x86-64
using uint8 = unsigned char;
using uchar = unsigned char;
using char8 = char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using char16 = char16_t; // UTF-16; never wchar_t, which is 4 bytes on Linux
using TChar = char16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = uint8;
using TSize = int64;
using TSamples = int64;
using TPtrInt = uint64;
using tresult = int32;

using FIDString = char8 const*;
using CString = char8 const*;
using TUID = char8[16];
using String128 = TChar[128];

using CtrlNumber = int16;
using UCoord = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using ParamID = uint32;
using ColorSpec = uint32;
using NoteExpressionTypeID = uint32;
using ParamValue = double;
using SampleRate = double;
using TQuarterNotes = double;
using Sample32 = float;
using Sample64 = double;
using ScaleFactor = float;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using FileDescriptor = int;
using TimerInterval = uint64;
using AttrID = char8 const*;

// These widths feed both argument passing and the structure offsets below, so a changed alias
// would break calls as well as layouts.
static_assert(sizeof(TBool) == 1 && sizeof(char16) == 2 && sizeof(ParamID) == 4);
static_assert(sizeof(TUID) == 16 && sizeof(String128) == 256);

// ---------------------------------------------------------------------------
// Results

inline constexpr tresult kNoInterface = -1;
// Success is zero, so a tresult used directly as a condition reads the wrong way round: `if
// (result)` is taken on failure. Compare with a named value instead.
inline constexpr tresult kResultOk = 0;
// Same value as kResultOk: a yes answer and plain success cannot be told apart.
inline constexpr tresult kResultTrue = 0;
// The failures from here on are positive, so a test for `result < 0` would catch kNoInterface but
// miss a refusal.
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// ---------------------------------------------------------------------------
// Identifiers

// An identifier as a value: the 16 bytes a TUID parameter points to.
using UID = std::array<char8, 16>;

// The identifier written as four 32-bit words, stored most significant byte
// first, word after word (the Linux, non-COM order).
constexpr UID MakeUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
    // Zeroed at once because a constexpr function before C++20 may not declare an uninitialised
    // variable.
    UID uid{};
    uint32 const words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w) {
        // b = 0 shifts by 24 and takes the top byte, b = 3 shifts by 0 and takes the lowest. For
        // FUnknown's third word, 0xC0000000, uid[8] becomes 0xC0 and uid[9] to uid[11] stay 0; the
        // fourth word puts 0x46 in uid[15].
        for (int b = 0; b < 4; ++b)
            uid[static_cast<std::size_t>(w * 4 + b)] =
                static_cast<char8>(static_cast<uint8>((words[w] >> (24 - 8 * b)) & 0xFFu));
    }
    return uid;
}

// A four-character code as a 32-bit word, first character in the most
// significant byte: FourCC("Vaxo") == 0x5661786F.
constexpr uint32 FourCC(char const (&code)[5])
{
    // Each character goes through uint8 first: a plain char from 0x80 up is negative and would
    // sign-extend over the bytes above it. The array reference of length 5 admits four characters
    // and the terminator, so FourCC("abc") does not compile.
    return static_cast<uint32>(static_cast<uint8>(code[0])) << 24 |
           static_cast<uint32>(static_cast<uint8>(code[1])) << 16 |
           static_cast<uint32>(static_cast<uint8>(code[2])) << 8 |
           static_cast<uint32>(static_cast<uint8>(code[3]));
}

// Byte-for-byte comparison over all 16 bytes; a null pointer matches nothing.
inline bool IIDEqual(char8 const* a, UID const& b)
{
    // Compares by length and not as text, since an identifier may hold zero bytes anywhere:
    // FUnknown's own begins with eight of them.
    return a != nullptr && std::memcmp(a, b.data(), 16) == 0;
}

// For two raw pointers, as when neither side is a kIID constant. Two null pointers do not match
// each other.
inline bool IIDEqual(char8 const* a, char8 const* b)
{
    return a != nullptr && b != nullptr && std::memcmp(a, b, 16) == 0;
}

// ---------------------------------------------------------------------------
// Constants

enum MediaTypes : int32 { kAudio = 0, kEvent = 1, kNumMediaTypes = 2 };
// The enumerations are unscoped with a fixed base, so their values convert implicitly to the int32
// aliases that structures and methods carry. Their names land directly in namespace vst3, where a
// new enumerator must not reuse one already taken.
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
// Single bits, combined in BusInfo::flags; the bus type beside it is a plain number.
enum BusFlags : uint32 { kDefaultActive = 1u << 0, kIsControlVoltage = 1u << 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// These are selectors and not bit widths: 0 stands for float buffers and 1 for double. The value
// decides which union member of AudioBusBuffers may be read.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

// One bit for each speaker, so an arrangement is a set and its channel count is the number of bits
// set.
inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerC = 1ull << 2;
// Mono has a bit of its own, 0x80000, so kArrMono equals neither a lone left nor a lone centre
// speaker, though each means one channel.
inline constexpr Speaker kSpeakerM = 1ull << 19;
inline constexpr SpeakerArrangement kArrEmpty = 0;
inline constexpr SpeakerArrangement kArrMono = kSpeakerM;
// 1 | 2 gives 3: two bits, two channels.
inline constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;

inline constexpr uint32 kNoTail = 0;
// The largest uint32 serves as a marker. Test for it before adding to a tail length, because the
// sum would wrap to a small number.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Event::type
enum EventTypes : uint16 {
    // The value in Event::type says which member of the event's union is filled; reading another
    // member misinterprets the same bytes.
    kNoteOnEvent = 0,
    kNoteOffEvent = 1,
    kDataEvent = 2,
    kPolyPressureEvent = 3,
    kNoteExpressionValueEvent = 4,
    kNoteExpressionTextEvent = 5,
    kChordEvent = 6,
    kScaleEvent = 7,
    // Far outside the run 0 to 7, so a table indexed by event type needs a separate case for it.
    kLegacyMIDICCOutEvent = 65535
};
// Event::flags
enum EventFlags : uint16 {
    kIsLive = 1u << 0,
    // The top two bits of the 16-bit field; 1u << 15 is 32768, which fits only because the base
    // type is unsigned.
    kUserReserved1 = 1u << 14,
    kUserReserved2 = 1u << 15
};
// DataEvent::type
enum DataTypes : uint32 { kMidiSysEx = 0 };

// ParameterInfo::flags
enum ParameterFlags : int32 {
    // Bits to be combined: an automatable list parameter carries 1 | 8 = 9.
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    // The numbering jumps from bit 4 to bit 15, so the next flag cannot be found by doubling the
    // last one.
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16
};

// IComponentHandler::restartComponent flags
enum RestartFlags : int32 {
    // One restartComponent call can report several changes at once: kLatencyChanged |
    // kParamTitlesChanged is 8 | 16 = 24. Test single bits and do not switch on the whole value.
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11
};

// IProcessContextRequirements flags
enum ProcessContextRequirementFlags : uint32 {
    // These bits do not line up with ProcessContext::state: kNeedTempo is bit 6, while kTempoValid
    // is bit 10. A mask for one must not be tested against the other.
    kNeedSystemTime = 1u << 0,
    kNeedContinousTimeSamples = 1u << 1,
    kNeedProjectTimeMusic = 1u << 2,
    kNeedBarPositionMusic = 1u << 3,
    kNeedCycleMusic = 1u << 4,
    kNeedSamplesToNextClock = 1u << 5,
    kNeedTempo = 1u << 6,
    kNeedTimeSignature = 1u << 7,
    kNeedChord = 1u << 8,
    kNeedFrameRate = 1u << 9,
    kNeedTransportState = 1u << 10
};

inline constexpr UnitID kRootUnitId = 0;
// Root is 0, a valid unit, so a missing parent needs a negative value; testing a unit id for zero
// would confuse the two.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;
// ParamID is unsigned, so this marker is the largest value and not a negative one; a test for `id
// < 0` can never find it.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// IBStream::seek modes
enum SeekModes : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

// PClassInfo2/W::classFlags
enum ComponentFlags : uint32 { kDistributable = 1u << 0, kSimpleModeSupported = 1u << 1 };
// The largest int32, for the cardinality field of the class information structures.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

// PFactoryInfo::flags
enum FactoryFlags : int32 {
    // Bit 2 is skipped: kLicenseCheck is 2 and kComponentNonDiscardable is 8, not 4.
    kFactoryNoFlags = 0,
    kClassesDiscardable = 1 << 0,
    kLicenseCheck = 1 << 1,
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4
};

// IEditController2 knob modes
enum KnobModes : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

// IMidiMapping controller numbers beyond the 128 control changes.
enum ControllerNumbers : int16 {
    kCtrlModWheel = 1,
    kCtrlBreath = 2,
    kCtrlFoot = 4,
    kCtrlVolume = 7,
    kCtrlPan = 10,
    kCtrlExpression = 11,
    kCtrlSustainOnOff = 64,
    kCtrlAllSoundsOff = 120,
    kCtrlResetAllCtrlers = 121,
    kCtrlAllNotesOff = 123,
    // Continues directly after the control changes 0 to 127, so one int16 can name a controller,
    // channel pressure or pitch bend.
    kAfterTouch = 128,
    kPitchBend = 129,
    // A count and not a controller: a table of this size covers 0 to 129. kCtrlProgramChange below
    // has the same value, 130, and would index one past the end of such a table.
    kCountCtrlNumber = 130,
    // Only for LegacyMIDICCOutEvent output:
    kCtrlProgramChange = 130,
    kCtrlPolyPressure = 131,
    kCtrlQuarterFrame = 132
};

// ProcessContext::state
enum ProcessContextStates : uint32 {
    // Bits 1 to 3 describe the transport. The ones whose names end in Valid say which
    // ProcessContext fields the host filled in, so check the bit before using its field.
    kPlaying = 1u << 1,
    kCycleActive = 1u << 2,
    kRecording = 1u << 3,
    kSystemTimeValid = 1u << 8,
    kProjectTimeMusicValid = 1u << 9,
    kTempoValid = 1u << 10,
    kBarPositionValid = 1u << 11,
    kCycleValid = 1u << 12,
    kTimeSigValid = 1u << 13,
    kSmpteValid = 1u << 14,
    kClockValid = 1u << 15,
    // Bit 16 is left out between kClockValid and this one.
    kContTimeValid = 1u << 17,
    kChordValid = 1u << 18
};

// FrameRate::flags
enum FrameRateFlags : uint32 { kPullDownRate = 1u << 0, kDropRate = 1u << 1 };

inline constexpr char kAudioModuleClassCategory[] = "Audio Module Class";
// With its terminator this takes 27 bytes, which fits the 32 of PClassInfo::kCategorySize; a
// longer category would have to stay within that too.
inline constexpr char kComponentControllerClassCategory[] = "Component Controller Class";
// The same text as IPlugVST3View::kEditorViewName. Compare such names by content: the pointer a
// host passes leads to its own copy.
inline constexpr char kEditorViewType[] = "editor";
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";
inline constexpr char kSDKVersionString[] = "VST 3.7.14";

// ---------------------------------------------------------------------------
// Structures

struct PFactoryInfo {
    static constexpr int kURLSize = 256;
    static constexpr int kEmailSize = 128;
    static constexpr int kNameSize = 64;

    // Text sits inside the structure, so 64 bytes hold at most 63 characters and the terminator.
    // The three arrays take 64 + 256 + 128 = 448 bytes, which is where flags begins.
    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

// A fixed record without padding: 16 + 4 + 32 + 64 = 116 bytes. Longer names have to be cut to
// fit, with the terminator kept.
struct PClassInfo {
    static constexpr int kCategorySize = 32;
    static constexpr int kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// The first 116 bytes match PClassInfo field for field. The rest adds 4 + 128 + 3 * 64 = 324, for
// 440 in all.
struct PClassInfo2 {
    static constexpr int kVendorSize = 64;
    static constexpr int kVersionSize = 64;
    static constexpr int kSubCategoriesSize = 128;

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Not a PClassInfo2 with other text: the 16-bit name takes 128 bytes instead of 64, so classFlags
// sits at 180 and no longer at 116. The size constants count characters here, and sizeof(name) is
// twice kNameSize; bounding a copy by sizeof would overrun the array.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize]; // still 8-bit
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize]; // still 8-bit
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};

// A String128 takes 256 bytes, so busType follows the name at 12 + 256 = 268. The name holds up to
// 127 UTF-16 units and a terminator.
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount; // for an event bus: the number of MIDI channels
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel; // -1: all
};

// Three int32 fields end at byte 12; four bytes of padding bring the double to 16.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

// Padding after numChannels puts silenceFlags at 8. The mask has 64 bits, so it can describe
// channels 0 to 63, and building it needs a 64-bit one: 1ull << n.
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags; // bit n: channel n is silent
    // Both members occupy the same pointer, to an array holding one sample pointer per channel.
    // Nothing in this structure says which is meant; ProcessData::symbolicSampleSize does.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

// The last field ends at byte 108 and the doubles ask for 8-byte alignment, so the structure is
// padded to 112. Four more bytes of padding follow `state`.
struct ProcessContext {
    uint32 state;
    SampleRate sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime; // ns
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo; // BPM
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// ProcessData only points to these two, so a declaration is enough here and the full classes can
// follow further down.
class IParameterChanges;
class IEventList;

// Five int32 fields end at byte 20, and padding moves the first pointer to 24. From there on each
// field is an 8-byte pointer, up to 80.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples; // 0 for a parameter flush
    int32 numInputs;
    int32 numOutputs;
    // An array with one entry per bus, numInputs long; channels are counted within each entry, not
    // here.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // Every pointer from here on may be null.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

struct NoteOnEvent {
    int16 channel;
    int16 pitch;    // 0 to 127
    float tuning;   // cents
    float velocity; // 0 to 1
    int32 length;   // samples, optional
    int32 noteId;   // -1: none
};

// The field order differs from NoteOnEvent: tuning is last here but at offset 4 there, where this
// structure has velocity. Reading a note-off through the noteOn member would therefore take its
// velocity for a tuning.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// `size` is the byte length of the data behind `bytes`; the event carries the pointer, not the
// message itself.
struct DataEvent {
    uint32 size;
    uint32 type; // kMidiSysEx
    uint8 const* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure; // 0 to 1
    int32 noteId;
};

// The double sets the alignment to 8, yet no padding arises: 4 + 4 + 8 = 16.
struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    double value;
};

// Three 32-bit fields end at 12 and the pointer moves to 16, which makes 24 bytes, the largest
// member of Event's union.
struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    TChar const* text;
};

// Four 16-bit fields fill exactly the 8 bytes before the pointer.
struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    TChar const* text;
};

// One 16-bit field fewer than ChordEvent, but the same 16 bytes: two bytes of padding stand before
// the pointer.
struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    TChar const* text;
};

// Only single bytes, so it has alignment 1 and no padding. The int8 fields are plain char, signed
// here: a value from 128 up turns negative.
struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

// A common header of 24 bytes, then a union whose largest member takes 24 more, so each event has
// 48 bytes whatever its kind. Check `type` before touching the union.
struct Event {
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// Three strings of 256 bytes after the 4-byte id put stepCount at 772 and the double at 776, with
// no padding in between.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts steps and not values: n steps give n + 1 values. With 4, the normalized values are 0,
    // 0.25, 0.5, 0.75 and 1.
    int32 stepCount; // 0 continuous, 1 toggle, n discrete
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// parentUnitId takes kNoParentUnitId for a unit without a parent, and programListId takes
// kNoProgramListId for one without programs.
struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// Holds edges and not a size: {10, 20, 110, 70} is 100 wide and 50 high. Code that wants to resize
// while keeping the corner changes only right and bottom.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// ---------------------------------------------------------------------------
// Interfaces, each with its identifier kIID.

class FUnknown
{
public:
    // Each derived interface declares its own kIID, which hides this one. An object's
    // queryInterface therefore has to compare with every base it wants to answer for; inheritance
    // does not do it.
    static constexpr UID kIID = MakeUID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    // By the COM convention followed here, a successful call hands over a reference that the
    // caller must release. `iid` decays to a pointer, so sizeof(iid) gives 8 and not 16.
    virtual tresult queryInterface(TUID const iid, void** obj) = 0; // 0
    virtual uint32 addRef() = 0;                                    // 1
    // Returns the count that remains. At 0 the object may already be gone, so the pointer must not
    // be used after giving up the last reference.
    virtual uint32 release() = 0;                                   // 2

protected:
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    // The three FUnknown methods fill slots 0 to 2, so the first method of a direct descendant is
    // slot 3, 24 bytes into the table. The numbers at the line ends follow from this.
    virtual tresult initialize(FUnknown* context) = 0; // 3
    virtual tresult terminate() = 0;                   // 4

protected:
    ~IPluginBase() = default;
};

class IPluginFactory : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;          // 3
    // Returns the number itself and not a tresult; valid indices for the class queries run from 0
    // to one less.
    virtual int32 countClasses() = 0;                                // 4
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0; // 5
    // cid and iid point to raw 16-byte identifiers, not text.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0; // 6

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory
{
public:
    static constexpr UID kIID = MakeUID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    // Continues the numbering of IPluginFactory. The chain uses single inheritance, so one object
    // and one table serve a host that knows only the older interface.
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0; // 7

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2
{
public:
    static constexpr UID kIID = MakeUID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    // Takes the wide record, whose offsets differ from those of the structure getClassInfo2 fills.
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0; // 8
    virtual tresult setHostContext(FUnknown* context) = 0;                   // 9

protected:
    ~IPluginFactory3() = default;
};

class IBStream : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    // The out-pointers may be null.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;     // 3
    // The buffer is not const although a write reads from it, so a const source needs a const_cast
    // at the call. Counts are int32: more than 2147483647 bytes need several calls.
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0; // 4
    // `mode` takes a SeekModes value, and pos is signed because offsets from the current position
    // or the end may point backwards.
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;                  // 5
    virtual tresult tell(int64* pos) = 0;                                            // 6

protected:
    ~IBStream() = default;
};

class IComponent : public IPluginBase
{
public:
    static constexpr UID kIID = MakeUID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

    // The array parameter is really a pointer to the caller's 16 bytes: copy exactly 16, not
    // sizeof(classId).
    virtual tresult getControllerClassId(TUID classId) = 0;          // 5
    virtual tresult setIoMode(IoMode mode) = 0;                      // 6
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0; // 7
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index,
                               BusInfo& bus) = 0;                                  // 8
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0; // 9
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index,
                                TBool state) = 0;  // 10
    virtual tresult setActive(TBool state) = 0;    // 11
    // IEditController declares setState and getState with these same signatures. A class that
    // derives from both interfaces has one override for both slots and cannot tell from the call
    // which interface was used.
    virtual tresult setState(IBStream* state) = 0; // 12
    virtual tresult getState(IBStream* state) = 0; // 13

protected:
    ~IComponent() = default;
};

class IAudioProcessor : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

    // Each array has one arrangement per bus, not per channel: a single stereo input is numIns = 1
    // with the value 3.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0; // 3
    virtual tresult getBusArrangement(BusDirection dir, int32 index,
                                      SpeakerArrangement& arr) = 0;     // 4
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0; // 5
    // A sample count returned directly, so there is no error path. A host learns of a later change
    // through restartComponent with kLatencyChanged.
    virtual uint32 getLatencySamples() = 0;                             // 6
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;           // 7
    virtual tresult setProcessing(TBool state) = 0;                     // 8
    // The reference travels as a pointer in the binary interface, just as ProcessData* would, but
    // cannot legally be null.
    virtual tresult process(ProcessData& data) = 0;                     // 9
    virtual uint32 getTailSamples() = 0;                                // 10

protected:
    ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    // Returns a mask of ProcessContextRequirementFlags, not a tresult: 0 means that nothing is
    // asked for.
    virtual uint32 getProcessContextRequirements() = 0; // 3

protected:
    ~IProcessContextRequirements() = default;
};

// Needed because the controller names both in its signatures before they are defined.
class IComponentHandler;
class IPlugView;

class IEditController : public IPluginBase
{
public:
    static constexpr UID kIID = MakeUID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

    virtual tresult setComponentState(IBStream* state) = 0;                      // 5
    virtual tresult setState(IBStream* state) = 0;                               // 6
    virtual tresult getState(IBStream* state) = 0;                               // 7
    virtual int32 getParameterCount() = 0;                                       // 8
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0; // 9
    // `string` points to room for 128 UTF-16 units, terminator included; since sizeof(string) is
    // the size of a pointer, the bound has to come from the type String128.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0; // 10
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue& valueNormalized) = 0;                // 11
    // This method and the next convert between the 0 to 1 range and the parameter's own units, and
    // should be inverses. They return the number directly and cannot report an unknown id.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0; // 12
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;      // 13
    virtual ParamValue getParamNormalized(ParamID id) = 0;                                 // 14
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;                  // 15
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;                   // 16
    // The caller owns the one reference that comes with the returned view and gives it back with
    // release; IPlugVST3View starts its count at 1 for this reason.
    virtual IPlugView* createView(FIDString name) = 0;                                     // 17

protected:
    ~IEditController() = default;
};

class IEditController2 : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

    virtual tresult setKnobMode(KnobMode mode) = 0;    // 3
    // A nonzero onlyCheck asks whether help exists without opening it.
    virtual tresult openHelp(TBool onlyCheck) = 0;     // 4
    virtual tresult openAboutBox(TBool onlyCheck) = 0; // 5

protected:
    ~IEditController2() = default;
};

class IComponentHandler : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

    // An edit is a bracket: beginEdit, any number of performEdit calls and then endEdit, all with
    // the same id. A missing endEdit leaves the host believing that the control is still held.
    virtual tresult beginEdit(ParamID id) = 0;                               // 3
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0; // 4
    virtual tresult endEdit(ParamID id) = 0;                                 // 5
    virtual tresult restartComponent(int32 flags) = 0;                       // 6

protected:
    ~IComponentHandler() = default;
};

class IComponentHandler2 : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

    // This interface does not derive from IComponentHandler, so a handler pointer must not be cast
    // to it; ask the handler through queryInterface.
    virtual tresult setDirty(TBool state) = 0;             // 3
    virtual tresult requestOpenEditor(FIDString name) = 0; // 4
    virtual tresult startGroupEdit() = 0;                  // 5
    virtual tresult finishGroupEdit() = 0;                 // 6

protected:
    ~IComponentHandler2() = default;
};

class IMidiMapping : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

    // kResultTrue with id filled when the controller is mapped, else
    // kResultFalse.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0; // 3

protected:
    ~IMidiMapping() = default;
};

class IUnitInfo : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

    // Returns a count like getProgramListCount below. Both getters take positions from 0, while
    // the program methods take a ProgramListID, which need not equal the position.
    virtual int32 getUnitCount() = 0;                                               // 3
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;               // 4
    virtual int32 getProgramListCount() = 0;                                        // 5
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0; // 6
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex,
                                   String128 name) = 0; // 7
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;                       // 8
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0; // 9
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0; // 10
    virtual UnitID getSelectedUnit() = 0;                    // 11
    virtual tresult selectUnit(UnitID unitId) = 0;           // 12
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0; // 13
    // The first argument holds either a list id or a unit id; both are int32, so the compiler
    // cannot catch a mix-up.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                       IBStream* data) = 0; // 14

protected:
    ~IUnitInfo() = default;
};

class IUnitHandler : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);

    virtual tresult notifyUnitSelection(UnitID unitId) = 0;                                // 3
    virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0; // 4

protected:
    ~IUnitHandler() = default;
};

class IAttributeList : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

    virtual tresult setInt(AttrID id, int64 value) = 0;            // 3
    // Results come back through the reference and success through the return value; check the
    // latter before using the number.
    virtual tresult getInt(AttrID id, int64& value) = 0;           // 4
    virtual tresult setFloat(AttrID id, double value) = 0;         // 5
    virtual tresult getFloat(AttrID id, double& value) = 0;        // 6
    virtual tresult setString(AttrID id, TChar const* string) = 0; // 7
    // sizeInBytes counts bytes, not characters.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;      // 8
    virtual tresult setBinary(AttrID id, void const* data, uint32 sizeInBytes) = 0;   // 9
    // Unlike getString, which fills the caller's buffer, this sets a pointer and a size. The
    // caller provides no storage.
    virtual tresult getBinary(AttrID id, void const*& data, uint32& sizeInBytes) = 0; // 10

protected:
    ~IAttributeList() = default;
};

class IMessage : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

    virtual FIDString getMessageID() = 0;        // 3
    virtual void setMessageID(FIDString id) = 0; // 4
    // Returns the interface pointer directly, so a failure can show only as null.
    virtual IAttributeList* getAttributes() = 0; // 5

protected:
    ~IMessage() = default;
};

class IConnectionPoint : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

    // `other` may be a host proxy, not our own object.
    virtual tresult connect(IConnectionPoint* other) = 0;    // 3
    virtual tresult disconnect(IConnectionPoint* other) = 0; // 4
    virtual tresult notify(IMessage* message) = 0;           // 5

protected:
    ~IConnectionPoint() = default;
};

class IHostApplication : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

    virtual tresult getName(String128 name) = 0; // 3
    // For a message object pass IMessage's identifier as both cid and iid.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0; // 4

protected:
    ~IHostApplication() = default;
};

class IEventList : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual int32 getEventCount() = 0;                   // 3
    // The caller supplies the Event, and its type has to be read before its union.
    virtual tresult getEvent(int32 index, Event& e) = 0; // 4
    virtual tresult addEvent(Event& e) = 0;              // 5

protected:
    ~IEventList() = default;
};

class IParamValueQueue : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

    // One queue holds the changes of a single parameter, so the id belongs to the queue and its
    // points carry only an offset and a value.
    virtual ParamID getParameterId() = 0;                                              // 3
    virtual int32 getPointCount() = 0;                                                 // 4
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0; // 5
    // `index` is an output: it receives the position of the new point.
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;  // 6

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

    virtual int32 getParameterCount() = 0;                                           // 3
    virtual IParamValueQueue* getParameterData(int32 index) = 0;                     // 4
    // The id is passed by const reference, which means an address in the binary interface.
    // Changing it to a plain ParamID would look harmless in C++ but make the host read a number as
    // a pointer.
    virtual IParamValueQueue* addParameterData(ParamID const& id, int32& index) = 0; // 5

protected:
    ~IParameterChanges() = default;
};

class IPlugFrame;

class IPlugView : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

    virtual tresult isPlatformTypeSupported(FIDString type) = 0; // 3
    // On X11 `parent` carries the host's Window id (an XID).
    virtual tresult attached(void* parent, FIDString type) = 0;                // 4
    // Pairs with attached: the host's parent window must not be used after this call.
    virtual tresult removed() = 0;                                             // 5
    virtual tresult onWheel(float distance) = 0;                               // 6
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0; // 7
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;   // 8
    virtual tresult getSize(ViewRect* size) = 0;                               // 9
    // Tells the view the size it now has; checkSizeConstraint below only tests a proposal.
    virtual tresult onSize(ViewRect* newSize) = 0;                             // 10
    virtual tresult onFocus(TBool state) = 0;                                  // 11
    virtual tresult setFrame(IPlugFrame* frame) = 0;                           // 12
    virtual tresult canResize() = 0;                                           // 13
    // Works in place: the view writes the size it can accept back into the caller's rectangle.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;                   // 14

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

    // The opposite direction to onSize: here the view asks the host for a new size, and the host
    // may call onSize before this returns.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0; // 3

protected:
    ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

    // A separate branch from IPlugView. An object with both, as IPlugVST3View, has two table
    // pointers, so its queryInterface must return the address of the matching base and not the
    // same pointer for both.
    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0; // 3

protected:
    ~IPlugViewContentScaleSupport() = default;
};

// Linux run loop (host side) and its handlers (our side). All calls happen
// on the host's UI thread.
class IEventHandler : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

    // Receives only the descriptor, so a handler registered for several must tell them apart by
    // this number.
    virtual void onFDIsSet(FileDescriptor fd) = 0; // 3

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

    virtual void onTimer() = 0; // 3

protected:
    ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown
{
public:
    static constexpr UID kIID = MakeUID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0; // 3
    // Takes no descriptor: a registration is identified by its handler alone.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;                  // 4
    // Timers repeat until they are unregistered.
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0; // 5
    // Call it with the registered handler pointer before that object goes away, because the timer
    // keeps firing until then.
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;                           // 6

protected:
    ~IRunLoop() = default;
};

// Identifiers of interfaces we only recognise (to answer kNoInterface).
inline constexpr UID kINoteExpressionControllerIID =
    MakeUID(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
inline constexpr UID kIAudioPresentationLatencyIID =
    MakeUID(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
inline constexpr UID kIStreamAttributesIID =
    MakeUID(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);

// ---------------------------------------------------------------------------
// Layout checks (x86-64 Linux)

#define VST3_CHECK_SIZE(type, size, align)                                                         \
    static_assert(sizeof(type) == (size), #type " size");                                          \
    static_assert(alignof(type) == (align), #type " alignment")
// The # operators put the type and member names into the message, so a failed build names the
// field that moved. The semicolon comes from the line that uses the macro.
#define VST3_CHECK_OFFSET(type, member, offset)                                                    \
    static_assert(offsetof(type, member) == (offset), #type "::" #member " offset")

// The expected numbers are literals and not sums of sizeof, so a changed alias or array constant
// cannot shift both sides together. If one fails, correct the declaration and not the number.
VST3_CHECK_SIZE(PFactoryInfo, 452, 4);
VST3_CHECK_OFFSET(PFactoryInfo, vendor, 0);
VST3_CHECK_OFFSET(PFactoryInfo, url, 64);
VST3_CHECK_OFFSET(PFactoryInfo, email, 320);
VST3_CHECK_OFFSET(PFactoryInfo, flags, 448);

VST3_CHECK_SIZE(PClassInfo, 116, 4);
VST3_CHECK_OFFSET(PClassInfo, cid, 0);
VST3_CHECK_OFFSET(PClassInfo, cardinality, 16);
VST3_CHECK_OFFSET(PClassInfo, category, 20);
VST3_CHECK_OFFSET(PClassInfo, name, 52);

VST3_CHECK_SIZE(PClassInfo2, 440, 4);
VST3_CHECK_OFFSET(PClassInfo2, cid, 0);
VST3_CHECK_OFFSET(PClassInfo2, cardinality, 16);
VST3_CHECK_OFFSET(PClassInfo2, category, 20);
VST3_CHECK_OFFSET(PClassInfo2, name, 52);
VST3_CHECK_OFFSET(PClassInfo2, classFlags, 116);
VST3_CHECK_OFFSET(PClassInfo2, subCategories, 120);
VST3_CHECK_OFFSET(PClassInfo2, vendor, 248);
VST3_CHECK_OFFSET(PClassInfo2, version, 312);
VST3_CHECK_OFFSET(PClassInfo2, sdkVersion, 376);

// Five strings of 128 bytes each, four of them 16-bit and one 8-bit, with 16 + 4 + 32 + 4 bytes of
// other fields: 640 + 56 = 696.
VST3_CHECK_SIZE(PClassInfoW, 696, 4);
VST3_CHECK_OFFSET(PClassInfoW, cid, 0);
VST3_CHECK_OFFSET(PClassInfoW, cardinality, 16);
VST3_CHECK_OFFSET(PClassInfoW, category, 20);
VST3_CHECK_OFFSET(PClassInfoW, name, 52);
VST3_CHECK_OFFSET(PClassInfoW, classFlags, 180);
VST3_CHECK_OFFSET(PClassInfoW, subCategories, 184);
VST3_CHECK_OFFSET(PClassInfoW, vendor, 312);
VST3_CHECK_OFFSET(PClassInfoW, version, 440);
VST3_CHECK_OFFSET(PClassInfoW, sdkVersion, 568);

VST3_CHECK_SIZE(BusInfo, 276, 4);
VST3_CHECK_OFFSET(BusInfo, mediaType, 0);
VST3_CHECK_OFFSET(BusInfo, direction, 4);
VST3_CHECK_OFFSET(BusInfo, channelCount, 8);
VST3_CHECK_OFFSET(BusInfo, name, 12);
VST3_CHECK_OFFSET(BusInfo, busType, 268);
VST3_CHECK_OFFSET(BusInfo, flags, 272);

VST3_CHECK_SIZE(RoutingInfo, 12, 4);
VST3_CHECK_OFFSET(RoutingInfo, busIndex, 4);
VST3_CHECK_OFFSET(RoutingInfo, channel, 8);

VST3_CHECK_SIZE(ProcessSetup, 24, 8);
VST3_CHECK_OFFSET(ProcessSetup, processMode, 0);
VST3_CHECK_OFFSET(ProcessSetup, symbolicSampleSize, 4);
VST3_CHECK_OFFSET(ProcessSetup, maxSamplesPerBlock, 8);
VST3_CHECK_OFFSET(ProcessSetup, sampleRate, 16);

VST3_CHECK_SIZE(AudioBusBuffers, 24, 8);
VST3_CHECK_OFFSET(AudioBusBuffers, numChannels, 0);
VST3_CHECK_OFFSET(AudioBusBuffers, silenceFlags, 8);
// Equal offsets are expected for this pair, since both are members of one union.
VST3_CHECK_OFFSET(AudioBusBuffers, channelBuffers32, 16);
VST3_CHECK_OFFSET(AudioBusBuffers, channelBuffers64, 16);

VST3_CHECK_SIZE(ProcessData, 80, 8);
VST3_CHECK_OFFSET(ProcessData, processMode, 0);
VST3_CHECK_OFFSET(ProcessData, symbolicSampleSize, 4);
VST3_CHECK_OFFSET(ProcessData, numSamples, 8);
VST3_CHECK_OFFSET(ProcessData, numInputs, 12);
VST3_CHECK_OFFSET(ProcessData, numOutputs, 16);
VST3_CHECK_OFFSET(ProcessData, inputs, 24);
VST3_CHECK_OFFSET(ProcessData, outputs, 32);
VST3_CHECK_OFFSET(ProcessData, inputParameterChanges, 40);
VST3_CHECK_OFFSET(ProcessData, outputParameterChanges, 48);
VST3_CHECK_OFFSET(ProcessData, inputEvents, 56);
VST3_CHECK_OFFSET(ProcessData, outputEvents, 64);
VST3_CHECK_OFFSET(ProcessData, processContext, 72);

VST3_CHECK_SIZE(Chord, 4, 2);
VST3_CHECK_SIZE(FrameRate, 8, 4);
VST3_CHECK_SIZE(ProcessContext, 112, 8);
VST3_CHECK_OFFSET(ProcessContext, state, 0);
VST3_CHECK_OFFSET(ProcessContext, sampleRate, 8);
VST3_CHECK_OFFSET(ProcessContext, projectTimeSamples, 16);
VST3_CHECK_OFFSET(ProcessContext, systemTime, 24);
VST3_CHECK_OFFSET(ProcessContext, continousTimeSamples, 32);
VST3_CHECK_OFFSET(ProcessContext, projectTimeMusic, 40);
VST3_CHECK_OFFSET(ProcessContext, barPositionMusic, 48);
VST3_CHECK_OFFSET(ProcessContext, cycleStartMusic, 56);
VST3_CHECK_OFFSET(ProcessContext, cycleEndMusic, 64);
VST3_CHECK_OFFSET(ProcessContext, tempo, 72);
VST3_CHECK_OFFSET(ProcessContext, timeSigNumerator, 80);
VST3_CHECK_OFFSET(ProcessContext, timeSigDenominator, 84);
VST3_CHECK_OFFSET(ProcessContext, chord, 88);
VST3_CHECK_OFFSET(ProcessContext, smpteOffsetSubframes, 92);
// FrameRate contains two uint32 fields and needs only 4-byte alignment, so it follows
// smpteOffsetSubframes at 96 and ends at 104.
VST3_CHECK_OFFSET(ProcessContext, frameRate, 96);
VST3_CHECK_OFFSET(ProcessContext, samplesToNextClock, 104);

VST3_CHECK_SIZE(NoteOnEvent, 20, 4);
VST3_CHECK_OFFSET(NoteOnEvent, pitch, 2);
VST3_CHECK_OFFSET(NoteOnEvent, tuning, 4);
VST3_CHECK_OFFSET(NoteOnEvent, velocity, 8);
VST3_CHECK_OFFSET(NoteOnEvent, length, 12);
VST3_CHECK_OFFSET(NoteOnEvent, noteId, 16);
VST3_CHECK_SIZE(NoteOffEvent, 16, 4);
VST3_CHECK_OFFSET(NoteOffEvent, pitch, 2);
VST3_CHECK_OFFSET(NoteOffEvent, velocity, 4);
VST3_CHECK_OFFSET(NoteOffEvent, noteId, 8);
VST3_CHECK_OFFSET(NoteOffEvent, tuning, 12);
VST3_CHECK_SIZE(PolyPressureEvent, 12, 4);
VST3_CHECK_OFFSET(PolyPressureEvent, pressure, 4);
VST3_CHECK_OFFSET(PolyPressureEvent, noteId, 8);
VST3_CHECK_SIZE(DataEvent, 16, 8);
VST3_CHECK_OFFSET(DataEvent, type, 4);
VST3_CHECK_OFFSET(DataEvent, bytes, 8);
VST3_CHECK_SIZE(NoteExpressionValueEvent, 16, 8);
VST3_CHECK_SIZE(NoteExpressionTextEvent, 24, 8);
VST3_CHECK_SIZE(ChordEvent, 16, 8);
VST3_CHECK_SIZE(ScaleEvent, 16, 8);
VST3_CHECK_SIZE(LegacyMIDICCOutEvent, 4, 1);

VST3_CHECK_SIZE(Event, 48, 8);
VST3_CHECK_OFFSET(Event, busIndex, 0);
VST3_CHECK_OFFSET(Event, sampleOffset, 4);
VST3_CHECK_OFFSET(Event, ppqPosition, 8);
VST3_CHECK_OFFSET(Event, flags, 16);
VST3_CHECK_OFFSET(Event, type, 18);
// All union members begin here: the header ends at 20, and the 8-byte alignment of the members
// holding pointers or a double moves the union to 24.
VST3_CHECK_OFFSET(Event, noteOn, 24);
VST3_CHECK_OFFSET(Event, noteOff, 24);
VST3_CHECK_OFFSET(Event, data, 24);
VST3_CHECK_OFFSET(Event, polyPressure, 24);

VST3_CHECK_SIZE(ParameterInfo, 792, 8);
VST3_CHECK_OFFSET(ParameterInfo, id, 0);
VST3_CHECK_OFFSET(ParameterInfo, title, 4);
VST3_CHECK_OFFSET(ParameterInfo, shortTitle, 260);
VST3_CHECK_OFFSET(ParameterInfo, units, 516);
VST3_CHECK_OFFSET(ParameterInfo, stepCount, 772);
VST3_CHECK_OFFSET(ParameterInfo, defaultNormalizedValue, 776);
VST3_CHECK_OFFSET(ParameterInfo, unitId, 784);
VST3_CHECK_OFFSET(ParameterInfo, flags, 788);

VST3_CHECK_SIZE(UnitInfo, 268, 4);
VST3_CHECK_OFFSET(UnitInfo, parentUnitId, 4);
VST3_CHECK_OFFSET(UnitInfo, name, 8);
VST3_CHECK_OFFSET(UnitInfo, programListId, 264);

VST3_CHECK_SIZE(ProgramListInfo, 264, 4);
VST3_CHECK_OFFSET(ProgramListInfo, name, 4);
VST3_CHECK_OFFSET(ProgramListInfo, programCount, 260);

VST3_CHECK_SIZE(ViewRect, 16, 4);
VST3_CHECK_OFFSET(ViewRect, right, 8);
VST3_CHECK_OFFSET(ViewRect, bottom, 12);

#undef VST3_CHECK_SIZE
#undef VST3_CHECK_OFFSET

// An interface is one vtable pointer and nothing else.
static_assert(sizeof(FUnknown) == sizeof(void*));
// Two levels of inheritance still give 8 bytes. A data member or a second base in the chain would
// add to this and fail the build.
static_assert(sizeof(IComponent) == sizeof(void*));
static_assert(sizeof(IPluginFactory3) == sizeof(void*));

} // namespace vst3
