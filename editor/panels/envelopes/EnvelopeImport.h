#pragma once

#include "framework/UtilityKit/PString.h"

#include <cstdint>

class FileBuffer;
class InstrumentEnvelope;

// The Natural Envelope panel's logic without its elements: which files it
// accepts, how it describes them, the resolutions and channels its import
// dialog offers, and the edits of the module's envelope (import, smoothing,
// downscaling) together with the sustain position they keep meaningful.
//
// The edits replace what the audio thread reads: each prepares the new
// envelope outside the module and swaps it in under the mutex of the
// module's sound (directly when the module is in no sound). Callers hold
// the window's view lock or nothing, never that mutex.

// Milliseconds per envelope point the import dialog offers, in order.
inline constexpr int kEnvelopeResolutions[] = {4, 6, 8, 10, 20, 30, 40, 50, 100};
inline constexpr int kDefaultEnvelopeResolution = 10;
// Channels the dialog offers at most (the first ones of the file).
inline constexpr int kMaxEnvelopeChannels = 4;
// Downscaling wants at least this many points.
inline constexpr int kMinDownscalePoints = 20;

inline constexpr char kEnvelopeFileRefused[] =
    "Cannot load this file.\nOnly WAV/AIFF files are supported with uncompressed audio.";
inline constexpr char kTooFewEnvelopePoints[] = "Too few envelope points!";
inline constexpr char kTooBigSampleLength[] = "Too big sample length!";

// Whether an import that returned `importResult` left a file the panel can
// convert: read, at least one channel, a first channel of at least one
// frame and a sampling rate above 0.
bool EnvelopeFileIsUsable(int importResult, const FileBuffer& file);

// "%d samples, %.2f msec at %.0f Hz" for the first channel.
PString DescribeEnvelopeFile(const FileBuffer& file);

// The channel entries of the dialog: 0 for a mono file (no chooser), else
// the channel count up to kMaxEnvelopeChannels.
int EnvelopeChannelChoices(const FileBuffer& file);
// The label of channel entry `index`: "Channel 0", "Channel 1", ...
PString EnvelopeChannelLabel(int index);

// The resolution a stored setting stands for: the setting when the module
// can hold it as its sample length (4 to 100 ms), else the default 10.
int UsableEnvelopeResolution(std::int32_t setting);

// "[*0.9]%d envelope points, each %.0f msec[/*]".
PString EnvelopeInfoText(int points, float sampleLengthMs);

// Why a downscale is refused: null when it may go ahead, else the message.
// Refused below kMinDownscalePoints points, and when doubling would take
// the sample length past the module's largest (or it is not a number).
const char* EnvelopeDownscaleRefusal(int points, float sampleLengthMs);

// Replaces the module's envelope by that of `channel` of the file at
// `resolutionMs` per point (held to the module's range), led by a 0 with
// `startFromZero`, and sets the sample length to the resolution. A sustain
// position keeps its time in milliseconds; one that now lies past the
// envelope's end moves to its middle.
void ImportEnvelopeIntoModule(InstrumentEnvelope& module, const FileBuffer& file, int channel,
                              int resolutionMs, int startFromZero);

// Smooths the module's envelope in place (same point count).
void SmoothModuleEnvelope(InstrumentEnvelope& module);

// Halves the module's envelope and doubles its sample length; the sustain
// positions stay, as their milliseconds keep their meaning. Null when done,
// else the refusal (EnvelopeDownscaleRefusal), the module unchanged.
const char* DownscaleModuleEnvelope(InstrumentEnvelope& module);

// Where the sustain marker goes when a sustain mode is chosen: the stored
// position when it is set, else the middle of the envelope (points x 0.5 x
// sample length), which becomes the stored position.
float PlaceSustainPoint(InstrumentEnvelope& module);
