#pragma once

// What a plug-in declares to the kit and, through it, to the host. The text
// fields point to text that outlives the plug-in (string literals).

namespace iplug
{

enum class PlugType { kEffect, kInstrument, kMIDIEffect };

struct Config {
    int fParameterCount = 0;
    int fPresetCount = 1;
    // "<inputs>-<outputs>" channel counts of the main audio buses, each 0 to
    // 2 (an output count of 0 reads as 2): "0-2" is an instrument with a
    // stereo output and no audio input.
    char const* fChannelIO = "0-2";
    char const* fPluginName = "";
    char const* fProductName = "";
    char const* fMakerName = "";
    int fVendorVersion = 0; // 0xMMMMmmpp
    int fUniqueID = 0;      // four-character code
    int fMakerID = 0;       // four-character code
    int fLatency = 0;       // samples
    bool fMidiIn = false;
    bool fMidiOut = false;
    bool fMPE = false;
    bool fStateChunks = false;
    PlugType fPlugType = PlugType::kEffect;
    bool fHasUI = false;
    int fEditorWidth = 0;
    int fEditorHeight = 0;
    int fEditorMinWidth = 0;
    int fEditorMaxWidth = 0;
    int fEditorMinHeight = 0;
    int fEditorMaxHeight = 0;
    bool fHostResize = false;
    char const* fBundleID = "";
};

} // namespace iplug
