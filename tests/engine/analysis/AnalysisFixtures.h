#pragma once

// Fixtures of the analysis tests. Test signals written by sox (an independent generator) as 32-bit float
// WAV files, so that the analyses read exactly what sox synthesised (the
// rate goes before -n: given after it, sox synthesises at its default rate
// and resamples), and loaded into a FileBuffer.

#include "engine/audiofile/FileBuffer.h"
#include "tests/engine/audiofile/SoxTool.h"
#include "tests/support/ParamCaseName.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support
{

// Writes `name`.wav into the folder: `frames` mono frames at `rate` made by
// `sox -n ... synth <frames>s <effects>` (for example "sine 440" or
// "sawtooth 100 fade t 0 1 1"). The path, or an empty text when sox failed.
inline std::string SoxSynth(const TempFolder& folder, const std::string& name, int rate,
                            long frames, const std::string& effects)
{
    const std::string path = folder.At(name + ".wav");
    const std::string command = "sox -R -r " + std::to_string(rate) +
                                " -c 1 -n -b 32 -e floating-point -t wavpcm " + ShellQuote(path) +
                                " synth " + std::to_string(frames) + "s " + effects;
    return RunCommand(command) == 0 ? path : std::string();
}

// SoxSynth imported into `buffer`; false (with a test failure) when either
// step failed.
inline bool LoadSoxSynth(FileBuffer& buffer, const TempFolder& folder, const std::string& name,
                         int rate, long frames, const std::string& effects)
{
    const std::string path = SoxSynth(folder, name, rate, frames, effects);
    EXPECT_FALSE(path.empty()) << "sox could not make " << name << " (" << effects << ")";
    if (path.empty())
        return false;
    const int result = buffer.ImportAudioFile(PString(path.c_str()));
    EXPECT_EQ(result, 0) << path;
    return result == 0;
}

} // namespace test_support
