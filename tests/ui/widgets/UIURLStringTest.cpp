/*
 * Checks how a link widget picks its action, colours and sizes itself, and hands addresses to the
 * system. The widget tests build a running window, replay scripted pointer input through it, wait
 * until the input has been handled, and only then read the results. The address tests call the
 * static launch functions directly, with no window. Both kinds install a recording launcher in
 * place of the real one, so nothing is opened and each test can compare the exact addresses passed
 * on. The size test uses a window that only counts requests.
 */
#include "ui/widgets/UIURLString.h"

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/RenderingKit/PText2.h"

#include "tests/support/BoundedWait.h"
#include "tests/support/DefaultFontEngine.h"
#include "tests/support/NullElementWindow.h"
#include "tests/support/ui/TestWindow.h"
#include "tests/support/ui/WindowInputFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using test_support::DefaultFontEngine;
using test_support::TestWindow;
using test_support::UnderViewLock;

// The two colours must differ, since the hover test tells a link's state only from the colour its
// text was drawn in.
constexpr std::uint32_t kNormal = 0xFF112233;
constexpr std::uint32_t kHover = 0xFF445566;
constexpr std::uint32_t kFirstCode = 0x4C6E6B31;  // 'Lnk1'
constexpr std::uint32_t kSecondCode = 0x4C6E6B32; // 'Lnk2'

// Records what reaches the system, from any thread.
class LauncherLog
{
public:
    LauncherLog()
    {
        // The launcher is set through a static function and the lambda holds this object's
        // address. The log therefore must not be copied or moved, must clear the launcher before
        // it dies, and should be the only one alive at a time. The lock covers both the list and
        // the answer, because a press may launch from the window's side while the test thread
        // reads.
        UIURLString::SetLauncher([this](const char* address) {
            std::lock_guard<std::mutex> guard(fMutex);
            fAddresses.push_back(address);
            return fAnswer;
        });
    }
    ~LauncherLog() { UIURLString::SetLauncher(nullptr); }
    LauncherLog(const LauncherLog&) = delete;
    LauncherLog& operator=(const LauncherLog&) = delete;

    // Returns what was launched since the last call and leaves the log empty, so each table row is
    // compared with its own launches only. The swap keeps the time under the lock short.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        std::vector<std::string> taken;
        taken.swap(fAddresses);
        return taken;
    }
    // Sets what later launches return to the widget code. The initial 0 counts as success; the
    // last address test uses -1 to produce kLaunchFailed.
    void Answer(int answer)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fAnswer = answer;
    }

private:
    std::mutex fMutex;
    std::vector<std::string> fAddresses;
    int fAnswer = 0;
};

// A running window whose plain root holds the links at frames the test
// gives them.
class UIURLStringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fWindow = new TestWindow(400, 200);
        fRoot = test_support::PlainElement(PRect(0, 0, 400, 200), "root");
        fWindow->SetRootElement(fRoot, false, true, false);
        fWindow->SetInitialFrame(PRect(0, 0, 400, 200));
        ASSERT_NE(fWindow->Run(), 0);
        fWindow->OpenWindow();
        fWindow->RunMainThreadPass();
    }
    // Runs before the fixture's members are destroyed, so the window is told to quit while the
    // launcher log and the font engine still exist.
    void TearDown() override { fWindow->Quit(); }

    // Adds the link in row `row` (20 pixels each).
    template <typename T> T* Add(T* link, int row)
    {
        // The window is already running, so the element tree may be changed only under the view
        // lock.
        UnderViewLock(fWindow, [&] { fRoot->AddElement(link); });
        fWindow->RunMainThreadPass();
        // Position and size are set after the pass, so that a layout done in the pass can't
        // replace them. Row 2 starts at y = 10 + 20 * 2 = 50 and is 18 high, which leaves a gap of
        // 2 before row 3 at y = 70.
        link->MoveTo(PPoint(10, 10 + 20.0f * row), false);
        link->ResizeTo(200, 18, false);
        return link;
    }
    // Gives a point 5 pixels in from the link's top left corner; for row 1 that is (15, 35). The
    // link's frame can be used as a window position because its parent, the root, starts at (0,
    // 0).
    static PPoint Inside(UIElement* element)
    {
        const PRect frame = element->Frame();
        return PPoint(frame.left + 5, frame.top + 5);
    }
    // Moves, presses and releases at one point, then waits until the input is handled. Without
    // that wait the caller could read its counters or the launcher log too early. The pointer
    // stays over the link afterwards, which the hover test relies on.
    void Press(UIElement* element, int clicks = 1)
    {
        // The pointer moves over the link first, as it does on a screen.
        fWindow->Move(Inside(element))
            .Press(Inside(element), 1, 0, clicks)
            .ReleaseButtons(Inside(element));
        fWindow->ReplayScript();
        test_support::WaitForInputIdle(fWindow);
    }
    void MoveTo(PPoint point)
    {
        fWindow->Move(point);
        fWindow->ReplayScript();
        test_support::WaitForInputIdle(fWindow);
    }
    // The colour the link's text was last drawn in.
    std::uint32_t DrawnColor(UIURLString* link)
    {
        // The text object keeps the colour of its last drawing, so a redraw is forced and run
        // first; otherwise the value could date from before the latest pointer move.
        link->Invalidate(false);
        fWindow->RunMainThreadPass();
        return link->TextObject()->Color();
    }

    // Declared before the log and the window pointer, so the font engine exists before SetUp()
    // creates a window and is destroyed after the log.
    DefaultFontEngine fEngine;
    LauncherLog fLauncher;
    TestWindow* fWindow = nullptr;
    UIElement* fRoot = nullptr;
};

using Lines = std::vector<std::string>;

// Each press runs the first action present: the multi-click function for
// two or more clicks, the press function, else the address (mail for a bare
// address with an at sign).
TEST_F(UIURLStringTest, PressRunsTheFirstActionPresent)
{
    Lines calls;
    auto* both = Add(new UIURLString(
                         "both", [&calls](UIURLString*) { calls.push_back("press"); }, false),
                     0);
    both->fMultiClickFunction = [&calls](UIURLString*) { calls.push_back("multi"); };
    auto* single = Add(
        new UIURLString(
            "single",
            [&calls](UIURLString* link) { calls.push_back(std::string("press ") + link->Text()); },
            false),
        1);
    auto* url = Add(
        new UIURLString("Guide", "https://vaxo.example/guide.pdf", nullptr, kNormal, kHover, true),
        2);
    auto* mail = Add(new UIURLString("support@vaxo.example", false), 3);
    auto* web = Add(new UIURLString("https://vaxo.example", false), 4);
    auto* schemeMail =
        Add(new UIURLString("Write", "mailto:a@vaxo.example", nullptr, kNormal, kHover, false), 5);
    auto* bare = Add(new UIURLString("Presets", false), 6);
    // A menu entry closes its menu: the link goes while its function runs.
    auto* closing = Add(new UIURLString("Close", nullptr, kNormal, kHover, false), 7);
    closing->OnPress([this, &calls](UIURLString* link) {
        // The link is taken out of the tree while its own function is still running. The function
        // then goes on to use its captured reference to the call list, so this row also checks
        // that the function stays usable after the removal.
        EXPECT_EQ(UnderViewLock(fWindow, [&] { return fRoot->RemoveElement(link, false); }), 0);
        calls.push_back("closed");
    });

    // One press and its full outcome: the functions called and the addresses launched. Both lists
    // are compared whole, so an extra action fails the row as surely as a missing one.
    struct Step {
        UIElement* link;
        int clicks;
        Lines calls;
        Lines launched;
    };
    // The rows cover the fallbacks too. A double click on "single", which has no multi-click
    // function, runs the press function once; a double click on "web" launches once, not twice.
    // The bare address gains a mailto scheme and empty fields, while the one that already has the
    // scheme goes out unchanged. "Presets" has no action, so nothing happens.
    const Step steps[] = {
        {both, 1, {"press"}, {}},
        {both, 2, {"multi"}, {}},
        {single, 2, {"press single"}, {}},
        {url, 1, {}, {"https://vaxo.example/guide.pdf"}},
        {mail, 1, {}, {"mailto:support@vaxo.example?subject=&body="}},
        {web, 2, {}, {"https://vaxo.example"}},
        {schemeMail, 1, {}, {"mailto:a@vaxo.example"}},
        {bare, 1, {}, {}},
        {closing, 1, {"closed"}, {}},
    };
    for (const Step& step : steps) {
        // The distance from the start of the array is the row number, which names the failing
        // step.
        SCOPED_TRACE(std::to_string(&step - steps));
        calls.clear();
        Press(step.link, step.clicks);
        EXPECT_EQ(calls, step.calls);
        EXPECT_EQ(fLauncher.Take(), step.launched);
    }
    // Eight links were added and the closing one removed itself, so seven remain.
    EXPECT_EQ(fRoot->CountChildren(), 7);
}

class RecordingContext : public Context
{
public:
    RecordingContext() : Context(nullptr, "link target") {}
    int MessageReceived(PMessage* message) override
    {
        // A wrong message adds 100 instead of 1, so it can't pass for a right one: one right and
        // one wrong give 101, not the expected 2.
        received += message->what == kFirstCode ? 1 : 100;
        return 0;
    }
    std::atomic<int> received{0};
};

// Kept outside the test because the message handler is a lambda without captures. The test sets it
// to 0 first, since the value would otherwise carry over when the test is repeated in one process.
std::atomic<int> sHandled{0};

// A message link posts a copy of its message to the window's looper,
// addressed to its context, or to the window's handlers when it has none;
// the message given to it stays the caller's.
TEST_F(UIURLStringTest, MessageLinkPostsACopyToTheWindowsLooper)
{
    auto* context = new RecordingContext();
    UIURLString* targeted = nullptr;
    UIURLString* untargeted = nullptr;
    {
        // Both messages are destroyed at the end of this block, before any press. The links can
        // only post the right codes later if they made their own copies.
        PMessage first(kFirstCode);
        targeted = Add(new UIURLString("first", &first, nullptr, kNormal), 0);
        PMessage second(kSecondCode);
        untargeted = Add(new UIURLString("second", &second, nullptr, kNormal), 1);
    }
    targeted->SetContext(context);
    sHandled = 0;
    (void)fWindow->AddMessageHandler(
        kSecondCode,
        [](void*, PMessage* message) {
            sHandled += message->Target() == nullptr ? 1 : 100;
            return true;
        },
        nullptr);

    // One single and one double click on the targeted link must give exactly two messages: a
    // double click posts once, like a single one.
    Press(targeted);
    Press(targeted, 2);
    Press(untargeted);
    // Posting is asynchronous, so the test waits for the counts to be reached. The waits accept
    // larger values; the exact comparisons after them reject surplus or wrong messages that have
    // arrived.
    EXPECT_TRUE(test_support::WaitUntil([&] { return context->received.load() >= 2; }));
    EXPECT_TRUE(test_support::WaitUntil([] { return sHandled.load() >= 1; }));
    EXPECT_EQ(context->received.load(), 2);
    EXPECT_EQ(sHandled.load(), 1);
    EXPECT_TRUE(fLauncher.Take().empty());

    // The link lives on until the window quits, so it is detached from the context before the test
    // gives up its own reference.
    targeted->SetContext(nullptr);
    (void)context->Release();
}

// The hover colour follows the pointer; a message link drops it right after
// its press, a function link keeps it until the pointer leaves; a hovered
// link keeps it even when disabled.
TEST_F(UIURLStringTest, HoverColourFollowsPointerAndPress)
{
    int presses = 0;
    auto* function = Add(new UIURLString("function", nullptr, kNormal, kHover, false), 0);
    function->OnPress([&presses](UIURLString*) { presses++; });
    PMessage message(kFirstCode);
    auto* posting = Add(new UIURLString("message", &message, nullptr, kNormal), 1);
    const PPoint outside(390, 190);
    const std::uint32_t disabled = fWindow->MakeDisabledColor(kNormal);
    // If the disabled colour equalled the normal one, the last check of this test could not tell
    // the two states apart.
    ASSERT_NE(disabled, kNormal);

    EXPECT_EQ(DrawnColor(function), kNormal);
    MoveTo(Inside(function));
    EXPECT_EQ(DrawnColor(function), kHover);
    MoveTo(outside);
    EXPECT_EQ(DrawnColor(function), kNormal);

    // Press() leaves the pointer on the link, so the hover colour is expected until the move
    // outside.
    Press(function);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(DrawnColor(function), kHover);
    MoveTo(outside);
    EXPECT_EQ(DrawnColor(function), kNormal);

    Press(posting);
    EXPECT_EQ(DrawnColor(posting), kNormal);
    // The press dropped the hover colour although the pointer never left. Leaving and entering
    // again brings it back, in the default hover colour because this constructor call gave none.
    MoveTo(outside);
    MoveTo(Inside(posting));
    EXPECT_EQ(DrawnColor(posting), UIURLString::kDefaultHoverColor);

    ASSERT_TRUE(fWindow->LockViewHierarchy());
    posting->SetEnabled(false);
    fWindow->UnlockViewHierarchy();
    EXPECT_EQ(DrawnColor(posting), UIURLString::kDefaultHoverColor);
    ASSERT_TRUE(fWindow->LockViewHierarchy());
    // The exit is handed to the link directly, under the lock, so the result doesn't depend on
    // whether the window sends pointer moves to a disabled element. Only now does the disabled
    // colour show.
    posting->MouseMoved(outside, UI_TRANSIT_EXITED, nullptr);
    fWindow->UnlockViewHierarchy();
    EXPECT_EQ(DrawnColor(posting), disabled);
}

// The mail link as the mail program gets it: fields percent-encoded, so no
// user text adds a field or breaks an escape.
TEST(UIURLStringMailTest, ComposesEncodedMailLinks)
{
    LauncherLog launcher;
    struct Case {
        const char* what;
        const char* address;
        const char* subject;
        const char* body;
        const char* link;
    };
    // Each kind of line break in a body, "\n", "\r\n" or "\r", becomes one %0D%0A, and an already
    // escaped pair is kept as a break, with its hex digits in upper case. Any other percent sign
    // is text: "%26" becomes "%2526", and the incomplete "%0D%0" becomes "%250D%250". Null fields
    // give the same link as empty ones, and an empty address is accepted.
    const Case cases[] = {
        {"plain", "support@vaxo.example", "Hi there", "x=1, y:2",
         "mailto:support@vaxo.example?subject=Hi%20there&body=x%3D1%2C%20y%3A2"},
        {"no fields", "a@b.example", nullptr, nullptr, "mailto:a@b.example?subject=&body="},
        {"empty address", "", "s", "b", "mailto:?subject=s&body=b"},
        {"added field", "a@b.example", "Hi", "hi&cc=evil@x.example",
         "mailto:a@b.example?subject=Hi&body=hi%26cc%3Devil@x.example"},
        {"separators in subject", "a@b.example", "a?b#c%d+e", "",
         "mailto:a@b.example?subject=a%3Fb%23c%25d%2Be&body="},
        {"field names before '='", "a@b.example", "subject=1", "body=2 mailto:x",
         "mailto:a@b.example?subject=subject%3D1&body=body%3D2%20mailto%3Ax"},
        {"address with fields", "a@b.example?cc=evil@x.example&bcc=y", "", "",
         "mailto:a@b.example%3Fcc%3Devil@x.example%26bcc%3Dy?subject=&body="},
        {"address blank", "Vaxo Support <s@b.example>", "", "",
         "mailto:Vaxo%20Support%20%3Cs@b.example%3E?subject=&body="},
        {"line breaks", "a@b.example", "", "one\ntwo\r\nthree\rfour",
         "mailto:a@b.example?subject=&body=one%0D%0Atwo%0D%0Athree%0D%0Afour"},
        {"escaped line breaks", "a@b.example", "", "Linux 6.1%0D%0AExplain%0d%0a",
         "mailto:a@b.example?subject=&body=Linux%206.1%0D%0AExplain%0D%0A"},
        {"other escapes", "a@b.example", "", "100% %0D%0 %26",
         "mailto:a@b.example?subject=&body=100%25%20%250D%250%20%2526"},
        {"control bytes", "a@b.example", "tab\there", "bell\a",
         "mailto:a@b.example?subject=tab%09here&body=bell%07"},
        {"UTF-8", "a@b.example", "Grüße", "-∞ dB",
         "mailto:a@b.example?subject=Gr%C3%BC%C3%9Fe&body=-%E2%88%9E%20dB"},
        {"kept", "a@b.example", "", "a-b_c.d~e!$()*/;@",
         "mailto:a@b.example?subject=&body=a-b_c.d~e!$()*/;@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UIURLString::LaunchEMail(c.address, c.subject, c.body), UIURLString::kLaunchOK);
        // Comparing with a list of one also checks that each call launches exactly once.
        EXPECT_EQ(launcher.Take(), Lines{c.link});
    }
}

// Addresses that could open anything but a web page or a mail draft, or
// would break the command line, never reach the system.
TEST(UIURLStringMailTest, RefusedAddressesNeverReachTheLauncher)
{
    LauncherLog launcher;
    const std::string longest =
        "https://vaxo.example/" + std::string(UIURLString::kMaxAddressLength - 21, 'a');
    const std::string tooLong = longest + "a";
    // This body alone fills the whole limit, so the scheme, address and field names around it push
    // the link over.
    const std::string longBody(UIURLString::kMaxAddressLength, 'a');
    // The limit applies to the encoded link: 22000 ampersands become 22000 * 3 = 66000 bytes of
    // "%26".
    const std::string growingBody(22000, '&'); // three bytes each once encoded

    struct Web {
        const char* address;
        int status;
    };
    const Web web[] = {
        {"https://vaxo.example/guide.pdf", UIURLString::kLaunchOK},
        {"HTTP://vaxo.example", UIURLString::kLaunchOK},
        {"mailto:a@vaxo.example?subject=Hi%20there", UIURLString::kLaunchOK},
        {"https://[::1]:8080/a?b=c#d", UIURLString::kLaunchOK},
        {longest.c_str(), UIURLString::kLaunchOK},
        {tooLong.c_str(), UIURLString::kLaunchTooLong},
        {nullptr, UIURLString::kLaunchRefused},
        {"", UIURLString::kLaunchRefused},
        {"vaxo.example", UIURLString::kLaunchRefused},
        {"/etc/passwd", UIURLString::kLaunchRefused},
        {"--help", UIURLString::kLaunchRefused},
        {"file:///etc/passwd", UIURLString::kLaunchRefused},
        {"javascript:alert(1)", UIURLString::kLaunchRefused},
        {"https:vaxo.example", UIURLString::kLaunchRefused},
        {"https:///etc/passwd", UIURLString::kLaunchRefused},
        {"https://vaxo.example/a b", UIURLString::kLaunchRefused},
        {"https://vaxo.example/\n", UIURLString::kLaunchRefused},
        {"https://vaxo.example/\x7F", UIURLString::kLaunchRefused},
        {"https://vaxo.example/Grüße", UIURLString::kLaunchRefused},
        {"https://vaxo.example/`id`", UIURLString::kLaunchRefused},
        {"https://vaxo.example/$(id)|x", UIURLString::kLaunchRefused},
        {"https://vaxo.example/<a>", UIURLString::kLaunchRefused},
        {"https://vaxo.example/%zz", UIURLString::kLaunchRefused},
        {"https://vaxo.example/%4", UIURLString::kLaunchRefused},
    };
    for (const Web& w : web) {
        // A std::string can't be built from null, so that row gets a label of its own; the cut at
        // 40 characters keeps the longest addresses from flooding a failure report.
        SCOPED_TRACE(w.address != nullptr ? std::string(w.address).substr(0, 40) : "null");
        EXPECT_EQ(UIURLString::LaunchWebBrowser(w.address), w.status);
        EXPECT_EQ(launcher.Take().size(), w.status == UIURLString::kLaunchOK ? 1u : 0u);
    }

    struct Mail {
        const char* what;
        const char* address;
        const char* body;
        int status;
    };
    // A line break is refused in an address, though in a body it is encoded. A null address is
    // refused as well, unlike the empty one accepted in the encoding test.
    const Mail mail[] = {
        {"null address", nullptr, "", UIURLString::kLaunchRefused},
        {"line break in address", "a@b.example\nBcc: c@d.example", "", UIURLString::kLaunchRefused},
        {"long body", "a@b.example", longBody.c_str(), UIURLString::kLaunchTooLong},
        {"body long once encoded", "a@b.example", growingBody.c_str(), UIURLString::kLaunchTooLong},
    };
    for (const Mail& m : mail) {
        SCOPED_TRACE(m.what);
        EXPECT_EQ(UIURLString::LaunchEMail(m.address, "", m.body), m.status);
        EXPECT_TRUE(launcher.Take().empty());
    }

    // What the system answers is passed on.
    launcher.Answer(-1);
    EXPECT_EQ(UIURLString::LaunchWebBrowser("https://vaxo.example"), UIURLString::kLaunchFailed);
    // The address did reach the launcher this time, which sets a failed launch apart from a
    // refused one.
    EXPECT_EQ(launcher.Take().size(), 1u);
}

// Counts redraws and layout requests.
class CountingWindow : public test_support::NullElementWindow
{
public:
    void Invalidate(PRect, int, UIElement*) override { redraws++; }
    void InvalidateLayoutInLayer(layer_id, UIElement*, bool) override { layouts++; }
    int redraws = 0;
    int layouts = 0;
};

// A new text refits the frame to its measure and asks for a layout; the
// same text does nothing; the button-height flag gives a short text the
// standard button height.
TEST(UIURLStringSizeTest, SetTextFitsTheFrameToTheText)
{
    DefaultFontEngine engine;
    CountingWindow window;
    UIURLString link("wave", nullptr, kNormal, kHover, false);
    // Attaches the link without adding it to an element tree, so its requests reach the counters.
    // It must be detached again before the link and the window go out of scope.
    UIElement::SetWindowAndCallAttachedToWindowRecursive(&link, &window);
    PFont* font = engine->GetSystemFont();
    int width = 0, height = 0;
    // Measures the new text apart from the link, in the system font, to get the expected frame
    // size.
    PText2 measure("wave wave", font, 0xFF000000);
    measure.GetTransformedExtents(&width, &height);

    link.SetText("wave");
    // The counters have run since the link was attached, so zero here means that neither attaching
    // nor setting the same text asked for anything.
    EXPECT_EQ(window.redraws, 0);
    EXPECT_EQ(window.layouts, 0);
    link.SetText("wave wave");
    // Only the layout count is exact; the number of redraws for one change of text is left open.
    EXPECT_GT(window.redraws, 0);
    EXPECT_EQ(window.layouts, 1);
    EXPECT_EQ(link.Frame().Width(), float(width));
    EXPECT_EQ(link.Frame().Height(), float(height));
    UIElement::ResetWindowAndCallDetachedFromWindowRecursive(&link);

    UIURLString tall("wave", true);
    // The preferred size has to be calculated before it is read. This link is never attached to a
    // window, so the flag must work without one.
    tall.CalculatePreferredSize();
    float preferredWidth = 0, preferredHeight = 0;
    tall.GetPreferredSize(&preferredWidth, &preferredHeight);
    EXPECT_EQ(preferredHeight, engine->GetStandardButtonHeight(nullptr, nullptr));
    // Gives back the font reference taken above, after its last use.
    font->Release();
}

} // namespace
