// The ADSR Envelope panel driven as a user drives it, inside vaxo-host's
// window on a virtual X server: the module inserted from the source's
// output menu, its attack-end handle dragged right and its release-start
// handle dragged left; the notes heard afterwards rise and fade over the
// times the drags set, measured in the WAV file the host writes.

#include "tests/tools/VaxoHost/DrivenEditor.h"
#include "tests/tools/VaxoHost/ScreenSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

namespace vaxo_host_envelope_panels_test
{

using test_support::Picture;

constexpr std::uint32_t kConnection = 0xFF5484CCu; // a free junction
constexpr std::uint32_t kHandle = 0xFFFFE22Bu;     // "ADSR Handle" in the default theme
constexpr std::uint32_t kEditorBackground = 0xFF2E2E2Eu;
// The module's defaults: attack, decay and release times (ms).
constexpr double kAttackMs = 10, kDecayMs = 20, kReleaseMs = 100;
// A note a second, held this long.
constexpr double kHeldSeconds = 0.6;

using namespace screen_search;

// The separate blobs of this colour (or within three levels of it: the
// discs' flat fill may be a level off) below the status line, left to
// right.
std::vector<Box> Blobs(const Picture& picture, std::uint32_t colour)
{
    std::vector<Box> blobs = Regions(picture, [&](int x, int y) {
        const std::uint32_t p = picture.At(x, y);
        for (int shift : {0, 8, 16})
            if (std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 3)
                return false;
        return true;
    });
    std::sort(blobs.begin(), blobs.end(),
              [](const Box& a, const Box& b) { return a.left < b.left; });
    return blobs;
}

// The level of the left channel per millisecond window (peak), from
// frame `from` for `count` windows.
std::vector<double> Envelope(const std::vector<float>& samples, long long from, int count)
{
    std::vector<double> levels;
    const long long window = 48;
    for (int k = 0; k < count; k++) {
        double peak = 0;
        for (long long i = from + k * window; i < from + (k + 1) * window; i++)
            if (2 * i < (long long)samples.size())
                peak = std::max(peak, double(std::fabs(samples[std::size_t(2 * i)])));
        levels.push_back(peak);
    }
    return levels;
}

// Milliseconds from a note's start to 90 % of its loudest while held.
double AttackMs(const std::vector<float>& samples, long long start)
{
    const std::vector<double> levels = Envelope(samples, start, int(kHeldSeconds * 1000));
    const double loudest = *std::max_element(levels.begin(), levels.end());
    for (std::size_t k = 0; k < levels.size(); k++)
        if (levels[k] >= 0.9 * loudest)
            return double(k);
    return -1;
}

// Milliseconds from a note's release to a tenth of the level it had then.
double ReleaseMs(const std::vector<float>& samples, long long start)
{
    const long long off = start + (long long)(kHeldSeconds * 48000);
    const double held = Envelope(samples, off - 480, 10).back();
    const std::vector<double> levels = Envelope(samples, off, 390);
    for (std::size_t k = 0; k < levels.size(); k++)
        if (levels[k] <= 0.1 * held)
            return double(k);
    return -1;
}

class DrivenEnvelopePanel : public test_support::DrivenEditor
{
protected:
    // The start of the next note (one a second) at least 50 ms away, once
    // it has been played with its release.
    long long NextNotePlayed() { return NextNoteHeardFor(0.99); }

    // The handles, left to right; empty unless at least five stand apart
    // (the decay's two may touch when the decay is short).
    std::vector<Box> Handles(const Picture& picture)
    {
        std::vector<Box> handles = Blobs(picture, kHandle);
        return handles.size() >= 5 && handles.size() <= 6 ? handles : std::vector<Box>();
    }
    // The attack end is the highest handle (full level); the release start
    // the second from the right (the release's middle is the rightmost).
    static Box AttackEnd(const std::vector<Box>& handles)
    {
        return *std::min_element(handles.begin(), handles.end(),
                                 [](const Box& a, const Box& b) { return a.top < b.top; });
    }
    static Box ReleaseStart(const std::vector<Box>& handles) { return handles[handles.size() - 2]; }

    // The editor's width: the run of its background along the row just
    // above the attack-end handle (the curve reaches no higher).
    int EditorWidth(const Picture& picture, const Box& attackEnd)
    {
        const int y = attackEnd.top - 1;
        int left = attackEnd.CentreX(), right = attackEnd.CentreX();
        while (left > 0 && picture.At(left - 1, y) == kEditorBackground)
            left--;
        while (right + 1 < picture.width && picture.At(right + 1, y) == kEditorBackground)
            right++;
        return right - left + 1;
    }
};

TEST_F(DrivenEnvelopePanel, DraggedADSRHandlesSetTheAttackAndReleaseHeard)
{
    const std::string wav = folder.At("heard.wav");
    std::string notes;
    for (int second = 0; second < 90; second++)
        notes += " 60:" + std::to_string(second) + ":" + std::to_string(kHeldSeconds) + ":100";
    ASSERT_NO_FATAL_FAILURE(Start("-o " + test_support::Quoted(wav) + notes));
    ASSERT_TRUE(HeardAtLeast((long long)(0.5 * kRate))) << fProgram.Output();

    // The welcome panel goes with a click on the canvas.
    const Picture welcome = Shot("welcome.png");
    Click(600, 760);
    const Picture start = ShotWhenChanged(welcome, 300, 250, 900, 550, 400, "start.png");

    // "ADSR Envelope" is the third line of the source's output menu.
    Box junction;
    for (int y = 30; y < start.height && junction.Empty(); y++)
        for (int x = 0; x < start.width; x++)
            if ((start.At(x, y) | 0xFF000000u) == kConnection)
                junction.Add(x, y);
    ASSERT_FALSE(junction.Empty()) << "no free output junction";
    HoverAndClick(junction.CentreX() + 1, junction.CentreY() + 1);
    const Picture menu = ShotWhenChanged(start, 0, 30, start.width, start.height, 2000, "menu.png");
    const Box inside = MenuInside(menu, junction.right + 1);
    ASSERT_FALSE(inside.Empty());
    const std::vector<Box> lines = TextLines(menu, inside);
    ASSERT_GE(lines.size(), 4u);
    HoverAndClick(lines[2].left + 12, lines[2].CentreY());

    Picture inserted = ShotWhenChanged(menu, 0, 30, menu.width, menu.height, 4000, "adsr.png");
    // The pointer leaves the panel (its help would cover the editor), and
    // the zoom-in icon in the canvas's top right corner widens the panels
    // until the editor's handles stand apart.
    Move(1100, 760);
    for (int zoom = 0; zoom < 3; zoom++) {
        HoverAndClick(1163, 34);
        Move(1100, 760);
        inserted =
            ShotWhenChanged(inserted, 0, 30, inserted.width, inserted.height, 400, "zoomed.png");
    }
    std::vector<Box> handles = Handles(inserted);
    ASSERT_FALSE(handles.empty()) << "the ADSR editor's handles are not drawn";
    const long long before = NextNotePlayed();

    // The attack end dragged 120 pixels right.
    const Box attackEnd = AttackEnd(handles);
    const int width = EditorWidth(inserted, attackEnd);
    ASSERT_GT(width, 100) << "no editor around the handles";
    const double msPerPixel = (kAttackMs + kDecayMs + kReleaseMs) / double(width - 4);
    const int dx = 120;
    Drag(attackEnd.CentreX(), attackEnd.CentreY(), attackEnd.CentreX() + dx, attackEnd.CentreY());
    Move(1100, 760);
    const double attackSet = kAttackMs + dx * msPerPixel;
    const int left = handles.front().left - 10, right = handles.back().right + 10;
    const Picture attacked = ShotWhenChanged(inserted, left, attackEnd.top - 20, right + dx,
                                             handles.back().bottom + 20, 30, "attack.png");
    const long long afterAttack = NextNotePlayed();

    // The release start dragged 80 pixels left: the release grows by the
    // time 80 pixels show now.
    handles = Handles(attacked);
    ASSERT_FALSE(handles.empty()) << "the handles are not drawn after the drag";
    const double msPerPixelNow = (attackSet + kDecayMs + kReleaseMs) / double(width - 4);
    const int back = 80;
    const Box releaseStart = ReleaseStart(handles);
    Drag(releaseStart.CentreX(), releaseStart.CentreY(), releaseStart.CentreX() - back,
         releaseStart.CentreY());
    Move(1100, 760);
    const double releaseSet = kReleaseMs + back * msPerPixelNow;
    (void)ShotWhenChanged(attacked, handles.front().left - back, attackEnd.top - 20,
                          handles.back().right + 10, handles.back().bottom + 20, 30, "release.png");
    const long long afterRelease = NextNotePlayed();

    EXPECT_EQ(fProgram.Stop(), 0) << fProgram.Output();
    const std::vector<float> samples = test_support::ReadHeardSamples(wav);
    ASSERT_GE((long long)samples.size(), 2 * (afterRelease + (long long)kRate));

    const double attackBefore = AttackMs(samples, before);
    const double attackAfter = AttackMs(samples, afterAttack);
    const double releaseBefore = ReleaseMs(samples, afterAttack);
    const double releaseAfter = ReleaseMs(samples, afterRelease);
    // The curves approach their ends exponentially: 90 % of the attack is
    // reached before its set time, and the release falls to a tenth well
    // before its set time, after a time in proportion to it.
    EXPECT_LT(attackBefore, 2 * kAttackMs + 5);
    EXPECT_GT(attackAfter, 0.5 * attackSet) << "set " << attackSet;
    EXPECT_LT(attackAfter, 1.2 * attackSet + 5) << "set " << attackSet;
    ASSERT_GT(releaseBefore, 0);
    EXPECT_LT(releaseBefore, 1.2 * kReleaseMs + 5);
    EXPECT_LT(releaseAfter, 1.2 * releaseSet + 5) << "set " << releaseSet;
    const double heardRatio = releaseAfter / releaseBefore;
    const double setRatio = releaseSet / kReleaseMs;
    EXPECT_GT(heardRatio, 0.6 * setRatio)
        << "before " << releaseBefore << " after " << releaseAfter << " set " << releaseSet;
    EXPECT_LT(heardRatio, 1.6 * setRatio)
        << "before " << releaseBefore << " after " << releaseAfter << " set " << releaseSet;
}

} // namespace vaxo_host_envelope_panels_test

#endif
