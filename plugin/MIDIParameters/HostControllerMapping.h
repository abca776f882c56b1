#pragma once

// How the host's MIDI mapping reaches the instrument. VST3 hosts do not pass
// MIDI control changes to a plug-in; they ask which parameter a controller
// is mapped to and send changes of that parameter. So beside its own
// parameters the instrument shows, for each MIDI channel, a unit of 64
// parameters (the 62 usable controllers, channel aftertouch, pitch bend) and
// turns their changes back into MIDI messages.
//
// These are the instrument's versions of three operations of the plug-in
// kit's VST3 controller and processor, written against plain values: the
// VST3 glue copies its host's structures in and out.

#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TArray.h"

#include <cstdint>

inline constexpr int kMIDIChannelCount = 16;
inline constexpr std::uint32_t kHostBypassParameterID = 65536;
inline constexpr std::uint32_t kHostFirstControllerParameterID = 65538;
// The usable controllers plus channel aftertouch and pitch bend.
inline constexpr int kHostControllersPerChannel = 64;
inline constexpr std::uint32_t kHostLastControllerParameterID =
    kHostFirstControllerParameterID + kMIDIChannelCount * kHostControllersPerChannel - 1;

// Parameter flags as the VST3 host reads them.
inline constexpr std::int32_t kHostParameterCanAutomate = 1;
inline constexpr std::int32_t kHostParameterIsList = 8;
inline constexpr std::int32_t kHostParameterIsBypass = 0x10000;

inline constexpr std::int32_t kHostRootUnitID = 0;
inline constexpr std::int32_t kHostNoParentUnitID = -1;

struct HostUnitInfo {
    std::int32_t fID = kHostRootUnitID;
    std::int32_t fParentID = kHostNoParentUnitID;
    PString fName;
};

struct HostParameterInfo {
    std::uint32_t fID = 0;
    // Index of the plug-in's own parameter this one shows, -1 for the bypass
    // and the controller parameters. For a plug-in parameter the glue takes
    // title, unit, default and steps from the parameter itself; the fields
    // below are left empty.
    int fPluginParameterIndex = -1;
    std::int32_t fUnitID = kHostRootUnitID;
    PString fTitle;
    PString fUnits;
    std::int32_t fStepCount = 0;
    double fDefaultNormalized = 0.0;
    std::int32_t fFlags = 0;
    // The strings of a list parameter (the bypass: "off", "on"), else empty.
    PString fListEntries[2];
};

// Everything the VST3 controller registers, in registration order.
struct HostParameterLayout {
    TArray<HostUnitInfo> fUnits;
    TArray<HostParameterInfo> fParameters;
};

// The units and parameters the host sees: the root unit "Root"; the bypass
// parameter only when the plug-in is no instrument; one parameter per
// plug-in parameter (identifier = index), with a unit for every distinct
// non-empty group name (pluginParameterGroups may be null when no parameter
// has a group); then for each MIDI channel its unit "Ch <n> MIDI CC's" and 64
// controller parameters, whatever midiInput says. Main thread. Returns 0, or
// -1 with an empty layout for a negative count.
[[nodiscard]] int InitializeHostParameters(bool isInstrument, bool midiInput,
                                           char const* const* pluginParameterGroups,
                                           int pluginParameterCount, HostParameterLayout& layout);

// The host's MIDI mapping question: which parameter follows controller
// `controller` (0 to 127, 128 channel aftertouch, 129 pitch bend in the VST3
// numbering) on `channel` (0 to 15) of event bus `busIndex`. Returns 0 with
// the identifier, or -1 (the host's "false") with 0 when none does. Main
// thread.
[[nodiscard]] int GetMidiControllerAssignment(std::int32_t busIndex, int channel, int controller,
                                              std::uint32_t& id);

// A short MIDI message with the sample offset within the block it belongs to.
struct HostMIDIMessage {
    std::int32_t fSampleOffset = 0;
    std::uint8_t fStatus = 0;
    std::uint8_t fData1 = 0;
    std::uint8_t fData2 = 0;
};

// The message a change of controller parameter `id` to the normalised
// `value` stands for. Returns 0, or -1 with a cleared message when `id` is no
// controller parameter. Values outside 0 to 1, and NaN, count as the nearer
// end (NaN as 0). Any thread; no allocation.
[[nodiscard]] int HostParameterToMIDI(std::uint32_t id, double value, std::int32_t sampleOffset,
                                      HostMIDIMessage& message);

struct HostParameterPoint {
    std::int32_t fSampleOffset = 0;
    double fValue = 0.0;
};

// One changed parameter of a block with its queue of points.
struct HostParameterChange {
    std::uint32_t fID = 0;
    HostParameterPoint const* fPoints = nullptr;
    std::int32_t fPointCount = 0;
};

// What ProcessParameterChanges acts on: the kit's bypass flag and ordinary
// parameter handling, the queue of MIDI messages for the editor side and the
// plug-in's MIDI entry. Called on the audio thread; implementations must not
// allocate or block.
class HostParameterTarget
{
public:
    virtual ~HostParameterTarget() = default;
    virtual int PluginParameterCount() const = 0;
    virtual bool Bypassed() const = 0;
    virtual void SetBypassed(bool bypassed) = 0;
    // The kit's ordinary handling of a change of one of the plug-in's own
    // parameters.
    virtual void SetPluginParameter(int index, double normalizedValue) = 0;
    // Queues the message for the editor side; drops it when the queue is
    // full.
    virtual void QueueForEditor(HostMIDIMessage const& message) = 0;
    virtual void ProcessMidiMsg(HostMIDIMessage const& message) = 0;
};

// Applies the host's parameter changes of one block, each at the last point
// of its queue: the bypass flag, the plug-in's parameters, and the controller
// parameters as MIDI messages queued for the editor and processed at once.
// Other identifiers are ignored. Audio thread; no allocation.
void ProcessParameterChanges(HostParameterChange const* changes, int changeCount,
                             HostParameterTarget& target);
