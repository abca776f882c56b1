/*
 * Lays out the units and parameters a VST3 host sees, and translates between MIDI controllers and
 * parameter identifiers in both directions. The layout and the two translations share no data,
 * only the identifier scheme: a block of 64 consecutive identifiers per channel, counted from
 * kHostFirstControllerParameterID. All three must agree on it, or a host would automate one
 * controller and the instrument receive another. During playback ProcessParameterChanges sorts
 * incoming changes by identifier and sends those of controllers through HostParameterToMIDI.
 */
#include "plugin/MIDIParameters/HostControllerMapping.h"

#include "engine/parameters/MIDIControllers.h"

#include <cmath>
#include <cstring>

// 65538 + 16 * 64 - 1 = 66561. Changing the channel count, the block size or the first identifier
// stops the build here, because hosts address parameters by these numbers.
static_assert(kHostLastControllerParameterID == 66561);

namespace
{

// These two lie just above the controller numbers 0 to 127, so one byte can carry a real
// controller or either of them.
constexpr std::uint8_t kHostChannelAftertouch = 128;
constexpr std::uint8_t kHostPitchBend = 129;

HostParameterInfo ControllerParameter(std::uint32_t id, std::int32_t unitID, PString const& title,
                                      double defaultNormalized)
{
    HostParameterInfo info;
    info.fID = id;
    info.fUnitID = unitID;
    info.fTitle = title;
    info.fDefaultNormalized = defaultNormalized;
    info.fFlags = kHostParameterCanAutomate;
    return info;
}

// The unit of a parameter group, created on first use.
std::int32_t GroupUnit(HostParameterLayout& layout, char const* group)
{
    if (group == nullptr || group[0] == '\0')
        return kHostRootUnitID;
    // The root is skipped, so a group that is itself called "Root" still gets a unit of its own.
    for (HostUnitInfo const& unit : layout.fUnits) {
        if (unit.fID != kHostRootUnitID && std::strcmp(unit.fName.String(), group) == 0)
            return unit.fID;
    }
    HostUnitInfo unit;
    // The identifier equals the unit's index in the list. This holds because the root is added
    // first and units are only ever appended: after the root, the first group gets 1 and the
    // second 2.
    unit.fID = layout.fUnits.CountItems();
    unit.fParentID = kHostRootUnitID;
    unit.fName = group;
    layout.fUnits.AddItem(unit);
    return unit.fID;
}

} // namespace

int InitializeHostParameters(bool isInstrument,
                             bool /*midiInput: the channel units exist either way*/,
                             char const* const* pluginParameterGroups, int pluginParameterCount,
                             HostParameterLayout& layout)
{
    // Cleared before the count is checked, so a failed call leaves an empty layout and a repeated
    // call does not append to the old one.
    layout.fUnits = TArray<HostUnitInfo>();
    layout.fParameters = TArray<HostParameterInfo>();
    if (pluginParameterCount < 0)
        return -1;

    HostUnitInfo root;
    root.fName = "Root";
    layout.fUnits.AddItem(root);

    if (!isInstrument) {
        HostParameterInfo bypass;
        bypass.fID = kHostBypassParameterID;
        bypass.fTitle = "Bypass";
        bypass.fStepCount = 1;
        bypass.fFlags = kHostParameterCanAutomate | kHostParameterIsList | kHostParameterIsBypass;
        bypass.fListEntries[0] = "off";
        bypass.fListEntries[1] = "on";
        layout.fParameters.AddItem(bypass);
    }

    for (int index = 0; index < pluginParameterCount; ++index) {
        HostParameterInfo parameter;
        parameter.fID = static_cast<std::uint32_t>(index);
        parameter.fPluginParameterIndex = index;
        parameter.fUnitID = GroupUnit(
            layout, pluginParameterGroups != nullptr ? pluginParameterGroups[index] : nullptr);
        layout.fParameters.AddItem(parameter);
    }

    for (int channel = 1; channel <= kMIDIChannelCount; ++channel) {
        HostUnitInfo unit;
        unit.fID = layout.fUnits.CountItems();
        unit.fParentID = kHostRootUnitID;
        unit.fName = PStringF("Ch %d MIDI CC's", channel);
        layout.fUnits.AddItem(unit);

        // Each channel starts at a fixed multiple of 64: channel 1 at 65538, channel 2 at 65602.
        std::uint32_t id = kHostFirstControllerParameterID +
                           static_cast<std::uint32_t>(kHostControllersPerChannel * (channel - 1));
        for (int controller = 0; controller < kControlChangeCount; ++controller) {
            char const* name = GetControllerName_Plugin(static_cast<std::uint8_t>(controller));
            // A skipped controller uses up no identifier, so the block stays dense. The
            // controllers left out here must match those GetUsableIndexFromCC_Plugin leaves out,
            // otherwise every later identifier of the channel is off.
            if (name[0] == '#')
                continue;
            layout.fParameters.AddItem(
                ControllerParameter(id++, unit.fID, PStringF("Ch %d %s", channel, name), 0.0));
        }
        layout.fParameters.AddItem(ControllerParameter(
            id++, unit.fID, PStringF("Ch %d Channel Aftertouch", channel), 0.0));
        // 0.5 is the centre of the bend; HostParameterToMIDI turns it into 8192, which means no
        // bend.
        layout.fParameters.AddItem(
            ControllerParameter(id++, unit.fID, PStringF("Ch %d Pitch Bend", channel), 0.5));
    }
    return 0;
}

int GetMidiControllerAssignment(std::int32_t busIndex, int channel, int controller,
                                std::uint32_t& id)
{
    id = 0;
    if (busIndex != 0)
        return -1;
    // A channel outside 0 to 15 would name a parameter of another channel,
    // or one past the last.
    if (channel < 0 || channel >= kMIDIChannelCount)
        return -1;
    const int usable = GetUsableIndexFromCC_Plugin(controller);
    if (usable < 0)
        return -1;
    // The channel counts from 0 here but from 1 in the layout loop. With 62 usable controllers,
    // channel 2 and usable index 5 give 65538 + 2 * 64 + 5 = 65671.
    id = kHostFirstControllerParameterID +
         static_cast<std::uint32_t>(channel * (GetUsableCCCount_Plugin() + 2) + usable);
    return 0;
}

int HostParameterToMIDI(std::uint32_t id, double value, std::int32_t sampleOffset,
                        HostMIDIMessage& message)
{
    message = HostMIDIMessage();
    // Beyond the last controller parameter the channel would no longer fit
    // the status byte's low four bits and spill into the message kind.
    if (id < kHostFirstControllerParameterID || id > kHostLastControllerParameterID)
        return -1;
    // Data bytes carry 7 bits; a value outside 0 to 1 would set the status
    // bit or go negative.
    double x = value;
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    if (!(x >= 0.0))
        x = 0.0;
    else if (x > 1.0)
        x = 1.0;

    // Undoes GetMidiControllerAssignment: 65671 leaves 133, so the usable index is 133 % 64 = 5
    // and the channel 133 / 64 = 2.
    const std::uint32_t r = id - kHostFirstControllerParameterID;
    const auto usable =
        static_cast<int>(r % static_cast<std::uint32_t>(GetUsableCCCount_Plugin() + 2));
    const auto channel = static_cast<std::uint8_t>(r / kHostControllersPerChannel);
    const std::uint8_t controller = GetCCFromUsableIndex_Plugin(usable);

    message.fSampleOffset = sampleOffset;
    if (controller == kHostPitchBend) {
        // Maps 0 to 1 onto the 14-bit range, low seven bits sent first. 0.25 gives -4096, then
        // 4096, sent as 0 and 32. A full 1.0 gives 16384, one too many for 14 bits, hence the cap
        // at 16383.
        int v = static_cast<int>((2.0 * x - 1.0) * 8192.0);
        if (v < -8192)
            v = -8192;
        v += 8192;
        if (v > 16383)
            v = 16383;
        message.fStatus = static_cast<std::uint8_t>(0xE0 + channel);
        message.fData1 = static_cast<std::uint8_t>(v & 0x7F);
        message.fData2 = static_cast<std::uint8_t>(v >> 7);
    } else if (controller == kHostChannelAftertouch) {
        message.fStatus = static_cast<std::uint8_t>(0xD0 + channel);
        message.fData1 = static_cast<std::uint8_t>(x * 127.0);
        message.fData2 = 0;
    } else {
        message.fStatus = static_cast<std::uint8_t>(0xB0 + channel);
        message.fData1 = controller;
        // The fraction is cut off, not rounded: 0.5 gives 63, and 127 needs a value of exactly 1.
        message.fData2 = static_cast<std::uint8_t>(x * 127.0);
    }
    return 0;
}

void ProcessParameterChanges(HostParameterChange const* changes, int changeCount,
                             HostParameterTarget& target)
{
    if (changes == nullptr || changeCount <= 0)
        return;
    const int pluginParameterCount = target.PluginParameterCount();
    for (int i = 0; i < changeCount; ++i) {
        HostParameterChange const& change = changes[i];
        if (change.fPoints == nullptr || change.fPointCount <= 0)
            continue;
        // Earlier points are dropped, so a ramp within one block yields a single message, at the
        // last point's offset.
        HostParameterPoint const& point = change.fPoints[change.fPointCount - 1];

        if (change.fID == kHostBypassParameterID) {
            // Exactly 0.5 counts as off. The target is told only when the state really changes.
            const bool bypassed = point.fValue > 0.5;
            if (bypassed != target.Bypassed())
                target.SetBypassed(bypassed);
        } else if (pluginParameterCount > 0 &&
                   change.fID < static_cast<std::uint32_t>(pluginParameterCount)) {
            // The count was tested for being positive before the cast, since a negative one would
            // turn into a huge unsigned limit and let foreign identifiers through as indices.
            target.SetPluginParameter(static_cast<int>(change.fID), point.fValue);
        } else {
            HostMIDIMessage message;
            // Identifiers that belong to nothing, such as 65537 between the bypass and the first
            // controller, end here.
            if (HostParameterToMIDI(change.fID, point.fValue, point.fSampleOffset, message) != 0)
                continue;
            target.QueueForEditor(message);
            target.ProcessMidiMsg(message);
        }
    }
}
