/*
 * Tests the chunk directory from two sides. The fixture tests build a tree by hand in a newly
 * created file and compare offsets, sizes and order with worked sums. The hostile tests open files
 * from a generator script or byte images built here, some intact, others cut short or with flipped
 * bytes, and check the status, frame counts and texts that come back. RichFile supplies the image
 * for the cut and flip loops, and ExerciseImage runs the same calls on each damaged copy.
 */
#include "engine/audiofile/ChunkFile.h"

#include "engine/audiofile/SoundFile.h"
#include "engine/audiofile/WAVFile.h"
#include "tests/engine/audiofile/ByteBuilder.h"
#include "tests/engine/audiofile/SoxTool.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using test_support::ByteBuilder;
using test_support::ReadFileBytes;
using test_support::RunCommand;
using test_support::ShellQuote;
using test_support::TempFolder;
using test_support::WriteFileBytes;

namespace
{

constexpr uint32_t Id(const char* text)
{
    return make_fourcc(text);
}

// A WAVFile in mode 1 gives an empty directory to build by hand.
class ChunkDirectoryTest : public ::testing::Test
{
protected:
    ChunkDirectoryTest() : fFile(fFolder.At("dir.wav").c_str(), kAudioFileModeCreate) {}

    std::vector<std::string> Order() const
    {
        std::vector<std::string> ids;
        for (int i = 0; i < fFile.CountDirectoryEntries(); i++) {
            const uint32_t id = fFile.GetDirectoryEntry(i)->id;
            // Copies the four bytes as they lie in memory, so the names read correctly as long as
            // make_fourcc puts the first character at the lowest address. The length 4 is needed
            // because no zero follows the id.
            ids.emplace_back(reinterpret_cast<const char*>(&id), 4);
        }
        return ids;
    }

    // Must be declared before fFile: the constructor asks the folder for the file's path, and on
    // the way out the file object is destroyed before its folder.
    TempFolder fFolder;
    WAVFile fFile;
};

TEST_F(ChunkDirectoryTest, LaysOutHeadersAndContainers)
{
    RIFFDirEntry* root = fFile.AddDirectoryEntry(Id("FILE"), Id("FILE"), 0, nullptr);
    RIFFDirEntry* riff = fFile.AddDirectoryEntry(Id("RIFF"), Id("WAVE"), 4, root);
    RIFFDirEntry* format = fFile.AddDirectoryEntry(Id("fmt "), 0, 16, riff);
    RIFFDirEntry* data = fFile.AddDirectoryEntry(Id("data"), 0, 0, riff);
    // An offset points at the payload behind the 8-byte header. RIFF starts at 8, its type takes 4
    // and the next header 8, so the format starts at 20; 16 more bytes and another header put data
    // at 44. The RIFF size is 4 + 24 + 8 = 36.
    EXPECT_EQ(riff->offset, 8);
    EXPECT_EQ(riff->size, 36u);
    EXPECT_EQ(format->offset, 20);
    EXPECT_EQ(data->offset, 44);
    EXPECT_EQ(fFile.GetFileSize(), 44);
    EXPECT_EQ(riff->depth, 1);
    EXPECT_EQ(format->depth, 2);
    EXPECT_TRUE(data->headerDirty);
}

TEST_F(ChunkDirectoryTest, OddChunksAreFollowedByAPadByte)
{
    RIFFDirEntry* root = fFile.AddDirectoryEntry(Id("FILE"), Id("FILE"), 0, nullptr);
    RIFFDirEntry* riff = fFile.AddDirectoryEntry(Id("RIFF"), Id("WAVE"), 4, root);
    RIFFDirEntry* odd = fFile.AddDirectoryEntry(Id("odd "), 0, 3, riff);
    RIFFDirEntry* next = fFile.AddDirectoryEntry(Id("next"), 0, 2, riff);
    EXPECT_EQ(odd->offset, 20);
    // The pad byte shifts the next chunk to 32 and also counts in the parent, which holds 26
    // bytes.
    EXPECT_EQ(next->offset, 20 + 3 + 1 + 8);
    EXPECT_EQ(riff->size, 4u + 12 + 10);
}

TEST_F(ChunkDirectoryTest, NewChildGoesAfterItsParentsWholeSubtree)
{
    RIFFDirEntry* root = fFile.AddDirectoryEntry(Id("FILE"), Id("FILE"), 0, nullptr);
    RIFFDirEntry* riff = fFile.AddDirectoryEntry(Id("RIFF"), Id("WAVE"), 4, root);
    RIFFDirEntry* list = fFile.AddDirectoryEntry(Id("LIST"), Id("INFO"), 4, riff);
    fFile.AddDirectoryEntry(Id("INAM"), 0, 2, list);
    fFile.AddDirectoryEntry(Id("data"), 0, 0, riff);
    // A second child of LIST lands after INAM, before data; a first child of
    // a new list lands right after it.
    fFile.AddDirectoryEntry(Id("IART"), 0, 2, list);
    RIFFDirEntry* inner = fFile.AddDirectoryEntry(Id("LIST"), Id("adtl"), 4, list);
    fFile.AddDirectoryEntry(Id("labl"), 0, 4, inner);
    fFile.AddDirectoryEntry(Id("ICMT"), 0, 2, list);
    EXPECT_EQ(Order(), (std::vector<std::string>{"FILE", "RIFF", "LIST", "INAM", "IART", "LIST",
                                                 "labl", "ICMT", "data"}));
    EXPECT_EQ(fFile.FindDirectoryEntry(Id("data")), 8);
    EXPECT_EQ(fFile.FindDirectoryEntry(Id("nope")), -1);
    EXPECT_EQ(fFile.GetDirectoryEntry(9), nullptr);
    EXPECT_EQ(fFile.GetDirectoryEntry(-1), nullptr);
    // LIST: 4 + INAM 10 + IART 10 + adtl list (12 + labl 12) + ICMT 10.
    EXPECT_EQ(list->size, 4u + 10 + 10 + 24 + 10);
    // The outer LIST starts at 20 and takes 58 bytes, then comes the 8-byte data header, which
    // gives 86.
    EXPECT_EQ(fFile.GetDirectoryEntry(8)->offset, 20 + 58 + 8);
}

TEST_F(ChunkDirectoryTest, BeforeEntryPlacesASibling)
{
    RIFFDirEntry* root = fFile.AddDirectoryEntry(Id("FILE"), Id("FILE"), 0, nullptr);
    RIFFDirEntry* riff = fFile.AddDirectoryEntry(Id("RIFF"), Id("WAVE"), 4, root);
    RIFFDirEntry* data = fFile.AddDirectoryEntry(Id("data"), 0, 0, riff);
    // data stood at 20 until now. The new sibling takes 8 + 16 bytes in front of it, so the offset
    // must become 44 as seen through the pointer already held; entries therefore have to keep
    // their address when others are inserted.
    fFile.AddDirectoryEntry(Id("fmt "), 0, 16, riff, kChunkDataNone, nullptr, data);
    EXPECT_EQ(Order(), (std::vector<std::string>{"FILE", "RIFF", "fmt ", "data"}));
    EXPECT_EQ(data->offset, 44);
}

TEST_F(ChunkDirectoryTest, ReadsAndWritesChunksByIndex)
{
    ASSERT_EQ(fFile.Init(AudioFormat{kAudioFormatPCM, 1, 16, 8000}), 0);
    // A format body in little-endian order: PCM, one channel, 8000 Hz, 16000 bytes per second, 2
    // bytes per frame, 16 bits. Both calls report its 16 bytes as their result.
    const uint8_t payload[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    EXPECT_EQ(fFile.WriteChunk(2, payload), 16);
    uint8_t back[16] = {};
    EXPECT_EQ(fFile.ReadChunk(2, back), 16);
    EXPECT_EQ(std::memcmp(back, payload, 16), 0);
    EXPECT_EQ(fFile.WriteChunk(17, payload), -1);
    EXPECT_EQ(fFile.ReadChunk(0, back), -1);
}

// --- Hostile files ------------------------------------------------------------------------

// Runs the checked-in generator into a fresh folder; name -> expected status.
std::map<std::string, int> MakeHostileCorpus(const std::string& folder)
{
    const std::string script =
        std::string(VAXO_SOURCE_DIR) + "/tests/fixtures/audiofile/make_hostile_wavs.py";
    std::map<std::string, int> expected;
    // A failed generator leaves the map empty. Callers must check for that, or a loop over the map
    // would pass without testing anything.
    if (RunCommand("python3 " + ShellQuote(script) + " " + ShellQuote(folder)) != 0)
        return expected;
    std::ifstream list(folder + "/expected.txt");
    std::string name;
    int status;
    while (list >> name >> status)
        expected[name] = status;
    return expected;
}

TEST(ChunkFileHostileTest, EveryDamagedHeaderGivesItsStatus)
{
    VAXO_REQUIRE_PYTHON();
    TempFolder folder;
    const std::map<std::string, int> corpus = MakeHostileCorpus(folder.Path());
    ASSERT_GE(corpus.size(), 25u);
    for (const auto& [name, status] : corpus) {
        SCOPED_TRACE(name);
        const std::string path = folder.At(name + ".wav");
        WAVFile file(path.c_str(), kAudioFileModeRead);
        EXPECT_EQ(file.InitCheck(), status);
        EXPECT_LE(file.CountDirectoryEntries(), ChunkFile::kMaxChunkCount + 1);
        // Room for 16 frames of up to 4096 bytes each. frames goes in as the wanted count and
        // comes back as the count read, so a refused file has to set it to 0.
        std::vector<uint8_t> buffer(1 << 16);
        int64_t frames = 16;
        const int result = file.ReadFrames(buffer.data(), &frames);
        if (status != 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(frames, 0);
        }
        // The facade tells the same.
        SoundFile facade(path.c_str(), kSoundFileWAV, kAudioFileModeRead);
        EXPECT_EQ(facade.InitCheck(), status);
    }
}

TEST(ChunkFileHostileTest, ValidFilesOfTheCorpusReadTheirContent)
{
    VAXO_REQUIRE_PYTHON();
    TempFolder folder;
    ASSERT_FALSE(MakeHostileCorpus(folder.Path()).empty());

    WAVFile valid(folder.At("valid_minimal.wav").c_str(), kAudioFileModeRead);
    ASSERT_EQ(valid.InitCheck(), 0);
    EXPECT_EQ(valid.LengthInFrames(), 4);

    // A text chunk ending without its zero, last in the file.
    WAVFile info(folder.At("info_unterminated.wav").c_str(), kAudioFileModeRead);
    ASSERT_EQ(info.InitCheck(), 0);
    EXPECT_STREQ(info.GetInfo(0x494E414Du), "abcd");

    // A header cut short ends the list: format, but no sample data.
    WAVFile cut(folder.At("cut_in_header.wav").c_str(), kAudioFileModeRead);
    ASSERT_EQ(cut.InitCheck(), 0);
    EXPECT_NE(cut.Format(), nullptr);
    // Status 0 does not promise sample data: a caller has to check DataEntry for null before using
    // it.
    EXPECT_EQ(cut.DataEntry(), nullptr);
}

// Close to the chunk limit the parse still works, in one pass.
TEST(ChunkFileHostileTest, ManyChunksWithinTheLimitOpen)
{
    ByteBuilder body;
    body.Text("WAVE");
    body.Text("fmt ").U32(16).U16(1).U16(1).U32(8000).U32(16000).U16(2).U16(16);
    // These empty 8-byte chunks, together with the format and data chunks, come to kMaxChunkCount
    // - 8, which leaves a little room for the container entries.
    for (int i = 0; i < ChunkFile::kMaxChunkCount - 10; i++)
        body.Text("tiny").U32(0);
    body.Text("data").U32(4).U16(1).U16(2);
    ByteBuilder file;
    file.Text("RIFF").U32(static_cast<uint32_t>(body.Size())).Append(body.Bytes());
    TempFolder folder;
    const std::string path = folder.At("many.wav");
    ASSERT_TRUE(WriteFileBytes(path, file.Bytes()));
    WAVFile wav(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(wav.InitCheck(), 0);
    EXPECT_EQ(wav.LengthInFrames(), 2);
    EXPECT_EQ(wav.DataEntry()->offset, static_cast<int64_t>(file.Size()) - 4);
}

// A valid file with an odd chunk, an INFO list and a sampler chunk.
std::vector<uint8_t> RichFile()
{
    ByteBuilder body;
    body.Text("WAVE");
    body.Text("fmt ").U32(16).U16(1).U16(2).U32(8000).U32(32000).U16(4).U16(16);
    body.Text("odd ").U32(3).Text("abc").U8(0);
    // The list holds 26 bytes: its type, then INAM with 8 + 4 and ICMT with 8 + 2. The first text
    // fills its chunk without a closing zero, while the second brings one.
    body.Text("LIST").U32(4 + 8 + 4 + 8 + 2).Text("INFO");
    body.Text("INAM").U32(4).Text("name").Text("ICMT").U32(2).Text("c").U8(0);
    body.Text("smpl").U32(60).U32(0).U32(0).U32(0).U32(60).U32(0).U32(0).U32(0).U32(1).U32(0);
    body.U32(0).U32(0).U32(1).U32(3).U32(0).U32(0);
    body.Text("data").U32(16);
    for (int i = 0; i < 8; i++)
        body.U16(static_cast<uint32_t>(i * 1000));
    ByteBuilder file;
    file.Text("RIFF").U32(static_cast<uint32_t>(body.Size())).Append(body.Bytes());
    return file.Bytes();
}

// Opens a damaged image and uses everything; only crashes, sanitizer
// reports and wrong counts fail.
void ExerciseImage(const std::string& path, const std::vector<uint8_t>& image)
{
    ASSERT_TRUE(WriteFileBytes(path, image));
    WAVFile file(path.c_str(), kAudioFileModeRead);
    const int status = file.InitCheck();
    EXPECT_TRUE(status == 0 || status == -2 || status == -3 || status == -4) << status;
    if (const AudioFormat* format = file.Format(); format != nullptr && status == 0) {
        ASSERT_GT(format->FrameSize(), 0);
        // One frame more than the image, so that at least one frame is requested even when a
        // damaged header gives a frame larger than the file. For 174 bytes and 4-byte frames this
        // asks for 44 frames, or 176 bytes, and the check below allows at most 43.
        std::vector<uint8_t> buffer(image.size() + static_cast<size_t>(format->FrameSize()));
        int64_t frames = static_cast<int64_t>(buffer.size()) / format->FrameSize();
        if (file.ReadFrames(buffer.data(), &frames) == 0) {
            EXPECT_LE(frames * format->FrameSize(), static_cast<int64_t>(image.size()));
        }
    }
    for (int i = 0; i < 4; i++) {
        uint32_t tag = 0;
        if (const char* text = file.GetInfoAt(i, &tag)) {
            EXPECT_LE(std::strlen(text), image.size());
        }
    }
    // The result is dropped because a damaged image may or may not keep a readable loop; the call
    // just has to return.
    uint32_t start = 0;
    uint32_t end = 0;
    (void)ReadLoopInfoFromWAV(path.c_str(), &start, &end);
}

TEST(ChunkFileHostileTest, TruncationAtEveryOffsetIsSafe)
{
    const std::vector<uint8_t> image = RichFile();
    TempFolder folder;
    const std::string path = folder.At("cut.wav");
    for (size_t length = 0; length < image.size(); length++) {
        SCOPED_TRACE(length);
        ExerciseImage(path, std::vector<uint8_t>(image.begin(), image.begin() + length));
    }
}

TEST(ChunkFileHostileTest, FlippedBytesAreSafe)
{
    const std::vector<uint8_t> image = RichFile();
    TempFolder folder;
    const std::string path = folder.At("flip.wav");
    for (size_t at = 0; at < image.size(); at++) {
        // The masks flip the lowest bit, the highest bit and the whole byte, so a size byte of
        // 0x10 becomes 0x11, 0x90 and 0xEF.
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << at << " ^ " << int{mask});
            std::vector<uint8_t> damaged = image;
            damaged[at] ^= mask;
            ExerciseImage(path, damaged);
        }
    }
}

TEST(ChunkFileHostileTest, RichFileReadsAsBuilt)
{
    TempFolder folder;
    const std::string path = folder.At("rich.wav");
    ASSERT_TRUE(WriteFileBytes(path, RichFile()));
    WAVFile file(path.c_str(), kAudioFileModeRead);
    ASSERT_EQ(file.InitCheck(), 0);
    EXPECT_EQ(file.LengthInFrames(), 4);
    uint32_t tag = 0;
    EXPECT_STREQ(file.GetInfoAt(0, &tag), "name");
    // RichFile stores this text under INAM, so the tag comes back with the first character in its
    // highest byte.
    EXPECT_EQ(tag, 0x494E414Du);
    EXPECT_STREQ(file.GetInfoAt(1, &tag), "c");
    // An index past the last text gives null, which lets ExerciseImage ask for four texts whatever
    // the image holds.
    EXPECT_EQ(file.GetInfoAt(2, &tag), nullptr);
    uint32_t start = 0;
    uint32_t end = 0;
    EXPECT_TRUE(ReadLoopInfoFromWAV(path.c_str(), &start, &end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);
}

} // namespace
