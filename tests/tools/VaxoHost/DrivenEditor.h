// vaxo-host's editor command driven as a user drives it: on a virtual X
// server of its own, clicked with xdotool, its window's pixels read back
// and the audio it played read from the WAV file it writes.

#pragma once

#include "tests/support/PngDecode.h"
#include "tests/support/RunShell.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(VAXO_HOST_PATH) && defined(VAXO_BUNDLE_PATH)

namespace test_support
{

// The interleaved stereo samples of the host's WAV file (32-bit floats).
inline std::vector<float> ReadHeardSamples(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    std::vector<float> samples;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::size_t body = at + 8;
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t count = std::min<std::size_t>(size, bytes.size() - body) / 4;
            samples.resize(count);
            std::memcpy(samples.data(), bytes.data() + body, count * 4);
            break;
        }
        at = body + size + (size & 1);
    }
    return samples;
}

// The RMS of both channels over frames [from, to).
inline double Rms(const std::vector<float>& samples, long long from, long long to)
{
    double sum = 0;
    long long count = 0;
    for (long long i = 2 * from; i < 2 * to && i < (long long)samples.size(); i++, count++)
        sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
    return count > 0 ? std::sqrt(sum / double(count)) : 0.0;
}

// One line of the served host's "elements": an element of the editor's
// window, or a target inside one (see plugin/Plugin/EditorInspector.h).
struct ElementRecord {
    bool target = false;
    int layer = 0; // 0: the root tree
    int depth = 0;
    std::string kind; // the class name, or the target's kind word
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string flags; // e p w d t, or "-"
    std::string name;
    std::string text;

    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
    bool Has(char flag) const { return flags.find(flag) != std::string::npos; }
};

// The text of a quoted field of the listing, from `at` (its opening quote)
// on; `at` ends after the closing quote. False when the field is not one.
inline bool ReadQuoted(const std::string& line, std::size_t& at, std::string& text)
{
    text.clear();
    while (at < line.size() && line[at] == ' ')
        at++;
    if (at >= line.size() || line[at] != '"')
        return false;
    for (at++; at < line.size(); at++) {
        const char c = line[at];
        if (c == '"') {
            at++;
            return true;
        }
        if (c != '\\' || at + 1 >= line.size()) {
            text += c;
            continue;
        }
        const char next = line[++at];
        if (next == 'n')
            text += '\n';
        else if (next == 'r')
            text += '\r';
        else if (next == 't')
            text += '\t';
        else if (next == 'x' && at + 2 < line.size()) {
            text += char(std::stoi(line.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else
            text += next;
    }
    return false;
}

// One "element ..." or "target ..." line; none for any other.
inline std::optional<ElementRecord> ParseElementLine(const std::string& line)
{
    std::istringstream words(line);
    std::string what;
    ElementRecord record;
    if (!(words >> what >> record.layer >> record.depth >> record.kind >> record.left >>
          record.top >> record.right >> record.bottom >> record.flags) ||
        (what != "element" && what != "target"))
        return std::nullopt;
    record.target = what == "target";
    const std::streamoff end = words.tellg();
    std::size_t at = end < 0 ? line.size() : std::size_t(end);
    if (!ReadQuoted(line, at, record.name) || !ReadQuoted(line, at, record.text))
        return std::nullopt;
    return record;
}

// The first record with that text (and, when given, of that kind), or none.
inline std::optional<ElementRecord> FindByText(const std::vector<ElementRecord>& records,
                                               const std::string& text,
                                               const std::string& kind = "")
{
    for (const ElementRecord& record : records)
        if (record.text == text && (kind.empty() || record.kind == kind))
            return record;
    return std::nullopt;
}

// The first record of that kind (a class name or a target's kind word).
inline std::optional<ElementRecord> FindByKind(const std::vector<ElementRecord>& records,
                                               const std::string& kind)
{
    for (const ElementRecord& record : records)
        if (record.kind == kind)
            return record;
    return std::nullopt;
}

// vaxo-host's editor command served until the test lets go (--serve), on a
// virtual screen of a set size, so that the editor's layout is known; the
// test clicks with xdotool, asks for screenshots and for how much audio
// has been played.
class DrivenEditor : public ::testing::Test
{
protected:
    static constexpr double kRate = 48000.0;
    // Hang guards, never the measure of a slow machine: the longest the
    // host waits for the editor to settle (its most), and for audio.
    static constexpr long kIdleGuardMs = 60000;
    static constexpr auto kHangGuard = std::chrono::seconds(60);

    void SetUp() override
    {
        if (!test_support::OnPath("xvfb-run") || !test_support::OnPath("xauth") ||
            !test_support::OnPath("xdotool"))
            GTEST_SKIP() << "xvfb-run (Debian package xvfb), xauth and xdotool are needed";
    }

    // `environment`: further VAR=value words for the host's environment.
    void Start(const std::string& arguments, const std::string& environment = "")
    {
        fProgram.Start("env VAXO_DOCUMENTS_DIR=" + test_support::Quoted(documents.Path()) + " " +
                           environment + " " VAXO_HOST_PATH " editor " +
                           test_support::Quoted(VAXO_BUNDLE_PATH) + " --serve " + arguments,
                       "1600x1000x24");
        const std::string failure = fProgram.WaitUntilServing();
        ASSERT_TRUE(failure.empty()) << failure << "\n" << fProgram.Output();
    }

    // The frames the instance has played so far; -1 when it did not say.
    long long Heard()
    {
        const std::size_t from = fProgram.Output().size();
        if (!fProgram.WriteLine("heard") ||
            !fProgram.WaitFor("heard: ", test_support::kInputWait, from))
            return -1;
        const std::size_t line = fProgram.Output().find("heard: ", from);
        if (!fProgram.WaitFor("\n", test_support::kInputWait, line))
            return -1;
        return std::atoll(fProgram.Output().c_str() + line + 7);
    }

    // Waits until the instance has played `frames`; false if it did not
    // within the hang guard. The host plays in real time, so a state the
    // test waits for, polled: the guard only ends a run that hangs.
    bool HeardAtLeast(long long frames)
    {
        const auto deadline = test_support::Clock::now() + kHangGuard;
        while (test_support::Clock::now() < deadline) {
            const long long heard = Heard();
            if (heard < 0)
                return false;
            if (heard >= frames)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    Picture Shot(const std::string& name)
    {
        const std::size_t from = fProgram.Output().size();
        const std::string path = folder.At(name);
        Picture picture;
        if (fProgram.WriteLine("screenshot " + path) &&
            fProgram.WaitFor("screenshot: " + path, test_support::kInputWait, from))
            EXPECT_TRUE(DecodePng(path, &picture)) << name;
        else
            ADD_FAILURE() << "no screenshot " << name << "\n" << fProgram.Output();
        return picture;
    }

    static int Differing(const Picture& a, const Picture& b, int left, int top, int right,
                         int bottom)
    {
        int count = 0;
        for (int y = top; y < bottom && y < a.height && y < b.height; y++)
            for (int x = left; x < right && x < a.width && x < b.width; x++)
                count += a.At(x, y) != b.At(x, y) ? 1 : 0;
        return count;
    }

    // The picture once the editor has settled, which must differ from
    // `reference` in more than `pixels` of the area: the step before it was
    // meant to change it. One shot, never polled: "idle" says the change
    // has been drawn and has reached the server.
    Picture ShotWhenChanged(const Picture& reference, int left, int top, int right, int bottom,
                            int pixels, const std::string& name)
    {
        Idle();
        Picture picture = Shot(name);
        EXPECT_GT(Differing(reference, picture, left, top, right, bottom), pixels)
            << name << ": the area " << left << "," << top << " - " << right << "," << bottom
            << " did not change\n"
            << OutputTail();
        return picture;
    }

    // Runs an xdotool command on the editor's display and waits until the
    // editor has handled what it did. The order holds without a pause:
    // xdotool's last act is a round trip on its own connection (closing it
    // syncs), by which time the server has taken its XTEST input and queued
    // the events for the editor's connection; "idle" starts with a round
    // trip on that connection, whose reply comes after them, and settles
    // only once they have been handled and their effect drawn.
    void Input(const std::string& arguments)
    {
        std::string output;
        EXPECT_EQ(fProgram.RunOnDisplay("xdotool " + arguments, &output), 0) << arguments << "\n"
                                                                             << output;
        Idle();
    }

    // Moves the pointer there; the hover has been handled on return.
    void Move(int x, int y) { Input("mousemove " + std::to_string(x) + " " + std::to_string(y)); }

    // Before a press of the first button at (x, y) that must count as a
    // press of its own: a second press near the last one within the
    // double-click time counts as a double click (SDL counts by when it
    // reads them: 500 ms, 32 pixels), which adds or deletes a curve's
    // point, or undoes a toggle. The last press was read before "idle"
    // answered after it, so waiting out the time from that answer is
    // enough however slow the machine is. The press is then noted.
    void BeforeAPress(int x, int y)
    {
        if (fLastPress && std::abs(x - fLastPressX) <= kDoubleClickReach &&
            std::abs(y - fLastPressY) <= kDoubleClickReach) {
            const auto apart = *fLastPress + kDoubleClickTime;
            if (test_support::Clock::now() < apart)
                std::this_thread::sleep_until(apart);
        }
        fLastPressX = x;
        fLastPressY = y;
    }

    // After the press noted by BeforeAPress has been handled.
    void PressHandled() { fLastPress = test_support::Clock::now(); }

    // Moves there, lets the hover be handled, then clicks (holding Control
    // when asked); the click has been handled on return.
    void HoverAndClick(int x, int y, bool control = false)
    {
        Move(x, y);
        BeforeAPress(x, y);
        Input(control ? "keydown ctrl click 1 keyup ctrl" : "click 1");
        PressHandled();
    }

    // Presses at one point, moves in steps to another and lets go there,
    // each step handled before the next.
    void Drag(int x0, int y0, int x1, int y1)
    {
        Move(x0, y0);
        BeforeAPress(x0, y0);
        Input("mousedown 1");
        PressHandled();
        for (int step = 1; step <= 8; step++)
            Move(x0 + (x1 - x0) * step / 8, y0 + (y1 - y0) * step / 8);
        Input("mouseup 1");
    }

    // The start of the next note of a phrase of one note a second that is
    // at least 50 ms away, once `seconds` of it have been played.
    long long NextNoteHeardFor(double seconds)
    {
        const long long now = Heard();
        EXPECT_GT(now, 0);
        const long long second = (long long)kRate;
        long long start = (now + second - 1) / second * second;
        if (start - now < second / 20)
            start += second;
        EXPECT_TRUE(HeardAtLeast(start + (long long)(seconds * kRate))) << fProgram.Output();
        return start;
    }

    // The picture once the editor has settled (animations done, all drawn).
    Picture Settled(const std::string& name)
    {
        Idle();
        return Shot(name);
    }

    // Clicks there (without a hover first); handled on return.
    void Click(int x, int y)
    {
        BeforeAPress(x, y);
        Input("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        PressHandled();
    }

    // --- the served host's answers ---------------------------------------------

    // The end of the host's output, for a failure's message (the whole may
    // hold long listings).
    std::string OutputTail() const
    {
        const std::string& output = fProgram.Output();
        return output.size() > 4000 ? "..." + output.substr(output.size() - 4000) : output;
    }

    // Sends the command and answers the first whole line after it that
    // starts with `prefix`; empty when none came in time.
    std::string Ask(const std::string& command, const std::string& prefix,
                    test_support::Clock::duration wait = test_support::kInputWait)
    {
        const std::size_t from = fProgram.Output().size();
        if (!fProgram.WriteLine(command) || !fProgram.WaitFor(prefix, wait, from))
            return std::string();
        std::size_t line = fProgram.Output().find(prefix, from);
        // The prefix must start a line.
        while (line != std::string::npos && line > 0 && fProgram.Output()[line - 1] != '\n')
            line = fProgram.Output().find(prefix, line + 1);
        if (line == std::string::npos || !fProgram.WaitFor("\n", wait, line))
            return std::string();
        const std::size_t end = fProgram.Output().find('\n', line);
        return fProgram.Output().substr(line, end - line);
    }

    // Waits until the editor has settled ("idle"): the state a next step
    // needs, never a picture. Fails the test with what stayed busy. The
    // host's wait is only a hang guard: a loaded machine settles late, not
    // never.
    bool Idle(long milliseconds = kIdleGuardMs)
    {
        const std::string answer =
            Ask("idle " + std::to_string(milliseconds),
                "idle: ", std::chrono::milliseconds(milliseconds) + test_support::kInputWait);
        if (answer.rfind("idle: yes", 0) == 0)
            return true;
        ADD_FAILURE() << (answer.empty() ? "no answer to idle" : answer) << "\n"
                      << OutputTail() << ThreadStacks();
        return false;
    }

    // Every thread's stack of the host, for a failure that may be a hang;
    // empty without gdb.
    std::string ThreadStacks() const
    {
        const pid_t pid = fProgram.ProgramPid();
        std::string found, stacks;
        if (pid <= 0 || test_support::RunShell("command -v gdb", &found) != 0 ||
            test_support::RunShell("gdb -p " + std::to_string(pid) +
                                       " -batch -nx -ex 'thread apply all bt 30' 2>/dev/null",
                                   &stacks) != 0)
            return {};
        return "\nthe host's threads:\n" + stacks;
    }

    // What the editor's window shows now ("elements"); empty (and a
    // failure) when the host refused or did not answer.
    std::vector<ElementRecord> Elements()
    {
        std::vector<ElementRecord> records;
        const std::size_t from = fProgram.Output().size();
        const std::string head = Ask("elements", "elements: ");
        if (head.empty() || head.rfind("elements: refused", 0) == 0) {
            ADD_FAILURE() << (head.empty() ? "no answer to elements" : head) << "\n"
                          << OutputTail();
            return records;
        }
        const std::size_t start = fProgram.Output().find(head, from) + head.size() + 1;
        if (!fProgram.WaitFor("\nelements: end", test_support::kInputWait, start - 1)) {
            ADD_FAILURE() << "the listing did not end\n" << OutputTail();
            return records;
        }
        const std::size_t end = fProgram.Output().find("\nelements: end", start - 1);
        std::istringstream lines(fProgram.Output().substr(start, end + 1 - start));
        std::string line;
        while (std::getline(lines, line))
            if (std::optional<ElementRecord> record = ParseElementLine(line))
                records.push_back(*record);
        EXPECT_EQ(int(records.size()), std::atoi(head.c_str() + 10)) << head;
        return records;
    }

    std::optional<ElementRecord> FindByText(const std::string& text, const std::string& kind = "")
    {
        return test_support::FindByText(Elements(), text, kind);
    }
    std::optional<ElementRecord> FindByKind(const std::string& kind)
    {
        return test_support::FindByKind(Elements(), kind);
    }

    // Waits until the window lists an element or target with that text:
    // for what another thread brings in its own time (an open panel's
    // answer), which "idle" cannot know is on its way. Asked again after
    // each settled pass; only the hang guard ends the wait.
    std::optional<ElementRecord> WaitForText(const std::string& text)
    {
        const auto deadline = test_support::Clock::now() + kHangGuard;
        do {
            if (!Idle())
                return std::nullopt;
            if (std::optional<ElementRecord> record = FindByText(text))
                return record;
        } while (test_support::Clock::now() < deadline);
        ADD_FAILURE() << "no element \"" << text << "\"\n" << OutputTail();
        return std::nullopt;
    }

    // Waits while the window lists an element or target whose text holds
    // `fragment`: for what goes by itself after its time (a report read
    // for a while), which "idle" does not wait for. Only the hang guard
    // ends the wait.
    bool WaitWhileShown(const std::string& fragment)
    {
        const auto deadline = test_support::Clock::now() + kHangGuard;
        do {
            if (!Idle())
                return false;
            const std::vector<ElementRecord> records = Elements();
            if (std::none_of(records.begin(), records.end(), [&](const ElementRecord& record) {
                    return record.text.find(fragment) != std::string::npos;
                }))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (test_support::Clock::now() < deadline);
        ADD_FAILURE() << "\"" << fragment << "\" still shows\n" << OutputTail();
        return false;
    }

    // Moves the pointer to the record's centre, lets the hover be handled
    // and clicks there; handled on return.
    void ClickElement(const ElementRecord& record)
    {
        HoverAndClick(record.CentreX(), record.CentreY());
    }

    // The first instance's state chunk as "state" prints it (its digits);
    // empty when it gave none.
    std::string StateDigits()
    {
        const std::string line = Ask("state", "state: ");
        return line.rfind("state: none", 0) == 0 || line.size() < 7 ? std::string()
                                                                    : line.substr(7);
    }

    // "setstate HEX": the host's answer.
    std::string SetState(const std::string& hex) { return Ask("setstate " + hex, "setstate: "); }

    // Closes the first-run welcome panel when it shows (a click on it), and
    // waits for the editor to settle.
    void CloseWelcome()
    {
        if (std::optional<ElementRecord> welcome = FindByText("Welcome to Vaxo!")) {
            ClickElement(*welcome);
            Idle();
        }
    }

    test_support::TempFolder documents{"vaxo-host-documents"};
    test_support::TempFolder folder{"vaxo-host-driven"};
    test_support::XvfbProgram fProgram;

private:
    // SDL's double-click time and reach, with a margin.
    static constexpr auto kDoubleClickTime = std::chrono::milliseconds(600);
    static constexpr int kDoubleClickReach = 40;
    std::optional<test_support::Clock::time_point> fLastPress;
    int fLastPressX = 0;
    int fLastPressY = 0;
};

} // namespace test_support

#endif
