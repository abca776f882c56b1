/*
 * Turns the text of tuning files into a `TuningDef` that `Tuning::SetTuning` can take. A Scala
 * scale becomes a list of cents, a keyboard mapping says which scale degree a key plays, and
 * `MapScale` joins the two into a `MicroTuning`; AnaMark text fills a `MicroTuning` directly.
 * `LoadTuningFile` and `LoadScalaTuning` pick the reader from the file extension, and
 * `MakeTuningDef` then converts the result to floats. The readers work on views into the caller's
 * text, so that text must outlive the call. They report a status code and write their output
 * argument only at the very end, so a failed read leaves the caller's object as it was.
 */
#include "engine/tuningfiles/TuningFile.h"

#include "engine/sound/Tuning.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

// The helpers live in a named namespace: the sanitizer builds compile the
// engine in batches of files, where anonymous namespaces would meet.
namespace tuning_file_text
{

// Line ends are not in the list because LineReader has already cut them off. Comparing characters
// directly keeps the result independent of the locale.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Plain comparison also works for the bytes of UTF-8 text, which are negative where `char` is
// signed and must not be passed to `std::isdigit` as they are.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only ASCII letters change; the bytes of accented letters pass through untouched, so UTF-8 text
// stays intact.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The result is a view into the same text, and it is empty when the text is all white space.
// Callers must test for that before they use `front()`.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Lines ended by LF, CR or CR LF; a UTF-8 byte order mark before the first
// is dropped.
class LineReader
{
public:
    // A null text counts as empty whatever length is given, so the first call of Next returns
    // false.
    LineReader(char const* text, std::size_t length) : fText(text, text ? length : 0)
    {
        if (fText.substr(0, 3) == "\xEF\xBB\xBF")
            fText.remove_prefix(3);
    }

    // Returns false once the text is used up. A line end at the very end of the text does not
    // produce an extra empty line: "a\n" gives one line, "a\n\n" gives "a" and then an empty one.
    bool Next(std::string_view& line)
    {
        if (fPos >= fText.size())
            return false;
        std::size_t end = fPos;
        while (end < fText.size() && fText[end] != '\n' && fText[end] != '\r')
            end++;
        line = fText.substr(fPos, end - fPos);
        // CR LF is one line end. Without this step the LF would start a line of its own, and an
        // empty line can matter: it is a valid description in a Scala file.
        if (end < fText.size() && fText[end] == '\r' && end + 1 < fText.size() &&
            fText[end + 1] == '\n')
            end++;
        // After a last line without a line end this is one past the size. The `>=` test at the top
        // of Next must therefore come before any `substr`, which throws for a start beyond the
        // end.
        fPos = end + 1;
        return true;
    }

private:
    // The reader does not own the text; the lines it hands out point into the same memory.
    std::string_view fText;
    std::size_t fPos = 0;
};

// Where a value ends, the line must end or go on with white space: "0x1p3",
// "1e3", "3/2x" are not numbers followed by a comment.
bool EndsValue(std::string_view rest)
{
    return rest.empty() || IsSpace(rest.front());
}

// [+-]digits[.digits] or [+-][digits].digits, at least one digit. On success
// `s` is advanced past it and `hasPoint` says whether it had a ".".
bool TakeDecimal(std::string_view& s, double& value, bool& hasPoint)
{
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken off by hand because `from_chars` does not accept a leading "+". It is put
    // back once the magnitude is known.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        i++;
    }
    const std::size_t digitsStart = i;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        i++;
        digits++;
    }
    hasPoint = false;
    if (i < s.size() && s[i] == '.') {
        hasPoint = true;
        i++;
        while (i < s.size() && IsDigit(s[i])) {
            i++;
            digits++;
        }
    }
    // Refuses a lone sign or a lone point, while "5." and ".5" both pass. On failure `s` and
    // `value` are untouched, so a caller may still look at the text.
    if (digits == 0)
        return false;
    double magnitude = 0.0;
    // from_chars never looks at the locale; the text handed to it is already
    // known to be plain digits with at most one point.
    const auto result =
        std::from_chars(s.data() + digitsStart, s.data() + i, magnitude, std::chars_format::fixed);
    if (result.ec != std::errc{} || result.ptr != s.data() + i || !std::isfinite(magnitude))
        return false;
    value = negative ? -magnitude : magnitude;
    s.remove_prefix(i);
    return true;
}

// Plain digits into a non-negative integer, refusing values above `limit`.
bool TakeInteger(std::string_view& s, long long limit, long long& value)
{
    std::size_t i = 0;
    long long v = 0;
    while (i < s.size() && IsDigit(s[i])) {
        // The limit is tested after each digit, so `v` is at most `limit` before it is multiplied.
        // With a limit of 1000000 it never exceeds 10000009, so a long run of digits cannot
        // overflow. The limit itself must stay below about a tenth of the `long long` range.
        v = v * 10 + (s[i] - '0');
        if (v > limit)
            return false;
        i++;
    }
    if (i == 0)
        return false;
    value = v;
    s.remove_prefix(i);
    return true;
}

// An optionally signed integer that must make up the whole text.
bool WholeInteger(std::string_view s, long long limit, long long& value)
{
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // The limit applies to the magnitude, so a limit of 1000000 admits -1000000 to 1000000.
    // `value` may already be written when trailing text makes this fail ("12a" stores 12), so
    // callers must look at the result first.
    if (!TakeInteger(s, limit, value) || !s.empty())
        return false;
    if (negative)
        value = -value;
    return true;
}

// A decimal that must make up the whole text.
bool WholeDecimal(std::string_view s, double& value)
{
    s = Trim(s);
    bool point = false;
    return TakeDecimal(s, value, point) && s.empty();
}

// Digits of a ratio's numerator or denominator, as a double: Scala ratios
// may exceed 64 bits.
bool TakeRatioPart(std::string_view& s, double& value)
{
    std::size_t i = 0;
    while (i < s.size() && IsDigit(s[i]))
        i++;
    // Without a digit nothing is taken. A sign is not a digit, so callers that want a separate
    // answer for negative parts test for "-" before they come here.
    if (i == 0)
        return false;
    const auto result = std::from_chars(s.data(), s.data() + i, value, std::chars_format::fixed);
    if (result.ec != std::errc{} || !std::isfinite(value))
        return false;
    s.remove_prefix(i);
    return true;
}

// One Scala pitch at the start of `line` (leading white space allowed), in
// cents. A value with a "." is cents; else a ratio "n/d" or a whole number.
int ParseScalaPitch(std::string_view line, double& cents)
{
    std::string_view s = Trim(line);
    // The point is searched for only in the leading run of digits, points and signs. In "3/2 near
    // 1.5" the run is "3", so the point in the trailing remark does not turn the ratio into cents.
    std::size_t run = 0;
    while (run < s.size() && (IsDigit(s[run]) || s[run] == '.' || s[run] == '+' || s[run] == '-'))
        run++;
    if (s.substr(0, run).find('.') != std::string_view::npos) {
        bool point = false;
        double value = 0.0;
        // Cents may be negative or zero here, unlike ratios: "-5.0" is accepted as it stands.
        if (!TakeDecimal(s, value, point) || !EndsValue(s))
            return kTuningFileBadNumber;
        cents = value;
        return kTuningFileOK;
    }
    if (!s.empty() && s.front() == '-') {
        std::string_view rest = s.substr(1);
        double ignored = 0.0;
        // "-3/2" is a number, just not a pitch.
        return TakeRatioPart(rest, ignored) ? kTuningFileBadPitch : kTuningFileBadNumber;
    }
    double numerator = 0.0;
    double denominator = 1.0;
    if (!TakeRatioPart(s, numerator))
        return kTuningFileBadNumber;
    std::string_view afterNumerator = s;
    // White space may surround the slash, so "3 / 2" is a ratio. The look ahead uses a copy,
    // because in "2 octave" the blank after the number has to remain for EndsValue to accept the
    // line.
    std::string_view probe = s;
    while (!probe.empty() && IsSpace(probe.front()))
        probe.remove_prefix(1);
    if (!probe.empty() && probe.front() == '/') {
        probe.remove_prefix(1);
        while (!probe.empty() && IsSpace(probe.front()))
            probe.remove_prefix(1);
        if (!probe.empty() && probe.front() == '-')
            return kTuningFileBadPitch;
        if (!TakeRatioPart(probe, denominator))
            return kTuningFileBadNumber;
        s = probe;
    } else {
        s = afterNumerator;
    }
    if (!EndsValue(s))
        return kTuningFileBadNumber;
    // Zero has no logarithm, so "0/1" and "3/0" are refused before the next step.
    if (numerator <= 0.0 || denominator <= 0.0)
        return kTuningFileBadPitch;
    // Subtracting logarithms avoids a quotient of two very large parts that could leave the range
    // of a double. "3/2" gives 1200 x (1.58496 - 1) = 701.955 cents, and a plain "2" gives 1200,
    // since the denominator then stays 1.
    cents = 1200.0 * (std::log2(numerator) - std::log2(denominator));
    return std::isfinite(cents) ? kTuningFileOK : kTuningFileBadPitch;
}

// White space before the comment sign is ignored, so an indented "!" line is a comment too.
bool IsCommentOrBlank(std::string_view line, char comment)
{
    const std::string_view t = Trim(line);
    return t.empty() || t.front() == comment;
}

// The next Scala or .kbm line that is neither a comment nor blank.
bool NextValueLine(LineReader& lines, std::string_view& line)
{
    while (lines.Next(line))
        if (!IsCommentOrBlank(line, '!'))
            return true;
    return false;
}

// Division that rounds down instead of towards zero, so that keys below the middle note land in
// the period beneath it. -1 by 12 gives -1, where C++ division gives 0; -12 by 12 gives -1 in
// both. `b` must not be 0, and both callers rule that out first.
long long FloorDiv(long long a, long long b)
{
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Compares the tails ignoring ASCII case, so "A.SCL" matches ".scl". A text shorter than the
// suffix is refused first, as the subtraction below would wrap around.
bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); i++)
        if (Lower(tail[i]) != Lower(suffix[i]))
            return false;
    return true;
}

// Turns the buffer's status into one of this module's codes. Only an oversized file is told apart;
// other load failures count as unreadable.
int LoadText(char const* path, PBuffer& buffer)
{
    if (path == nullptr || *path == '\0')
        return kTuningFileUnreadable;
    const int status = buffer.Load(path, false, static_cast<long long>(kTuningFileMaxBytes));
    if (status == kStatusFileTooLarge)
        return kTuningFileTooLarge;
    return status == 0 ? kTuningFileOK : kTuningFileUnreadable;
}

// The pointer belongs to the buffer, so the buffer must live until the reader has returned. There
// is no closing NUL to rely on; SizeOf gives the length.
char const* TextOf(PBuffer const& buffer)
{
    return reinterpret_cast<char const*>(buffer.Data());
}

// A buffer without data counts as length 0, which LineReader also expects for a null text.
std::size_t SizeOf(PBuffer const& buffer)
{
    return buffer.Data() ? static_cast<std::size_t>(buffer.Size()) : 0;
}

// --- AnaMark ---------------------------------------------------------------------

enum class Section { None, ScaleBegin, Tuning, ExactTuning, FunctionalTuning, Mapping, Other };

// A formula of the functional tuning: either an absolute frequency ("!hz"),
// or another table note ("#=n" absolute, "#>k" relative to this note) plus
// cents ("%c"); "~m" repeats a note-relative rule on the next m notes that
// have no formula of their own.
struct Formula {
    // False means the note keeps the value it got from the other sections. ParseFormula sets it
    // last, so a formula that failed to parse never counts as present.
    bool present = false;
    bool absoluteHz = false;
    double hz = 0.0;
    // "#=n" is turned into this form as well. On note 70, "#=69" becomes -1, so resolving and
    // auto-completion have just one kind of reference to handle.
    int offset = 0; // the referenced note minus this note
    double cents = 0.0;
    int autoCount = 0;
    bool fromAutoCompletion = false;
};

// Lower case with runs of white space as one space: "Note  5" is "note 5".
std::string NormalisedKey(std::string_view key)
{
    std::string out;
    bool space = false;
    for (char c : Trim(key)) {
        if (IsSpace(c)) {
            space = true;
            continue;
        }
        // A pending blank is written only when another character follows and something precedes
        // it, so the result has no blank at either end.
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += Lower(c);
    }
    return out;
}

// "note 12" or "note12" (already normalised) into 12; -1 when the key is not
// a note key, -2 when it is one with a bad number.
int NoteKey(std::string_view key, std::string_view word)
{
    if (key.substr(0, word.size()) != word)
        return -1;
    std::string_view rest = Trim(key.substr(word.size()));
    // A word without a digit after it is somebody else's key, not an error: "note" alone and "note
    // -1" both give -1 and are ignored by the caller. "note 5x" starts with a digit and gives -2.
    if (rest.empty() || !IsDigit(rest.front()))
        return -1;
    long long note = 0;
    if (!WholeInteger(rest, 1000000, note) || note > kTuningKeyCount - 1)
        return -2;
    return static_cast<int>(note);
}

// The value without a surrounding pair of double quotes.
std::string_view Unquoted(std::string_view value)
{
    value = Trim(value);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = Trim(value.substr(1, value.size() - 2));
    return value;
}

// The line up to a ";" that stands outside double quotes.
std::string_view WithoutComment(std::string_view line)
{
    // Functional formulas are written in quotes, so a ";" between quotes belongs to the value. A
    // quote that is never closed keeps the rest of the line, ";" included.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); i++) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ';' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

// Reads operators from left to right into a local formula and copies it out only on success.
// Numbers end at white space, so the parts must be separated: "#=69 %100" is read, while
// "#=69%100" fails as a bad number. A repeated operator replaces the earlier one.
int ParseFormula(std::string_view text, int note, Formula& formula)
{
    Formula f;
    bool haveBase = false;
    std::string_view s = Trim(text);
    while (!s.empty()) {
        const char op = s.front();
        s.remove_prefix(1);
        if (op == '#') {
            if (s.empty() || (s.front() != '=' && s.front() != '>'))
                return kTuningFileBadLine;
            const bool relative = s.front() == '>';
            s.remove_prefix(1);
            s = Trim(s);
            std::size_t n = 0;
            while (n < s.size() && !IsSpace(s[n]))
                n++;
            long long target = 0;
            if (!WholeInteger(s.substr(0, n), 1000000, target))
                return kTuningFileBadNumber;
            s.remove_prefix(n);
            f.offset = static_cast<int>(relative ? target : target - note);
            // ResolveFormulas indexes the table with note + offset and makes no check of its own,
            // so a target outside the table has to be refused here.
            if (note + f.offset < 0 || note + f.offset >= kTuningKeyCount)
                return kTuningFileBadLine;
            haveBase = true;
        } else if (op == '!' || op == '%') {
            s = Trim(s);
            bool point = false;
            double value = 0.0;
            if (!TakeDecimal(s, value, point) || !EndsValue(s))
                return kTuningFileBadNumber;
            if (op == '!') {
                f.absoluteHz = true;
                // The frequency is not judged here. A zero or negative one is refused at the end
                // of ReadAnaMarkTuning, if a key plays this note.
                f.hz = value;
                haveBase = true;
            } else {
                f.cents = value;
            }
        } else if (op == '~') {
            std::size_t n = 0;
            while (n < s.size() && !IsSpace(s[n]))
                n++;
            long long count = 0;
            if (!WholeInteger(s.substr(0, n), 1000000, count) || count < 0)
                return kTuningFileBadNumber;
            s.remove_prefix(n);
            f.autoCount = static_cast<int>(count);
        } else {
            return kTuningFileBadLine;
        }
        s = Trim(s);
    }
    // "%" and "~" only modify a rule; without "#" or "!" there is no pitch for them to apply to.
    if (!haveBase)
        return kTuningFileBadLine;
    f.present = true;
    formula = f;
    return kTuningFileOK;
}

// Resolves the functional formulas over the table, each note once; a chain
// of references is followed at most kTuningKeyCount deep, so a circle is
// found rather than followed.
int ResolveFormulas(std::array<Formula, kTuningKeyCount> const& formulas,
                    std::array<double, kTuningKeyCount>& table)
{
    std::array<char, kTuningKeyCount> state{}; // 0 open, 2 resolved
    for (int start = 0; start < kTuningKeyCount; start++) {
        if (!formulas[start].present || state[start] == 2)
            continue;
        // Walk the chain of references to its first resolved note, then
        // fill it in backwards.
        std::array<int, kTuningKeyCount + 1> chain{};
        int depth = 0;
        int note = start;
        // The walk stops at a note with no formula, whose table value is already final, at a
        // resolved note, or at an absolute frequency. Note 70 with "#=69 %100" and note 69 with
        // "!440" puts 70 on the chain and stops at 69.
        while (formulas[note].present && state[note] != 2 && !formulas[note].absoluteHz) {
            // A chain that does not repeat a note cannot be longer than the table, so reaching
            // this depth with another step to go means a circle. A note that refers to itself
            // ("#>0") ends here too.
            if (depth == kTuningKeyCount)
                return kTuningFileBadLine;
            chain[depth++] = note;
            note = note + formulas[note].offset;
        }
        if (formulas[note].present && state[note] != 2) {
            table[note] = formulas[note].hz;
            state[note] = 2;
        }
        // Going backwards means the note referred to is always finished first. In the example
        // above, note 70 gets 440 x 2^(100 / 1200), about 466.16 Hz.
        for (int i = depth - 1; i >= 0; i--) {
            const int n = chain[i];
            table[n] = table[n + formulas[n].offset] * std::exp2(formulas[n].cents / 1200.0);
            state[n] = 2;
        }
    }
    return kTuningFileOK;
}

} // namespace tuning_file_text

using namespace tuning_file_text;

// Returns string literals, so the caller must not free them and they stay valid for the whole run.
// A status that is not listed gets the general text.
char const* TuningFileStatusText(int status)
{
    switch (status) {
    case kTuningFileOK:
        return "The tuning was read.";
    case kTuningFileUnreadable:
        return "The file could not be read.";
    case kTuningFileTooLarge:
        return "The file is too large for a tuning file.";
    case kTuningFileUnknownType:
        return "The file is not a .scl, .kbm or .tun file.";
    case kTuningFileBadNumber:
        return "A value is not a decimal number.";
    case kTuningFileBadPitch:
        return "A pitch is zero, negative or has a zero denominator.";
    case kTuningFileBadCount:
        return "A count is out of range or disagrees with the lines present.";
    case kTuningFileMissingLine:
        return "The file ends before a line it must have.";
    case kTuningFileBadMapping:
        return "The keyboard mapping is out of range.";
    case kTuningFileBadLine:
        return "A line of the tuning cannot be read.";
    case kTuningFileBadFrequency:
        return "A note's frequency is not playable.";
    case kTuningFileUnsupportedVersion:
        return "The tuning file's format version is not supported.";
    case kTuningFileNoTuning:
        return "The file holds no tuning.";
    default:
        return "The tuning file cannot be used.";
    }
}

// --- Scala scales ------------------------------------------------------------------

int ReadScalaScale(char const* text, std::size_t length, ScalaScale& scale)
{
    // LoadText applies the same limit to files; this test covers text that a caller passes in
    // directly.
    if (length > kTuningFileMaxBytes)
        return kTuningFileTooLarge;
    LineReader lines(text, length);
    std::string_view line;
    // The description is the first line that is not a comment, even an
    // empty one.
    bool haveDescription = false;
    while (lines.Next(line)) {
        // Only a "!" in the first column makes a comment here, so an indented "!" line is taken as
        // the description. The lines after it go through NextValueLine, which ignores the indent.
        if (!line.empty() && line.front() == '!')
            continue;
        haveDescription = true;
        break;
    }
    if (!haveDescription)
        return kTuningFileMissingLine;
    ScalaScale result;
    result.description = std::string(Trim(line));

    if (!NextValueLine(lines, line))
        return kTuningFileMissingLine;
    std::string_view countText = Trim(line);
    long long count = 0;
    // Text may follow the count after white space ("12 notes"). The limit also bounds the
    // `reserve` below, so a huge count in the file cannot ask for a huge allocation.
    if (!TakeInteger(countText, kScalaMaxNotes, count) || !EndsValue(countText))
        return kTuningFileBadCount;
    // A scale of no pitches has no period to repeat.
    if (count < 1)
        return kTuningFileBadCount;

    result.cents.reserve(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; i++) {
        if (!NextValueLine(lines, line))
            return kTuningFileBadCount;
        double cents = 0.0;
        const int status = ParseScalaPitch(line, cents);
        if (status != kTuningFileOK)
            return status;
        result.cents.push_back(cents);
    }
    // A further value line means the count was too small. Comments and blank lines after the last
    // pitch are fine.
    if (NextValueLine(lines, line))
        return kTuningFileBadCount;
    scale = std::move(result);
    return kTuningFileOK;
}

// `cents` holds degrees 1 to n; degree 0 is an implied 0 and the last entry is the period. With 7
// notes and a period of 1200, degree 9 is one period plus step 2, that is 1200 + cents[1]. Degree
// -1 is period -1 with step 6, that is -1200 + cents[5].
double ScalaDegreeCents(ScalaScale const& scale, long long degree)
{
    const long long n = static_cast<long long>(scale.cents.size());
    if (n == 0)
        return 0.0;
    const long long periods = FloorDiv(degree, n);
    const long long step = degree - periods * n;
    const double within = step == 0 ? 0.0 : scale.cents[static_cast<std::size_t>(step - 1)];
    return static_cast<double>(periods) * scale.cents.back() + within;
}

// --- Keyboard mappings -------------------------------------------------------------

int ReadKeyboardMapping(char const* text, std::size_t length, KeyboardMapping& mapping)
{
    if (length > kTuningFileMaxBytes)
        return kTuningFileTooLarge;
    LineReader lines(text, length);
    std::string_view line;
    // Map size, first note, last note, middle note, reference note,
    // reference frequency, octave degree.
    long long header[7] = {};
    double referenceHz = 0.0;
    for (int field = 0; field < 7; field++) {
        if (!NextValueLine(lines, line))
            return kTuningFileMissingLine;
        std::string_view s = Trim(line);
        if (field == 5) {
            bool point = false;
            if (!TakeDecimal(s, referenceHz, point) || !EndsValue(s))
                return kTuningFileBadNumber;
            continue;
        }
        // TakeInteger would reject the sign as a bad number; testing for it first reports a
        // negative field as a mapping error instead.
        if (!s.empty() && s.front() == '-')
            return kTuningFileBadMapping;
        if (!TakeInteger(s, 1000000, header[field]) || !EndsValue(s))
            return field == 0 ? kTuningFileBadCount : kTuningFileBadNumber;
    }
    KeyboardMapping result;
    if (header[0] > kKeyboardMapMaxSize)
        return kTuningFileBadCount;
    result.mapSize = static_cast<int>(header[0]);
    // Fields 1 to 4 are key numbers and must lie inside the key table. The octave degree in field
    // 6 is a scale degree, which may be larger.
    for (int field = 1; field <= 4; field++)
        if (header[field] > kTuningKeyCount - 1)
            return kTuningFileBadMapping;
    result.firstNote = static_cast<int>(header[1]);
    result.lastNote = static_cast<int>(header[2]);
    result.middleNote = static_cast<int>(header[3]);
    result.referenceNote = static_cast<int>(header[4]);
    result.octaveDegree = static_cast<int>(header[6]);
    if (result.firstNote > result.lastNote)
        return kTuningFileBadMapping;
    if (!Tuning::IsUsableFrequency(referenceHz))
        return kTuningFileBadFrequency;
    result.referenceHz = referenceHz;

    // Unmapped keys at the end of the map may be left out; more entries
    // than the map size are not a mapping of that size.
    result.map.reserve(static_cast<std::size_t>(result.mapSize));
    while (NextValueLine(lines, line)) {
        // Tested before the entry is read, so a map size of 0 allows no entries at all.
        if (static_cast<int>(result.map.size()) == result.mapSize)
            return kTuningFileBadCount;
        std::string_view s = Trim(line);
        if (s.front() == 'x' || s.front() == 'X') {
            s.remove_prefix(1);
            if (!EndsValue(s))
                return kTuningFileBadNumber;
            // -1 marks an unmapped key. It cannot clash with a degree from the file, since entries
            // with a minus sign are refused below.
            result.map.push_back(-1);
            continue;
        }
        if (s.front() == '-')
            return kTuningFileBadMapping;
        long long degree = 0;
        if (!TakeInteger(s, 1000000, degree) || !EndsValue(s))
            return kTuningFileBadNumber;
        result.map.push_back(static_cast<int>(degree));
    }
    mapping = std::move(result);
    return kTuningFileOK;
}

KeyboardMapping DefaultKeyboardMapping(ScalaScale const& scale)
{
    KeyboardMapping mapping;
    // Degree n is exactly one period up, so ScalaDegreeCents returns the scale's last pitch for
    // it.
    mapping.octaveDegree = static_cast<int>(scale.cents.size());
    return mapping;
}

int MapScale(ScalaScale const& scale, KeyboardMapping const& mapping, MicroTuning& tuning)
{
    if (scale.cents.empty() || scale.cents.size() > static_cast<std::size_t>(kScalaMaxNotes))
        return kTuningFileBadCount;
    // The readers enforce these ranges too, but both structs are plain data that can be filled in
    // some other way, and the indexing below depends on them.
    if (mapping.mapSize < 0 || mapping.mapSize > kKeyboardMapMaxSize ||
        mapping.map.size() > static_cast<std::size_t>(mapping.mapSize) || mapping.firstNote < 0 ||
        mapping.lastNote > kTuningKeyCount - 1 || mapping.firstNote > mapping.lastNote ||
        mapping.middleNote < 0 || mapping.middleNote > kTuningKeyCount - 1 ||
        mapping.referenceNote < 0 || mapping.referenceNote > kTuningKeyCount - 1 ||
        mapping.octaveDegree < 0)
        return kTuningFileBadMapping;
    if (!Tuning::IsUsableFrequency(mapping.referenceHz))
        return kTuningFileBadFrequency;
    for (int degree : mapping.map)
        if (degree < -1)
            return kTuningFileBadMapping;

    // The distance from one repeat of the map to the next. It comes from the mapping's octave
    // degree and need not be the period of the scale.
    const double formalOctave = ScalaDegreeCents(scale, mapping.octaveDegree);
    // The pitch of a key in cents above degree 0, or false for an unmapped
    // key.
    auto keyCents = [&](int key, double& cents) {
        const long long offset = key - mapping.middleNote;
        // Without a map, keys run through the scale degrees one by one from the middle note, and
        // the formal octave plays no part.
        if (mapping.mapSize == 0) {
            cents = ScalaDegreeCents(scale, offset);
            return true;
        }
        // With a map of 12 and middle note 60, key 59 has offset -1: pattern -1 and index 11. It
        // sounds the last entry of the map, one formal octave lower.
        const long long patterns = FloorDiv(offset, mapping.mapSize);
        const long long index = offset - patterns * mapping.mapSize;
        // An index past the entries present is a key that was left out at the end of the map, and
        // it counts as unmapped like an "x".
        if (index >= static_cast<long long>(mapping.map.size()) ||
            mapping.map[static_cast<std::size_t>(index)] < 0)
            return false;
        cents = ScalaDegreeCents(scale, mapping.map[static_cast<std::size_t>(index)]) +
                static_cast<double>(patterns) * formalOctave;
        return true;
    };

    double referenceCents = 0.0;
    // The other keys are tuned by their distance from this one, so it needs a degree. It may lie
    // outside the first to last note, because keyCents does not look at that range.
    if (!keyCents(mapping.referenceNote, referenceCents))
        return kTuningFileBadMapping;
    MicroTuning result;
    result.name = scale.description;
    for (int key = 0; key < kTuningKeyCount; key++) {
        double cents = 0.0;
        const bool mapped =
            key >= mapping.firstNote && key <= mapping.lastNote && keyCents(key, cents);
        result.mapped[static_cast<std::size_t>(key)] = mapped;
        if (!mapped) {
            // A playable filler only; `mapped` is what tells MakeTuningDef to silence the key.
            result.hz[static_cast<std::size_t>(key)] = Tuning::EqualTemperament(key);
            continue;
        }
        // The reference note's own difference is exactly 0: its frequency
        // is the mapping's, to the last bit.
        const double hz = mapping.referenceHz * std::exp2((cents - referenceCents) / 1200.0);
        if (!Tuning::IsUsableFrequency(hz))
            return kTuningFileBadFrequency;
        result.hz[static_cast<std::size_t>(key)] = hz;
    }
    tuning = std::move(result);
    return kTuningFileOK;
}

// --- AnaMark tunings ---------------------------------------------------------------

int ReadAnaMarkTuning(char const* text, std::size_t length, MicroTuning& tuning)
{
    if (length > kTuningFileMaxBytes)
        return kTuningFileTooLarge;
    LineReader lines(text, length);
    std::string_view line;
    Section section = Section::None;
    bool haveTuning = false;
    // Each note takes its value from the highest section that gives one:
    // functional over exact over the integer [Tuning] table; notes none of
    // them gives are equal-tempered.
    std::array<double, kTuningKeyCount> tuningCents{};
    std::array<bool, kTuningKeyCount> tuningSet{};
    std::array<double, kTuningKeyCount> exactCents{};
    std::array<bool, kTuningKeyCount> exactSet{};
    std::array<Formula, kTuningKeyCount> formulas{};
    std::array<int, kTuningKeyCount> keyMap{};
    // Keys that the [Mapping] section does not mention play the table note of their own number.
    for (int i = 0; i < kTuningKeyCount; i++)
        keyMap[static_cast<std::size_t>(i)] = i;
    double baseHz = kAnaMarkBaseHz;

    while (lines.Next(line)) {
        const std::string_view content = Trim(WithoutComment(line));
        if (content.empty())
            continue;
        if (content.front() == '[') {
            const std::size_t close = content.find(']');
            if (close == std::string_view::npos)
                return kTuningFileBadLine;
            // Text after the closing bracket is ignored, and the name is compared without regard
            // to case or repeated blanks.
            const std::string name = NormalisedKey(content.substr(1, close - 1));
            if (name == "scale end")
                break;
            if (name == "scale begin")
                section = Section::ScaleBegin;
            else if (name == "tuning")
                section = Section::Tuning;
            else if (name == "exact tuning")
                section = Section::ExactTuning;
            else if (name == "functional tuning")
                section = Section::FunctionalTuning;
            else if (name == "mapping")
                section = Section::Mapping;
            else
                section = Section::Other; // [Info], [Editor Specifics], ...
            // The header alone counts: a tuning section without notes is valid and gives equal
            // temperament from the standard base.
            if (section == Section::Tuning || section == Section::ExactTuning ||
                section == Section::FunctionalTuning)
                haveTuning = true;
            continue;
        }
        if (section == Section::None || section == Section::Other)
            continue;
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos)
            return kTuningFileBadLine;
        const std::string key = NormalisedKey(content.substr(0, equals));
        const std::string_view value = Unquoted(content.substr(equals + 1));

        if (section == Section::ScaleBegin) {
            if (key == "formatversion") {
                long long version = 0;
                if (!WholeInteger(value, 1000000, version))
                    return kTuningFileBadNumber;
                if (version >= 300)
                    return kTuningFileUnsupportedVersion;
            }
            continue;
        }
        if (section == Section::Mapping) {
            // "keyboard 5" and "key 5" mean the same. -1 from both words marks some other setting,
            // while -2 passes through to the range error below.
            int keyNumber = NoteKey(key, "keyboard");
            if (keyNumber == -1)
                keyNumber = NoteKey(key, "key");
            if (keyNumber == -1)
                continue; // "Loop Size" and the like
            if (keyNumber < 0)
                return kTuningFileBadMapping;
            long long tableNote = 0;
            if (!WholeInteger(value, 1000000, tableNote))
                return kTuningFileBadNumber;
            if (tableNote < 0 || tableNote > kTuningKeyCount - 1)
                return kTuningFileBadMapping;
            keyMap[static_cast<std::size_t>(keyNumber)] = static_cast<int>(tableNote);
            continue;
        }
        if (section == Section::ExactTuning && key == "basefreq") {
            // Used only after all lines are read, so it also applies to exact notes that come
            // before it. Notes from [Tuning] keep the fixed base.
            if (!WholeDecimal(value, baseHz))
                return kTuningFileBadNumber;
            if (!Tuning::IsUsableFrequency(baseHz))
                return kTuningFileBadFrequency;
            continue;
        }
        const int note = NoteKey(key, "note");
        if (note == -1)
            continue;
        if (note < 0)
            return kTuningFileBadLine;
        const std::size_t n = static_cast<std::size_t>(note);
        if (section == Section::FunctionalTuning) {
            const int status = ParseFormula(value, note, formulas[n]);
            if (status != kTuningFileOK)
                return status;
            continue;
        }
        double cents = 0.0;
        if (!WholeDecimal(value, cents))
            return kTuningFileBadNumber;
        if (section == Section::Tuning) {
            tuningCents[n] = cents;
            tuningSet[n] = true;
        } else {
            exactCents[n] = cents;
            exactSet[n] = true;
        }
    }
    if (!haveTuning)
        return kTuningFileNoTuning;

    std::array<double, kTuningKeyCount> table{};
    for (std::size_t i = 0; i < table.size(); i++) {
        // Cents count upwards from the frequency of note 0. The last branch is 100 cents per note,
        // so note 12 without a value lies 1200 cents above the base.
        if (exactSet[i])
            table[i] = baseHz * std::exp2(exactCents[i] / 1200.0);
        else if (tuningSet[i])
            table[i] = kAnaMarkBaseHz * std::exp2(tuningCents[i] / 1200.0);
        else
            table[i] = kAnaMarkBaseHz * std::exp2(static_cast<double>(i) / 12.0);
    }
    // Auto-completion: a note-relative rule carries on over the following
    // notes until one has a formula of its own, at most its count of notes.
    for (int note = 0; note < kTuningKeyCount; note++) {
        Formula const& f = formulas[static_cast<std::size_t>(note)];
        if (!f.present || f.fromAutoCompletion || f.absoluteHz || f.autoCount == 0)
            continue;
        // "#>-12 %1200 ~3" on note 60 gives notes 61 to 63 the same rule, each referring to the
        // note 12 below itself, because the offset and not the target is copied.
        for (int k = 1; k <= f.autoCount && note + k < kTuningKeyCount; k++) {
            Formula& next = formulas[static_cast<std::size_t>(note + k)];
            if (next.present)
                break;
            const int target = note + k + f.offset;
            if (target < 0 || target >= kTuningKeyCount)
                break;
            next = f;
            // Copies do not spread further; otherwise the last copy would start the count again
            // and run past the limit given in the file.
            next.autoCount = 0;
            next.fromAutoCompletion = true;
        }
    }
    const int resolved = ResolveFormulas(formulas, table);
    if (resolved != kTuningFileOK)
        return resolved;

    MicroTuning result;
    for (std::size_t key = 0; key < table.size(); key++) {
        // The mapping is applied after the formulas are resolved, so formulas refer to table notes
        // and not to keys. A table note that no key plays is not checked.
        const double hz = table[static_cast<std::size_t>(keyMap[key])];
        if (!Tuning::IsUsableFrequency(hz))
            return kTuningFileBadFrequency;
        result.hz[key] = hz;
        result.mapped[key] = true;
    }
    tuning = std::move(result);
    return kTuningFileOK;
}

// --- Files ------------------------------------------------------------------------

std::string TuningNameFromPath(char const* path)
{
    if (path == nullptr)
        return {};
    std::string_view name(path);
    // The folder is cut off before the dot is searched for, so a dot in a folder name does no
    // harm. "sets/My.Scale.scl" gives "My.Scale", and ".scl" gives an empty name.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

int LoadScalaTuning(char const* sclPath, char const* kbmPath, MicroTuning& tuning)
{
    if (sclPath == nullptr || !EndsWithNoCase(sclPath, ".scl"))
        return kTuningFileUnknownType;
    // A null or empty mapping path selects the default mapping built from the scale. Both
    // extensions are checked before either file is opened.
    const bool withMapping = kbmPath != nullptr && *kbmPath != '\0';
    if (withMapping && !EndsWithNoCase(kbmPath, ".kbm"))
        return kTuningFileUnknownType;
    PBuffer sclText;
    int status = LoadText(sclPath, sclText);
    if (status != kTuningFileOK)
        return status;
    ScalaScale scale;
    status = ReadScalaScale(TextOf(sclText), SizeOf(sclText), scale);
    if (status != kTuningFileOK)
        return status;
    KeyboardMapping mapping = DefaultKeyboardMapping(scale);
    if (withMapping) {
        PBuffer kbmText;
        status = LoadText(kbmPath, kbmText);
        if (status != kTuningFileOK)
            return status;
        status = ReadKeyboardMapping(TextOf(kbmText), SizeOf(kbmText), mapping);
        if (status != kTuningFileOK)
            return status;
    }
    MicroTuning result;
    status = MapScale(scale, mapping, result);
    if (status != kTuningFileOK)
        return status;
    // The description line of a Scala file may be blank, and the file name then stands in for it.
    if (result.name.empty())
        result.name = TuningNameFromPath(sclPath);
    tuning = std::move(result);
    return kTuningFileOK;
}

int LoadTuningFile(char const* path, MicroTuning& tuning)
{
    if (path == nullptr)
        return kTuningFileUnknownType;
    // A .kbm file is refused here, since a mapping has no pitches without a scale; it goes in
    // through LoadScalaTuning.
    if (EndsWithNoCase(path, ".scl"))
        return LoadScalaTuning(path, nullptr, tuning);
    if (!EndsWithNoCase(path, ".tun"))
        return kTuningFileUnknownType;
    PBuffer text;
    int status = LoadText(path, text);
    if (status != kTuningFileOK)
        return status;
    MicroTuning result;
    status = ReadAnaMarkTuning(TextOf(text), SizeOf(text), result);
    if (status != kTuningFileOK)
        return status;
    result.name = TuningNameFromPath(path);
    tuning = std::move(result);
    return kTuningFileOK;
}

// --- Handing over -------------------------------------------------------------------

int MakeTuningDef(MicroTuning const& tuning, TuningDef& definition)
{
    TArray<float> values{0, kTuningKeyCount};
    for (int note = 0; note < kTuningKeyCount; note++) {
        const std::size_t i = static_cast<std::size_t>(note);
        if (!tuning.mapped[i]) {
            // The table needs an entry for every key because its index is the note number.
            // Tuning::IsSilentNote recognises exactly 0 and only in absolute mode, which is why
            // `absolute` is set below.
            values.AddItem(0.0f); // the tuning's mark of a silent key
            continue;
        }
        if (!Tuning::IsUsableFrequency(tuning.hz[i]))
            return kTuningFileBadFrequency;
        const float hz = static_cast<float>(tuning.hz[i]);
        // Rounding to float can still land below the smallest normal float.
        if (!Tuning::IsUsableFrequency(static_cast<double>(hz)))
            return kTuningFileBadFrequency;
        values.AddItem(hz);
    }
    definition.name = PString(tuning.name);
    definition.absolute = true;
    definition.values = std::move(values);
    return kTuningFileOK;
}

double CentsFromEqualTemperament(double hz, int note)
{
    // Written as a negation so that NaN is caught as well. FormatCents shows the NaN returned here
    // as "--".
    if (!(hz > 0.0) || !std::isfinite(hz))
        return std::nan("");
    // Computed in double and without clamping the note, unlike Tuning::EqualTemperament, whose
    // float result would blur small differences. 432 Hz on note 69 gives about -31.77 cents.
    const double equal = 440.0 * std::exp2((note - 69) / 12.0);
    return 1200.0 * std::log2(hz / equal);
}

std::string FormatCents(double cents)
{
    if (!std::isfinite(cents))
        return "--";
    // Rounded here so that what rounds to zero shows "+0.00", never "-0.00".
    double rounded = std::fabs(cents) < 1e15 ? std::round(cents * 100.0) / 100.0 : cents;
    if (rounded == 0.0)
        rounded = 0.0;
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // it still fits.
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 2);
    if (result.ec != std::errc{})
        return "--";
    std::string out(text, result.ptr);
    // `to_chars` writes a minus sign but never a plus, so the plus is added here: 12.346 becomes
    // "+12.35".
    if (rounded >= 0.0)
        out.insert(out.begin(), '+');
    return out;
}
