/*
 * Drives SoundFile through its public calls and checks the status codes, the frame counts and what
 * is left on disk. Tests that write a file do so in an inner scope, so that the writer is
 * destroyed before the same path is opened again for reading. ReadFrames uses one variable both
 * ways: it takes the number of frames wanted and leaves the number delivered. The type given to
 * the constructor decides what an object can open for the rest of its life.
 */
#include "engine/audiofile/SoundFile.h"

#include "engine/audiofile/AIFFFile.h"
#include "engine/audiofile/WAVFile.h"

#include "tests/engine/audiofile/ByteBuilder.h"
#include "tests/engine/audiofile/SoxTool.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

using test_support::ReadFileBytes;
using test_support::TempFolder;

namespace
{

TEST(SoundFileTest, UnknownTypeAnswersWithoutFormatObject)
{
    TempFolder folder;
    // 7 is neither of the two type constants, so the calls that return a status must all answer
    // kAudioFileUnknownType.
    SoundFile file(folder.At("x.wav").c_str(), 7, kAudioFileModeRead);
    EXPECT_EQ(file.InitCheck(), kAudioFileUnknownType);
    int16_t buffer[4];
    int64_t frames = 1;
    EXPECT_EQ(file.ReadFrames(buffer, &frames), kAudioFileUnknownType);
    EXPECT_EQ(file.WriteFrames(buffer, 1), kAudioFileUnknownType);
    EXPECT_EQ(file.SeekToFrame(0), kAudioFileUnknownType);
    EXPECT_EQ(file.Init(AudioFormat{1, 1, 16, 8000}), kAudioFileUnknownType);
    EXPECT_EQ(file.Format(), nullptr);
    // AddInfo answers 0 even though nothing can hold the text, so its result alone does not prove
    // that an entry was stored; the lookup that follows gives null.
    EXPECT_EQ(file.AddInfo(0x494E414Du, "x"), 0);
    EXPECT_EQ(file.GetInfo(0x494E414Du), nullptr);
    uint32_t tag = 0;
    EXPECT_EQ(file.GetInfoAt(0, &tag), nullptr);
    // A valid type comes too late here: SetTo does not turn an object of unknown type into a WAV
    // one.
    EXPECT_EQ(file.SetTo(folder.At("x.wav").c_str(), kSoundFileWAV, kAudioFileModeRead),
              kAudioFileUnknownType);
}

TEST(SoundFileTest, WritesAndReadsWAVThroughTheFacade)
{
    TempFolder folder;
    const std::string path = folder.At("facade.wav");
    const int16_t samples[6] = {1, -1, 2, -2, 3, -3};
    {
        SoundFile file(path.c_str(), kSoundFileWAV, kAudioFileModeCreate);
        ASSERT_EQ(file.InitCheck(), 0);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 2, 16, 44100}), 0);
        ASSERT_EQ(file.AddInfo(0x494E414Du, "Song"), 0);
        ASSERT_EQ(file.WriteFrames(samples, 3), 0);
    }
    // 44 header bytes, 12 bytes for three 4-byte frames, and 26 for the INFO list with "Song", its
    // terminating zero and a pad byte.
    EXPECT_EQ(ReadFileBytes(path).size(), 82u);

    SoundFile file(path.c_str(), kSoundFileWAV, kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    ASSERT_NE(file.Format(), nullptr);
    EXPECT_EQ(file.Format()->channels, 2);
    EXPECT_STREQ(file.GetInfo(0x494E414Du), "Song");
    uint32_t tag = 0;
    EXPECT_STREQ(file.GetInfoAt(0, &tag), "Song");
    EXPECT_EQ(tag, 0x494E414Du);
    ASSERT_EQ(file.SeekToFrame(1), 0);
    int16_t back[6] = {};
    // The seek to frame 1 leaves two of the three frames, so a request for 10 must come back as 2
    // with samples 2, -2, 3, -3.
    int64_t frames = 10;
    ASSERT_EQ(file.ReadFrames(back, &frames), 0);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(back[3], -3);
}

// A FIFO, a folder or a device where an audio file is expected: every way of
// opening it is refused at once, and the entry stays.
TEST(SoundFileTest, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    for (const test_support::HostileEntry entry : test_support::kHostileEntries) {
        SCOPED_TRACE(test_support::HostileEntryName(entry));
        TempFolder folder;
        const std::string path = folder.At("sound");
        ASSERT_TRUE(test_support::MakeHostileEntry(path, entry));
        // Opening a FIFO can block until its other end is opened, so the calls run under a time
        // limit and a hang becomes a failed expectation.
        const bool finished = test_support::FinishesWithin(
            [&] {
                EXPECT_FALSE(WAVFile::Identify(path.c_str()));
                EXPECT_FALSE(AIFFFile::Identify(path.c_str()));
                char text[kAudioFileDescriptionSize];
                EXPECT_FALSE(WAVFile::GetInfo(path.c_str(), text));
                EXPECT_FALSE(AIFFFile::GetInfo(path.c_str(), text));
                for (const int type : {kSoundFileWAV, kSoundFileAIFF}) {
                    for (const int mode : {kAudioFileModeRead, kAudioFileModeReadWrite, kAudioFileModeCreate}) {
                        SoundFile file(path.c_str(), type, mode);
                        EXPECT_NE(file.InitCheck(), 0) << type << " " << mode;
                    }
                }
            },
            {path});
        EXPECT_TRUE(finished);
        // lstat looks at the entry itself and does not follow a link. An entry that is still there
        // and still not a regular file shows that the create mode did not put a new file in its
        // place.
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode));
    }
}

TEST(SoundFileTest, SetToKeepsToTheTypeMadeAtConstruction)
{
    TempFolder folder;
    const std::string path = folder.At("again.wav");
    {
        SoundFile file(path.c_str(), kSoundFileWAV, kAudioFileModeCreate);
        ASSERT_EQ(file.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}), 0);
    }
    SoundFile file(folder.At("missing.wav").c_str(), kSoundFileWAV, kAudioFileModeRead);
    EXPECT_EQ(file.InitCheck(), kAudioFileError);
    // A refused type leaves the earlier status alone: InitCheck still reports the missing file's
    // kAudioFileError, not kAudioFileUnknownType. Only the SetTo with the original type opens the
    // file and clears it.
    EXPECT_EQ(file.SetTo(path.c_str(), kSoundFileAIFF, kAudioFileModeRead), kAudioFileUnknownType);
    EXPECT_EQ(file.InitCheck(), kAudioFileError);
    EXPECT_EQ(file.SetTo(path.c_str(), kSoundFileWAV, kAudioFileModeRead), 0);
    EXPECT_EQ(file.InitCheck(), 0);
}

TEST(SoundFileTest, ReadsSoxFileInOneLargeRequest)
{
    VAXO_REQUIRE_SOX();
    TempFolder folder;
    const std::string path = folder.At("sox.wav");
    ASSERT_EQ(test_support::RunCommand("sox -D -r 44100 -c 2 -n -b 24 -t wav " +
                                       test_support::ShellQuote(path) + " synth 1001s sine 440"),
              0);
    SoundFile file(path.c_str(), kSoundFileWAV, kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    // The importer asks for far more frames than there are, into a buffer of
    // the file's size.
    std::vector<uint8_t> buffer(ReadFileBytes(path).size());
    // A 24-bit stereo frame takes 6 bytes, so this request stands for 60,000,000 bytes while the
    // buffer holds little more than the 6,006 bytes of samples. The reader has to cut the count to
    // the 1001 frames present before it fills the buffer.
    int64_t frames = 10000000;
    ASSERT_EQ(file.ReadFrames(buffer.data(), &frames), 0);
    EXPECT_EQ(frames, 1001);
    EXPECT_EQ(file.Format()->bits, 24);
}

} // namespace
