// The About page and the texts behind it: the version line, the processor
// line against /proc/cpuinfo (read here independently), the system line,
// the problem report's escaping, the measurement's figure, and the page's
// buttons pressed through an editor in a test window, before and after the
// tree has moved to another window (a closed and reopened view).

#include "editor/settings/PerformanceMeasure.h"
#include "editor/settings/ProblemReport.h"
#include "editor/settings/ProcessorInfo.h"
#include "editor/settings/UpdateCheck.h"
#include "framework/KernelKit/PCPUFeatures.h"
#include "plugin/Plugin/VaxoFactory.h"
#include "presets/HardwareID.h"
#include "presets/SynthPreset.h"
#include "tests/editor/shell/EditorWindowFixture.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ui/SDLTestEnvironment.h"
#include "ui/containers/UITabGroup.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"

#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;
using test_support::FindAll;
using test_support::StringTexts;
using test_support::TestWindow;
using test_support::TestWindowHolder;

// --- the version line ----------------------------------------------------------------

TEST(AboutTexts, VersionLineNamesTheProductVersionAndLinux)
{
    EXPECT_STREQ(VaxoVersionText(), kVaxoVersion);
    // The three flags after the window add, in turn, the product name, the version and the build
    // date. The part in brackets appears whichever of them is set, and a null window adds no
    // presenter to it.
    EXPECT_EQ(std::string(GetExtendedVersionInfo(nullptr, false, true, false).String()),
              std::string("Version ") + kVaxoVersion + " (VST3 Linux x64)");
    EXPECT_EQ(std::string(GetExtendedVersionInfo(nullptr, true, false, false).String()),
              "Vaxo (VST3 Linux x64)");
    const std::string dated = GetExtendedVersionInfo(nullptr, false, true, true).String();
    // The date differs from build to build, so only its shape is matched. The class [ 1-3] takes
    // the space that stands before a one-digit day, as in "Sep  6 2025".
    EXPECT_TRUE(
        std::regex_match(dated, std::regex(R"(Version [0-9.]+ \(VST3 Linux x64\) \(Built on )"
                                           R"([A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\))")))
        << dated;
}

// In an SDL window the line names what presents it: the window surface by
// default, else the renderer the render driver setting named.
class AboutSDLTexts : public test_support::SDLWindowTest
{
};

TEST_F(AboutSDLTexts, VersionLineNamesWhatPresentsTheWindow)
{
    // An empty driver setting stands for the default, so its expected text differs from the
    // setting. A named driver is shown under its own name.
    const struct {
        const char* driver;
        const char* shown;
    } cases[] = {{"", "window surface"}, {"software", "software"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.driver);
        // The setting is global and goes in before the window is made, so that each window is
        // presented in the way its case names.
        sdl_render_driver = test.driver;
        UIWindowSDL* window = NewWindow();
        // With all three flags false only the bracketed part is left, which makes the presenter's
        // name the only thing that varies between the cases.
        EXPECT_EQ(std::string(GetExtendedVersionInfo(window, false, false, false).String()),
                  std::string("(VST3 Linux x64 ") + test.shown + ")");
        window->Quit();
    }
    // The setting outlives this test, so it goes back to the empty default for the tests that run
    // later in the same process.
    sdl_render_driver = "";
}

TEST(AboutTexts, BuildDateHasTheDayRightAlignedInTwoPlaces)
{
    struct Case {
        long date;
        char const* text;
    };
    // The digits are year, month and day: 20250906 is 2025, 09 and 06. A day below ten gets a
    // space for its leading zero, hence the two spaces in "Sep  6 2025". Month 13, day 0, a zero
    // and a negative number each give an empty text rather than a partly filled one.
    Case const cases[] = {{20250906, "Sep  6 2025"},
                          {20261215, "Dec 15 2026"},
                          {20240101, "Jan  1 2024"},
                          {20241331, ""},
                          {20240100, ""},
                          {0, ""},
                          {-20240101, ""}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_STREQ(FormatBuildDate(c.date).String(), c.text);
    }
}

// --- the processor line ----------------------------------------------------------------

// "key: value" of the first processor in /proc/cpuinfo.
std::map<std::string, std::string> FirstCpuinfoEntry(int* processors)
{
    // The map takes fields only while the count of processors is 1, but the loop reads the whole
    // file, because the caller needs the full count as well.
    std::map<std::string, std::string> entry;
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    *processors = 0;
    while (std::getline(file, line)) {
        const std::size_t colon = line.find(':');
        // The blank lines between processors have no colon and are passed over.
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // The file pads keys with tabs before the colon; they must go, or a lookup of "flags"
        // would miss the key.
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // Skips the colon and the space after it. A line that ends at its colon has no value, and
        // the length check keeps substr from throwing on a start past the end.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        // Counting comes before storing, so the line that opens the first processor is stored with
        // it and the line that opens the second already ends the storing.
        if (key == "processor")
            (*processors)++;
        if (*processors == 1 && entry.count(key) == 0)
            entry[key] = value;
    }
    return entry;
}

TEST(AboutTexts, ProcessorFeaturesAgreeWithProcCpuinfo)
{
    int processors = 0;
    auto entry = FirstCpuinfoEntry(&processors);
    // Kernels for other architectures may name this line differently; without it there is nothing
    // to compare with.
    if (entry.count("flags") == 0)
        GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    // Whole words are kept, so looking for "avx" cannot be satisfied by "avx2" or "avx512f".
    std::set<std::string> flags;
    std::istringstream words(entry["flags"]);
    for (std::string word; words >> word;)
        flags.insert(word);

    const std::string info = GetProcessorInfo().String();
    // The kernel lists SSE3 as "pni" and drops the AVX flags when it does
    // not save their state: the same rule as ours.
    struct Feature {
        char const* name;
        char const* flag;
    };
    Feature const features[] = {{"SSE3", "pni"},       {"SSSE3", "ssse3"}, {"SSE4_1", "sse4_1"},
                                {"SSE4_2", "sse4_2"},  {"AVX", "avx"},     {"AVX2", "avx2"},
                                {"AVX512F", "avx512f"}};
    for (Feature const& feature : features) {
        SCOPED_TRACE(feature.name);
        const std::string expected =
            std::string(feature.name) + "=" + (flags.count(feature.flag) != 0 ? "1" : "0");
        // The name must follow the start of the text, a space or a newline; otherwise SSE3 would
        // also be found inside SSSE3. The value must be a single 0 or 1, closed by a comma or by
        // the end of the line.
        const std::regex field(std::string("(^|[ \\n])") + feature.name + "=[01](,|\\r)");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(info, match, field)) << info;
        // AVX512F is the last feature in its line, so a carriage return follows it where the
        // others have a comma.
        EXPECT_NE(info.find(expected + (std::string(feature.name) == "AVX512F" ? "\r" : ",")),
                  std::string::npos)
            << info;
    }
    // A search backwards that may start only at position 0 is a prefix test: it gives 0 when the
    // text begins with the pattern and npos otherwise.
    EXPECT_EQ(info.rfind("Processor Info: Vendor: " + entry["vendor_id"] + ", Family: ", 0), 0u)
        << info;
    EXPECT_NE(info.find("\r\nHardware concurrency: " + std::to_string(processors) + "\r\n"),
              std::string::npos)
        << info;
}

// The result does not depend on the machine: a masked feature reads 0 whether or not the processor
// has it.
TEST(AboutTexts, FeaturesTheProcessorLacksReadZero)
{
    // Taking features away is what a processor without them looks like.
    SetCPUFeatureMaskForTesting(
        ~(CPUFeatureBit(CPUFeature::kAVX512F) | CPUFeatureBit(CPUFeature::kSSE4_2)));
    const std::string info = GetProcessorInfo().String();
    // The mask is global. It is lifted as soon as the text has been made, so later tests see the
    // real processor again.
    ResetCPUFeatureMaskForTesting();
    // The neighbours in the pattern matter: they pin the whole field and its place in the list,
    // not just a "=0" somewhere.
    EXPECT_NE(info.find(", SSE4_2=0, AVX="), std::string::npos) << info;
    EXPECT_NE(info.find(", AVX512F=0\r\nHardware concurrency: "), std::string::npos) << info;
}

// --- the system line ---------------------------------------------------------------------

TEST(AboutTexts, PrettyNameIsReadFromOsRelease)
{
    struct Case {
        char const* text;
        char const* name;
    };
    // In order: a double-quoted value that is not on the first line, a bare one, a single-quoted
    // one without a final newline, escaped quotes, a control character that is dropped, a longer
    // key that merely ends in the wanted one, and empty text. The last two find no name and give
    // an empty string.
    Case const cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Arch\n", "Arch"},
        {"PRETTY_NAME='Single quoted'", "Single quoted"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"PRETTY_NAME=\"Tab\there\"\n", "Tabhere"},
        {"XPRETTY_NAME=\"no\"\nNAME=x\n", ""},
        {"", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(ParsePrettyName(c.text, std::strlen(c.text)).String(), c.name);
    }
    // An overlong value is cut to exactly the limit, not refused.
    const std::string longName = "PRETTY_NAME=" + std::string(5000, 'x');
    EXPECT_EQ(ParsePrettyName(longName.data(), longName.size()).Length(),
              static_cast<int>(kMaxPrettyNameLength));
}

TEST(AboutTexts, SystemLineStartsWithLinuxAndEndsWithTheKernelRelease)
{
    const std::string line = GetSystemInfoLine().String();
    EXPECT_EQ(line.rfind("Linux", 0), 0u);
    std::ifstream release("/proc/sys/kernel/osrelease");
    std::string kernel;
    // Where the kernel release cannot be read, only the start of the line is checked.
    if (std::getline(release, kernel)) {
        EXPECT_NE(line.find("(" + kernel + ")"), std::string::npos) << line;
    }
}

// --- the problem report ------------------------------------------------------------------

TEST(AboutProblemReport, OutsideTextIsEscapedSoItCanNeitherEndNorAddAField)
{
    // The name, author and file name hold the characters that would break a mail address if left
    // bare: a line break, &, ?, #, % and +. The numbers have distinct digits, so a swapped or
    // decimal field would show.
    SynthPreset preset;
    preset.name = "Line\nbreak & more?";
    preset.author = "A#b 100%";
    preset.version = 0x154;
    preset.instrument_type = 0x20;
    preset.tags = 0x1234ull;
    preset.id = 0xABCDEF0123ull;
    preset.file_name = "Pad+1.vaxo";
    const std::string body =
        MakeProblemReportBody("Linux Debian 12 (6.1.0)", "CPU\r\nok\r\n", preset).String();

    // Each line break of the processor text becomes %0D%0A, and one more is put between the system
    // line and that text.
    EXPECT_EQ(body.rfind("Linux%20Debian%2012%20(6.1.0)%0D%0ACPU%0D%0Aok%0D%0A", 0), 0u) << body;
    // The numbers appear in hexadecimal without a prefix: 0x154 reads sw=154. A plus sign is
    // escaped too, since some readers of such an address take a bare one for a space.
    EXPECT_NE(body.find("Preset%20name:%20'Line%0Abreak%20%26%20more%3F',%20author:%20'A%23b%20"
                        "100%25',%20sw=154,%20type=20,%20tags=1234,%20id=ABCDEF0123%0D%0A"
                        "Preset%20file%20name:%20'Pad%2B1.vaxo'%0D%0A%0D%0AExplain%20issue"),
              std::string::npos)
        << body;
    // Nothing but URL characters and well-formed escapes.
    EXPECT_TRUE(
        std::regex_match(body, std::regex(R"(([A-Za-z0-9\-._~!$'()*,;:@/=]|%[0-9A-F]{2})*)")))
        << body;

    const std::string subject = MakeProblemReportSubject("1.5.4", 0x1F2Eu).String();
    EXPECT_EQ(subject, "Vaxo v1.5.4 (x64) Bug Report (#1F2E)");
    // The subject goes in as plain text and comes out escaped, while the body passed here has
    // already been escaped by MakeProblemReportBody.
    const std::string address =
        MakeProblemReportAddress("support@x.example", PString(subject.c_str()), body.c_str())
            .String();
    EXPECT_EQ(address.rfind("mailto:support@x.example?subject=Vaxo%20v1.5.4%20(x64)%20Bug%20"
                            "Report%20(%231F2E)&body=Linux",
                            0),
              0u)
        << address;
}

// --- the measurement's figure ---------------------------------------------------------------

TEST(AboutMeasurement, FigureIsPartialsTimesSoundTimeOverRunTime)
{
    struct Case {
        std::int64_t microseconds;
        char const* text;
    };
    // The figure is 10,000,000,000 divided by the microseconds: 2,000,000 gives 5000, and
    // 3,000,000 gives 3333 with the fraction dropped. One microsecond would give ten thousand
    // million, more than an int holds, so the largest int is shown. Zero and negative times count
    // as a failure and are never divided by.
    Case const cases[] = {
        {10'000'000, "Approx. 1000 partials can be rendered simultaneously on a single "
                     "processor core"},
        {2'000'000, "Approx. 5000 partials can be rendered simultaneously on a single "
                    "processor core"},
        {3'000'000, "Approx. 3333 partials can be rendered simultaneously on a single "
                    "processor core"},
        {1, "Approx. 2147483647 partials can be rendered simultaneously on a single "
            "processor core"},
        {0, "The measurement failed."},
        {-1, "The measurement failed."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.microseconds);
        EXPECT_STREQ(PerformanceMeasure::ResultText(c.microseconds).String(), c.text);
    }
}

// --- the page in the editor ---------------------------------------------------------------

// Records what the link launcher is handed instead of opening it.
class LaunchLog
{
public:
    LaunchLog()
    {
        // The launcher is shared by every link string and holds a pointer to this object, so the
        // log must live for as long as it is installed.
        UIURLString::SetLauncher([this](char const* address) {
            std::lock_guard<std::mutex> lock(fMutex);
            fAddresses.emplace_back(address);
            return 0;
        });
    }
    // The body of a destructor runs before the members go, so the launcher is removed while the
    // list and its mutex still exist.
    ~LaunchLog() { UIURLString::SetLauncher(nullptr); }
    // A copy would take the launcher away when it was destroyed, while the first log still relied
    // on it.
    LaunchLog(LaunchLog const&) = delete;
    LaunchLog& operator=(LaunchLog const&) = delete;
    std::vector<std::string> Addresses()
    {
        // The list is copied under the lock, so the caller can go through it while further
        // addresses arrive.
        std::lock_guard<std::mutex> lock(fMutex);
        return fAddresses;
    }

private:
    std::mutex fMutex;
    std::vector<std::string> fAddresses;
};

class AboutPageTest : public EditorWindowFixture
{
protected:
    // Finds the page by climbing from its update button; the callers hold the view lock meanwhile.
    // A missing tab group, or one without exactly four tabs, gives null.
    UIElement* AboutPage(QorinEditor* editor)
    {
        auto* tabs = dynamic_cast<UITabGroup*>(editor->fSettingsTabGroup);
        if (tabs == nullptr || tabs->CountTabs() != 4)
            return nullptr;
        UIElement* page = editor->fAboutUpdateButton;
        // Stops at the element directly below the nearest tab group, which is the whole page.
        // Going one step further would bring in the strings and buttons of the other pages.
        while (page != nullptr && page->Parent() != nullptr && page->Parent() != tabs &&
               dynamic_cast<UITabGroup*>(page->Parent()) == nullptr)
            page = page->Parent();
        return page;
    }
    std::string Text(UIString* string)
    {
        // The check is non-fatal because an ASSERT returns without a value and so does not compile
        // in a function that returns a string.
        EXPECT_TRUE(Window()->LockViewHierarchy());
        std::string text = string->Text() != nullptr ? string->Text() : "";
        Window()->UnlockViewHierarchy();
        return text;
    }
};

TEST_F(AboutPageTest, PageShowsNamesVersionAndTheFourActions)
{
    QorinEditor* editor = OpenEditor();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    UIElement* page = AboutPage(editor);
    ASSERT_NE(page, nullptr);
    const auto texts = StringTexts(page);
    const std::vector<std::string> expected = {
        "Vaxo", "Modular Additive Synthesis",
        GetExtendedVersionInfo(Window(), false, true, true).String()};
    // Must be fatal: the next line copies three elements and would run past the end of a shorter
    // list.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3), expected);
    std::vector<std::string> labels;
    for (UIButton* button : FindAll<UIButton>(page))
        labels.emplace_back(button->Label().String());
    // The order counts as well as the labels, since the guide and report test picks its buttons by
    // index.
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "['upda'] Check For Updates", "['timr'] Measure CPU Performance",
                          "['book'] Open User Guide", "['mail'] Send Bug Report"}));
    EXPECT_NE(editor->fAboutLogo, nullptr);
    EXPECT_EQ(editor->fAboutUpdateState, 2);
    Window()->UnlockViewHierarchy();
}

TEST_F(AboutPageTest, WithoutAnAddressTheCheckSaysSoAndStartsNothing)
{
    QorinEditor* editor = OpenEditor();
    editor->AboutUpdateButtonPressed();
    EXPECT_EQ(Text(editor->fAboutUpdateStatus).rfind("No update service is configured", 0), 0u);
    // The check object is made even when there is nothing to ask, so it can be questioned about a
    // running request.
    ASSERT_NE(editor->fUpdateCheck, nullptr);
    EXPECT_FALSE(editor->fUpdateCheck->IsRunning());
    EXPECT_EQ(editor->fAboutUpdateState, 2);
}

TEST_F(AboutPageTest, GuideAndReportGoToTheLauncherAsWebAndMailAddresses)
{
    LaunchLog log;
    QorinEditor* editor = OpenEditor();
    // The line break must survive the whole way from the current preset to the mail address, where
    // it is looked for as %0A.
    editor->ChangeCurrentPreset([&](SynthPreset& preset) { preset.name = "Two\nlines"; });
    ASSERT_TRUE(Window()->LockViewHierarchy());
    UIElement* page = AboutPage(editor);
    std::vector<UIButton*> buttons = FindAll<UIButton>(page);
    Window()->UnlockViewHierarchy();
    ASSERT_EQ(buttons.size(), 4u);
    // Indices 2 and 3 are the user guide and the bug report, in the page's button order.
    buttons[2]->DoPress(1);
    buttons[3]->DoPress(1);
    const auto addresses = log.Addresses();
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].rfind("https://", 0), 0u) << addresses[0];
    const std::string mail = addresses[1];
    // The prefix stops at the escaped # because the number after it is not fixed by this test.
    EXPECT_EQ(mail.rfind(std::string("mailto:") + kProblemReportAddress + "?subject=Vaxo%20v" +
                             kVaxoVersion + "%20(x64)%20Bug%20Report%20(%23",
                         0),
              0u)
        << mail;
    EXPECT_NE(mail.find("&body=Linux"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Preset%20name:%20'Two%0Alines'"), std::string::npos) << mail;
}

TEST_F(AboutPageTest, AfterTheViewReopensThePageChangesInTheNewWindow)
{
    QorinEditor* editor = OpenEditor();
    auto* second = new TestWindow(kWidth, kHeight);
    TestWindowHolder secondHolder(second);
    MoveEditorTree(editor, Window(), second);
    // The old window goes, as a closed view's does.
    fWindow.reset();

    editor->AboutUpdateButtonPressed();
    ASSERT_TRUE(second->LockViewHierarchy());
    EXPECT_EQ(std::string(editor->fAboutUpdateStatus->Text()).rfind("No update service", 0), 0u);
    EXPECT_EQ(editor->fAboutUpdateStatus->Window(), second);
    second->UnlockViewHierarchy();

    // Back to a window of the fixture for the editor's end.
    auto* third = new TestWindow(kWidth, kHeight);
    // The second window's holder is local and goes when the test body ends, before the fixture is
    // torn down. The tree must have left it by then, for a window that the fixture owns.
    fWindow = std::make_unique<TestWindowHolder>(third);
    MoveEditorTree(editor, second, third);
}

} // namespace
