#include "engine/analysis/SpectrumFrames.h"

#include "engine/analysis/CSVFile.h"
#include "engine/partials/Conversions.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PCLocale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <numbers>
#include <utility>
#include <vector>

namespace
{

constexpr char kFrameFormat[] = "par-text-frame-format";
constexpr char kPartialsFormat[] = "par-text-partials-format";

// Candidates of the fundamental search: the loudest partials of a frame.
constexpr int kFundamentalCandidates = 15;
// How close to a whole multiple a frequency must be to count as one.
constexpr float kMultipleTolerance = 0.02f;

// --- CSV header ----------------------------------------------------------------

// Splits the header at ',' as PString::Tokenize does (a title that begins
// with '"' runs to its closing quote, a backslash-quote pair is passed over,
// every comma splits, no empty last title), but stops after three titles:
// the layout needs only those and whether there are one, two or more, and a
// header of millions of commas must not become millions of strings. Returns
// the number of titles found, at most three.
int SplitHeaderTitles(const PString& header, PString (&titles)[3])
{
    char const* text = header.String();
    const std::size_t length = std::strlen(text);
    std::size_t pos = 0;
    int found = 0;
    while (pos < length && found < 3) {
        const std::size_t start = pos;
        std::size_t scan = pos;
        if (text[scan] == '"') {
            scan++;
            while (scan < length && text[scan] != '"')
                scan += (text[scan] == '\\' && scan + 1 < length && text[scan + 1] == '"') ? 2 : 1;
            scan = std::min(scan + 1, length);
        }
        while (scan < length && text[scan] != ',')
            scan++;
        titles[found++] = PString(text + start, static_cast<int>(scan - start));
        // Every step consumes the title and its comma.
        pos = scan + 1;
    }
    return found;
}

// --- text files ------------------------------------------------------------------

bool IsTokenByte(unsigned char c)
{
    return c >= 33 && c <= 127;
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// A reading position in a loaded text file. The text is fText[0, fEnd) and
// fText[fEnd] is a zero byte, so the number converter stops at the end.
class TextCursor
{
public:
    TextCursor(char const* text, std::size_t end) : fText(text), fEnd(end) {}

    bool AtEnd() const { return fPos >= fEnd; }
    char Byte() const { return fText[fPos]; }
    bool BeginsWith(char const* key) const
    {
        const std::size_t length = std::strlen(key);
        return fEnd - fPos >= length && std::memcmp(fText + fPos, key, length) == 0;
    }
    // Past the rest of the line and every line end after it (blank lines).
    void SkipLine()
    {
        while (fPos < fEnd && !IsLineEnd(fText[fPos]))
            fPos++;
        while (fPos < fEnd && IsLineEnd(fText[fPos]))
            fPos++;
    }
    void SkipToken()
    {
        while (fPos < fEnd && IsTokenByte(static_cast<unsigned char>(fText[fPos])))
            fPos++;
    }
    void SkipWhiteSpace()
    {
        while (fPos < fEnd && !IsTokenByte(static_cast<unsigned char>(fText[fPos])))
            fPos++;
    }
    // The number at the position as atof reads it (0 when there is none);
    // the position stays.
    float Number() const
    {
        if (AtEnd())
            return 0.0f;
        const locale_t cLocale = p_c_locale();
        const double value = cLocale != static_cast<locale_t>(0)
                                 ? ::strtod_l(fText + fPos, nullptr, cLocale)
                                 : std::strtod(fText + fPos, nullptr);
        return static_cast<float>(value);
    }

private:
    char const* fText;
    std::size_t fEnd;
    std::size_t fPos = 0;
};

// Reads the frame lines from the cursor on into `frames`. Every step of both
// loops consumes at least one byte, so reading ends within the text.
// Null, or the message when the file holds more than kMaxSpectrumTextFrames
// frames or kMaxSpectrumTextPartials partials.
char const* ReadTextFrames(TextCursor& cursor, TArray<time_frame>& frames)
{
    // The frame being read; its partial storage is reused from frame to
    // frame, and the list keeps exact-size copies.
    time_frame frame;
    long long partials = 0;
    while (!cursor.AtEnd()) {
        if (frames.CountItems() >= kMaxSpectrumTextFrames)
            return "Text file has too many frames";
        frame.time = cursor.Number();
        cursor.SkipToken();
        cursor.SkipWhiteSpace();
        // The partial count, which the lines need not agree with.
        cursor.SkipToken();
        cursor.SkipWhiteSpace();
        frame.partials.SetCount(0);
        for (;;) {
            if (partials++ >= kMaxSpectrumTextPartials)
                return "Text file has too many partials";
            freq_ampl_phase partial{};
            // The partial's index.
            cursor.SkipToken();
            cursor.SkipWhiteSpace();
            partial.frequency = cursor.Number();
            cursor.SkipToken();
            cursor.SkipWhiteSpace();
            partial.amplitude = cursor.Number();
            cursor.SkipToken();
            frame.partials += partial;
            // After the token comes white space or the end. A line end right
            // after the amplitude ends the frame; any other white space lets
            // the frame go on, on the next line too.
            if (cursor.AtEnd())
                break;
            const bool lineEnds = IsLineEnd(cursor.Byte());
            cursor.SkipWhiteSpace();
            if (lineEnds)
                break;
        }
        frames += frame;
    }
    return nullptr;
}

// --- frame measures ----------------------------------------------------------------

// Amplitude order that holds for every value: an unreadable amplitude (NaN)
// sorts as the quietest instead of breaking the sort.
float SortableAmplitude(float amplitude)
{
    return std::isnan(amplitude) ? -std::numeric_limits<float>::infinity() : amplitude;
}

} // namespace

time_frame::time_frame(float frameTime, const TArray<freq_ampl>& bins) : time(frameTime)
{
    for (const freq_ampl& bin : bins)
        partials += freq_ampl_phase{bin.frequency, bin.amplitude, bin.phase};
}

int ImportCSVOrTXTFile(char const* path, TArray<time_frame>& frames, PString& error)
{
    const PString name(path);
    if (name >> ".txt" || name >> ".TXT")
        return ImportTXT(path, frames, error);
    return ImportCSV(path, frames, error);
}

int ImportCSV(char const* path, TArray<time_frame>& frames, PString& error)
{
    if (path == nullptr) {
        error = "Could not open CSV file!";
        return -1;
    }
    CSVFile file(path, false);
    if (file.InitCheck() != 0) {
        error = "Could not open CSV file!";
        return -1;
    }
    const PString& header = file.Header();
    if (header.IsEmpty()) {
        frames.freemem();
        frames += time_frame();
        error = "File is not CSV file!";
        return -1;
    }
    PString titles[3];
    const int columns = SplitHeaderTitles(header, titles);
    const bool inDecibels = columns == 1 ? titles[0] / "dB" : titles[1] / "dB";
    const bool inDegrees = columns >= 3 && titles[2] / "deg";

    // The header was the first line; the data lines follow, and the first
    // of them is read even when the file ends after the header.
    time_frame frame;
    TArray<freq_ampl_phase>& partials = frame.partials;
    int harmonic = 1;
    do {
        if (partials.CountItems() >= kMaxSpectrumCSVPartials) {
            error = "CSV file has too many partials";
            return -1;
        }
        freq_ampl_phase partial{};
        if (columns == 1) {
            partial.frequency = static_cast<float>(harmonic++);
            partial.amplitude = file.ReadFloat();
        } else {
            partial.frequency = file.ReadFloat();
            partial.amplitude = file.ReadFloat();
            if (columns >= 3) {
                const double phase = file.ReadFloat();
                partial.phase = static_cast<float>(inDegrees ? phase / 360.0
                                                             : phase / (2.0 * std::numbers::pi));
            }
        }
        partials += partial;
    } while (file.SkipToNextLine());

    if (inDecibels)
        ConvertAmplitudesFromdB(partials);
    frames.freemem();
    frames += std::move(frame);
    return 0;
}

int ImportTXT(char const* path, TArray<time_frame>& frames, PString& error)
{
    PBuffer buffer;
    // Terminated, so that the number converter stops at the end of the file.
    if (path == nullptr || buffer.Load(path, true, kMaxSpectrumTextBytes) != 0) {
        error = "Could not load text file!";
        return -1;
    }
    char* text = reinterpret_cast<char*>(buffer.Data());
    // A zero byte ends the text, as in any C text.
    const std::size_t end = ::strnlen(text, static_cast<std::size_t>(buffer.Size()));
    TextCursor cursor(text, end);
    if (cursor.BeginsWith(kPartialsFormat)) {
        error =
            "par-text-partials-format is not supported. You can load only par-text-frame-format";
        return -1;
    }
    if (!cursor.BeginsWith(kFrameFormat)) {
        error = "Unknown text file format";
        return -1;
    }
    // Decimal commas, before any number is read.
    for (std::size_t i = 1; i < end; i++)
        if (text[i] == ',' && text[i - 1] >= '0' && text[i - 1] <= '9')
            text[i] = '.';

    // The format line, then the second line whatever it holds; the counts
    // behind the keys are not needed.
    cursor.SkipLine();
    cursor.SkipLine();
    for (char const* key : {"partials-count ", "frame-count ", "frame-data"}) {
        if (!cursor.BeginsWith(key)) {
            error = "Text file format error";
            return -1;
        }
        cursor.SkipLine();
    }

    TArray<time_frame> read;
    if (char const* refusal = ReadTextFrames(cursor, read)) {
        error = refusal;
        return -1;
    }
    for (time_frame& frame : read)
        frames += std::move(frame);
    return 0;
}

void ConvertAmplitudesFromdB(TArray<freq_ampl_phase>& partials)
{
    float largest = -1000.0f;
    for (const freq_ampl_phase& partial : partials)
        largest = std::max(largest, partial.amplitude);
    for (freq_ampl_phase& partial : partials)
        partial.amplitude = dBToGain(partial.amplitude - largest, -100.0f);
}

float GetTimeframeEnergy(const time_frame& frame)
{
    float energy = 0.0f;
    for (const freq_ampl_phase& partial : frame.partials)
        energy += partial.amplitude;
    return energy;
}

int GetTimeframeWithBiggestEnergy(const TArray<time_frame>& frames)
{
    if (frames.CountItems() < 2)
        return 0;
    int best = 0;
    float bestEnergy = GetTimeframeEnergy(frames[0]);
    for (int i = 1; i < frames.CountItems(); i++) {
        const float energy = GetTimeframeEnergy(frames[i]);
        if (energy > bestEnergy) {
            best = i;
            bestEnergy = energy;
        }
    }
    return best;
}

int GetTimeframeWithMostPartials(const TArray<time_frame>& frames)
{
    int best = 0;
    for (int i = 1; i < frames.CountItems(); i++)
        if (frames[i].partials.CountItems() > frames[best].partials.CountItems())
            best = i;
    return best;
}

bool IsMultipleOf(float base, float frequency, float tolerance)
{
    // A base at or below 0 Hz (or NaN) has no multiples; dividing by it
    // would give infinities.
    if (!(base > 0.0f) || frequency < base)
        return false;
    const float ratio = frequency / base;
    const float fraction = ratio - std::floor(ratio);
    return fraction < tolerance || fraction > 1.0f - tolerance;
}

int FindMultipleFrequencies(const TArray<freq_ampl_phase>& partials, float base, float& sum)
{
    int count = 0;
    sum = 0.0f;
    for (const freq_ampl_phase& partial : partials) {
        if (IsMultipleOf(base, partial.frequency, kMultipleTolerance)) {
            count++;
            sum += partial.amplitude;
        }
    }
    return count;
}

float GetTimeframeFundamental(const time_frame& frame, float& second, float& third)
{
    const TArray<freq_ampl_phase>& partials = frame.partials;
    // Stable, so partials of equal amplitude stay in file order.
    std::vector<freq_ampl_phase> loudest(partials.begin(), partials.end());
    std::stable_sort(loudest.begin(), loudest.end(),
                     [](const freq_ampl_phase& a, const freq_ampl_phase& b) {
                         return SortableAmplitude(a.amplitude) > SortableAmplitude(b.amplitude);
                     });
    const int candidates = std::min(static_cast<int>(loudest.size()), kFundamentalCandidates);

    // The three best candidates, best first; an empty place has no frequency.
    float bestFrequency[3] = {0.0f, 0.0f, 0.0f};
    constexpr float kNone = -std::numeric_limits<float>::infinity();
    float bestAverage[3] = {kNone, kNone, kNone};
    int placed = 0;
    bool anyAmplitude = false;
    for (int i = 0; i < candidates; i++) {
        const float candidate = loudest[static_cast<std::size_t>(i)].frequency;
        // A candidate at or below 0 Hz has no multiples (and would average
        // over none of them).
        if (!(candidate > 0.0f))
            continue;
        float sum = 0.0f;
        const int members = FindMultipleFrequencies(partials, candidate, sum);
        if (members == 0)
            continue;
        if (sum > 0.0f)
            anyAmplitude = true;
        const float average = sum / static_cast<float>(members);
        // Only a strictly larger average moves a candidate ahead, so on
        // equal averages the louder one stays first.
        for (int place = 0; place < 3; place++) {
            if (average > bestAverage[place]) {
                for (int k = 2; k > place; k--) {
                    bestAverage[k] = bestAverage[k - 1];
                    bestFrequency[k] = bestFrequency[k - 1];
                }
                bestAverage[place] = average;
                bestFrequency[place] = candidate;
                placed = std::min(placed + 1, 3);
                break;
            }
        }
    }
    second = 1.0f;
    third = 1.0f;
    if (!anyAmplitude)
        return 1.0f;
    if (placed >= 2)
        second = bestFrequency[1];
    if (placed >= 3)
        third = bestFrequency[2];
    return bestFrequency[0];
}
