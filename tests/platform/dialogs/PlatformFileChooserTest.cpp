/*
 * Tests the file chooser from the bottom up: decoding file URIs, picking a backend from the
 * environment, the portal over D-Bus, and the zenity and kdialog helpers. Portal tests start a bus
 * of their own with a scripted portal on it, then compare the request it received with the one
 * given. Helper tests put shell scripts first in PATH that record their arguments and play back a
 * prepared reply. Several tests prefill the output vector to show that a call which chooses
 * nothing leaves it alone.
 */
#include "platform/dialogs/PlatformFileChooser.h"
#include "platform/dialogs/PlatformPortal.h"
#include "tests/support/TempFolder.h"
#include "tests/support/platform/FakePortal.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using test_support::FakePortal;
using test_support::PortalScript;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::TestSessionBus;

namespace
{

// What a file manager's drag carries, line by line: comments and empty
// lines skipped, local file URIs decoded, any other entry left out whole
// (never cut at a bad escape) and reported.
TEST(PlatformFileChooserTest, URIListsGiveTheLocalPathsAndRefuseTheRestWhole)
{
    // paths holds decoded paths, while refused holds the entries as they stood in the list,
    // escapes included and without their line ends.
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::string> paths;
        std::vector<std::string> refused;
    } const cases[] = {
        {"one file", "file:///tmp/x.wav\r\n", {"/tmp/x.wav"}, {}},
        {"comments and empty lines",
         "# dragged from a file manager\r\n\r\nfile:///tmp/a.wav\r\n#file:///tmp/no.wav\r\n",
         {"/tmp/a.wav"},
         {}},
        {"localhost", "file://localhost/tmp/b%20c.wav\r\n", {"/tmp/b c.wav"}, {}},
        {"a NUL escape is refused, not cut", "file:///tmp/a%00b.wav\r\nfile:///tmp/ok\r\n",
         {"/tmp/ok"},
         {"file:///tmp/a%00b.wav"}},
        {"malformed escapes",
         "file:///tmp/%\r\nfile:///tmp/%4\r\nfile:///tmp/%zz\r\n",
         {},
         {"file:///tmp/%", "file:///tmp/%4", "file:///tmp/%zz"}},
        {"other schemes and hosts", "http://example.org/a\r\nfile://elsewhere/b\r\n",
         {},
         {"http://example.org/a", "file://elsewhere/b"}},
        {"bare line feeds and no final line end", "file:///a\nfile:///b", {"/a", "/b"}, {}},
        {"empty", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale entries must be gone afterwards: the function replaces the contents of both
        // vectors instead of adding to them, even for an empty list.
        std::vector<std::string> paths{"stale"};
        std::vector<std::string> refused{"stale"};
        PlatformPathsFromURIList(c.list, &paths, &refused);
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(refused, c.refused);
    }

    // Past the most paths taken, the rest are refused.
    std::string many;
    // The loop runs one past the limit, from 0 to kChooserMaxPaths inclusive. The first
    // kChooserMaxPaths entries are taken in order, and the single one left over, numbered
    // kChooserMaxPaths, must be reported as refused.
    for (std::size_t i = 0; i <= kChooserMaxPaths; i++)
        many += "file:///f" + std::to_string(i) + "\r\n";
    std::vector<std::string> paths;
    std::vector<std::string> refused;
    PlatformPathsFromURIList(many, &paths, &refused);
    EXPECT_EQ(paths.size(), kChooserMaxPaths);
    EXPECT_EQ(refused, std::vector<std::string>{"file:///f" + std::to_string(kChooserMaxPaths)});
}

TEST(PlatformFileChooserTest, FileURIsDecodeOnlyLocalFiles)
{
    // Escapes are decoded with hex digits of either case, so %C3%A9 and %c3%a9 give the same two
    // bytes, and %25 gives a plain percent sign. An escaped NUL is refused because it would end
    // the path early in any C call. On refusal the output string must keep its old value.
    struct Case {
        const char* uri;
        bool ok;
        const char* path;
    } const cases[] = {
        {"file:///a/b.txt", true, "/a/b.txt"},
        {"file://localhost/a/b.txt", true, "/a/b.txt"},
        {"file:///tmp/a%20b%25.wav", true, "/tmp/a b%.wav"},
        {"file:///x/%C3%A9t%c3%a9", true, "/x/\xC3\xA9t\xC3\xA9"},
        {"file://otherhost/a", false, ""},
        {"http://example.org/a", false, ""},
        {"file:a/b", false, ""},
        {"file:///a%00b", false, ""},
        {"file:///a%2", false, ""},
        {"file:///a%zz", false, ""},
        {"file:///a?query", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string path = "untouched";
        EXPECT_EQ(PlatformPathFromFileURI(c.uri, &path), c.ok);
        EXPECT_EQ(path, c.ok ? c.path : "untouched");
    }
}

TEST(PlatformFileChooserTest, BackendFollowsTheEnvironment)
{
    // A null value stands for an unset variable. Names are matched exactly, so "Portal" with a
    // capital falls back to automatic just like an empty or unset variable.
    struct Case {
        const char* value;
        PlatformChooserBackend backend;
    } const cases[] = {
        {nullptr, PlatformChooserBackend::kAutomatic},  {"", PlatformChooserBackend::kAutomatic},
        {"portal", PlatformChooserBackend::kPortal},    {"zenity", PlatformChooserBackend::kZenity},
        {"kdialog", PlatformChooserBackend::kKdialog},  {"window", PlatformChooserBackend::kWindow},
        {"Portal", PlatformChooserBackend::kAutomatic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        ScopedEnv env("VAXO_FILE_PANEL", c.value);
        EXPECT_EQ(PlatformChooserBackendFromEnvironment(), c.backend);
    }
    // "window" leaves every desktop chooser out.
    ScopedEnv env("VAXO_FILE_PANEL", "window");
    std::vector<std::string> paths;
    // Unavailable is not the same as cancelled: no chooser was shown, so the user has turned
    // nothing down.
    EXPECT_EQ(PlatformChooseFile({}, &paths, {}), kChooserUnavailable);
}

TEST(PlatformFileChooserTest, MissingDBusLibraryMakesThePortalUnavailable)
{
    PlatformDBus table;
    // Opening the library fails here, and the table must come back without a handle or entry
    // points.
    EXPECT_EQ(PlatformDBusLoad("libvaxo-no-such-dbus.so.3", &table), kPlatformDBusNoLibrary);
    EXPECT_EQ(table.handle, nullptr);
    EXPECT_EQ(table.connection_open_private, nullptr);
    // A library without the entry points (this one has none of them).
    EXPECT_EQ(PlatformDBusLoad("libm.so.6", &table), kPlatformDBusNoSymbol);
    // libm itself can be opened, so this checks that a failed symbol lookup does not leave a
    // handle behind in the table.
    EXPECT_EQ(table.handle, nullptr);

    std::vector<std::string> paths{"kept"};
    // A null table stands for a missing library. The call reports that without touching the paths.
    EXPECT_EQ(PlatformPortalChooseWith(nullptr, {}, &paths, {}), kChooserUnavailable);
    EXPECT_EQ(paths, std::vector<std::string>{"kept"});
}

TEST(PlatformFileChooserTest, NoSessionBusMeansUnavailableAndNoBusIsStarted)
{
    // An empty folder takes the place of the user's runtime folder. With the address unset as
    // well, neither of the two usual ways to a session bus leads anywhere.
    TempFolder runtime;
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path().c_str());
    ASSERT_NE(PlatformDBusGet(), nullptr) << "libdbus-1.so.3 is part of the build's packages";
    EXPECT_EQ(PlatformSessionBusAddress(PlatformDBusGet()), "");
    std::vector<std::string> paths;
    EXPECT_EQ(PlatformPortalChoose({}, &paths, {}), kChooserUnavailable);
    {
        // An "autolaunch:" address asks libdbus to start a bus by itself. The chooser must report
        // that it is unavailable instead of letting that happen.
        ScopedEnv autolaunch("DBUS_SESSION_BUS_ADDRESS", "autolaunch:");
        EXPECT_EQ(PlatformPortalChoose({}, &paths, {}), kChooserUnavailable);
    }
    // Nothing was put in the runtime folder (no bus was launched there).
    std::ifstream probe(runtime.At("bus"));
    EXPECT_FALSE(probe.good());
}

// --- the portal against a bus of the test's own ------------------------------

class PortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs. Both pointers
        // are null then, and resetting them does nothing.
        if (!test_support::HaveProgram("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed";
        fBus = std::make_unique<TestSessionBus>();
        ASSERT_TRUE(fBus->Running());
    }
    void TearDown() override
    {
        // The portal is a client of the bus, so it goes before the bus does.
        fPortal.reset();
        fBus.reset();
    }
    void StartPortal(PortalScript script)
    {
        // The assignment builds the new portal before it destroys the old one. A test that starts
        // several in turn therefore calls fPortal.reset() first, so that two portals never share
        // the bus.
        fPortal = std::make_unique<FakePortal>(fBus->Address(), std::move(script));
        ASSERT_TRUE(fPortal->Ready());
    }

    // The values are picked to show up changed in the message: the window number becomes
    // hexadecimal text, extensions become patterns, and a filter without extensions has to match
    // everything. The folder contains a space, which must survive as it is.
    static PlatformFileChooserRequest AudioRequest()
    {
        PlatformFileChooserRequest request;
        request.title = "Import audio";
        request.directory = "/a b/c";
        request.filters = {{"Audio", {"wav", "aiff"}}, {"All Files", {}}};
        request.parentWindow = 0x1234;
        return request;
    }

    void CancelAndExpectClose(PortalScript::Shape shape);

    // Declared before fPortal, so that members are destroyed in the same order as in TearDown:
    // portal first, bus second.
    std::unique_ptr<TestSessionBus> fBus;
    std::unique_ptr<FakePortal> fPortal;
};

TEST_F(PortalTest, OpenPassesTheRequestAndReturnsTheChosenFile)
{
    // The leading 0 is the portal's response code for success. The %20 in the URI has to come back
    // as a space in the path.
    StartPortal({0, {"file:///music/loop%20one.wav"}});
    std::vector<std::string> paths;
    ASSERT_EQ(PlatformPortalChoose(AudioRequest(), &paths, {}), kChooserChosen);
    EXPECT_EQ(paths, std::vector<std::string>{"/music/loop one.wav"});

    const auto requests = fPortal->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& seen = requests[0];
    EXPECT_EQ(seen.method, "OpenFile");
    // X11 windows are named by "x11:" and the number in hexadecimal without a prefix, so 0x1234
    // gives 1234.
    EXPECT_EQ(seen.parentWindow, "x11:1234");
    EXPECT_EQ(seen.title, "Import audio");
    EXPECT_FALSE(seen.handleToken.empty());
    EXPECT_EQ(seen.modal, true);
    EXPECT_EQ(seen.multiple, false);
    EXPECT_EQ(seen.directory, false);
    EXPECT_EQ(seen.currentFolder, "/a b/c");
    // The folder travels as an array of bytes, not as a D-Bus string, and the portal interface
    // expects the closing NUL to be part of it.
    EXPECT_TRUE(seen.folderHasNul);
    // A suggested name belongs to saving only and must be absent here, not merely empty.
    EXPECT_FALSE(seen.currentName.has_value());
    using Filters = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // Each extension becomes a pattern, so "wav" gives "*.wav", and an empty list gives "*". The
    // first filter is the one preselected.
    EXPECT_EQ(seen.filters, (Filters{{"Audio", {"*.wav", "*.aiff"}}, {"All Files", {"*"}}}));
    EXPECT_EQ(seen.currentFilter, "Audio");
}

TEST_F(PortalTest, KindsMapToTheirMethodsAndOptions)
{
    // One script answers all three calls below, so each of them receives the same three URIs. The
    // paths are compared only for the kind that allows several.
    StartPortal({0, {"file:///x/one.csv", "file:///x/two.csv", "file://localhost/x/three.csv"}});
    std::vector<std::string> paths;

    PlatformFileChooserRequest several = AudioRequest();
    several.kind = kChooserMultiple;
    // Without a parent window the identifier must be an empty string, not "x11:0".
    several.parentWindow = 0;
    ASSERT_EQ(PlatformPortalChoose(several, &paths, {}), kChooserChosen);
    EXPECT_EQ(paths, (std::vector<std::string>{"/x/one.csv", "/x/two.csv", "/x/three.csv"}));

    PlatformFileChooserRequest save = AudioRequest();
    save.kind = kChooserSave;
    save.saveName = "theme one.colors";
    ASSERT_EQ(PlatformPortalChoose(save, &paths, {}), kChooserChosen);

    PlatformFileChooserRequest folder = AudioRequest();
    folder.kind = kChooserFolder;
    ASSERT_EQ(PlatformPortalChoose(folder, &paths, {}), kChooserChosen);

    // The requests are listed in the order of the calls above: several files, save, folder.
    const auto requests = fPortal->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "OpenFile");
    EXPECT_EQ(requests[0].multiple, true);
    EXPECT_EQ(requests[0].parentWindow, "");
    EXPECT_EQ(requests[1].method, "SaveFile");
    EXPECT_EQ(requests[1].currentName, "theme one.colors");
    EXPECT_EQ(requests[1].currentFolder, "/a b/c");
    // Absent, not false: the option is not sent with SaveFile at all.
    EXPECT_FALSE(requests[1].multiple.has_value());
    EXPECT_EQ(requests[2].method, "OpenFile");
    // Choosing a folder goes through OpenFile with the directory option set. The request's filters
    // are left out, since they describe files.
    EXPECT_EQ(requests[2].directory, true);
    EXPECT_EQ(requests[2].multiple, false);
    EXPECT_TRUE(requests[2].filters.empty());
}

TEST_F(PortalTest, CancelledOrOddResponsesChooseNothing)
{
    struct Case {
        const char* name;
        PortalScript script;
        int status;
    };
    std::vector<std::string> huge;
    // One more URI than the limit. Unlike a URI list, which keeps the first entries and refuses
    // the rest, a portal reply that is too long fails as a whole.
    for (std::size_t i = 0; i <= kChooserMaxPaths; i++)
        huge.push_back("file:///f" + std::to_string(i));
    const Case cases[] = {
        {"cancelled", {1, {"file:///a"}}, kChooserCancelled},
        {"other response", {2, {"file:///a"}}, kChooserFailed},
        {"not a file URI", {0, {"file:///ok", "https://example.org/a"}}, kChooserFailed},
        {"relative", {0, {"file:a"}}, kChooserFailed},
        {"no uris", {0, {}}, kChooserFailed},
        {"uris of the wrong type", {0, {"file:///a"}, PortalScript::kUrisAsString}, kChooserFailed},
        {"too many uris", {0, huge}, kChooserFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fPortal.reset();
        StartPortal(c.script);
        std::vector<std::string> paths{"kept"};
        EXPECT_EQ(PlatformPortalChoose(AudioRequest(), &paths, {}), c.status);
        EXPECT_EQ(paths, std::vector<std::string>{"kept"});
    }
}

TEST_F(PortalTest, CancelWhileOpenClosesTheRequest)
{
    // Each shape gets a fresh portal, because the helper expects to find exactly one request and
    // one close on it.
    for (PortalScript::Shape shape : {PortalScript::kNoAnswer, PortalScript::kNoReply}) {
        SCOPED_TRACE(shape);
        fPortal.reset();
        CancelAndExpectClose(shape);
    }
}

void PortalTest::CancelAndExpectClose(PortalScript::Shape shape)
{
    // The call is not answered (a portal the bus is still starting) or the
    // dialog is open: either way a cancel ends the wait and closes it.
    StartPortal({0, {}, shape});
    std::vector<std::string> paths;
    // Cancels once the portal has the request, as a closing window would.
    FakePortal* portal = fPortal.get();
    const int status = PlatformPortalChoose(AudioRequest(), &paths,
                                            [portal] { return portal->RequestCount() > 0; });
    EXPECT_EQ(status, kChooserCancelled);
    const auto requests = fPortal->Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The close may reach the portal only after the chooser has returned, so the test polls for up
    // to ten seconds. If none arrives, the loop ends and the size check below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fPortal->Closed().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto closed = fPortal->Closed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_NE(closed[0].find("/org/freedesktop/portal/desktop/request/"), std::string::npos);
    // The last part of the request's object path is the token sent with the call. Comparing the
    // two shows that the close went to this very request.
    EXPECT_EQ(closed[0].substr(closed[0].rfind('/') + 1), requests[0].handleToken);
}

// StartPortal is not called: the bus runs, but nobody on it offers the portal. That has to count
// as unavailable, not as a failed choice.
TEST_F(PortalTest, BusWithoutThePortalIsUnavailable)
{
    std::vector<std::string> paths;
    EXPECT_EQ(PlatformPortalChoose(AudioRequest(), &paths, {}), kChooserUnavailable);
}

// --- zenity and kdialog --------------------------------------------------------

// A fake helper first in PATH: it records its arguments (NUL-separated) and
// prints the reply file with the exit status of the status file.
class HelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        // The fake helpers' folder goes in front, so they are found before installed programs. The
        // old PATH stays behind it because the scripts themselves need cat.
        fPath.emplace("PATH", (fFolder.Path() + ":" + (path != nullptr ? path : "")).c_str());
        // The helpers are reported as unavailable without a display, so one is named here. The
        // scripts never connect to it.
        fDisplay.emplace("DISPLAY", ":77");
        for (const char* name : {"zenity", "kdialog"}) {
            const std::string script = fFolder.At(name);
            // Ending each argument with a NUL keeps arguments that contain line feeds apart, which
            // a line-based record could not do. The stream is a temporary that closes at the end
            // of the statement, so the script is completely written before it is made executable
            // and run.
            std::ofstream(script)
                << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                << fFolder.At("argv") << "'\ncat '" << fFolder.At("reply") << "'\nexit $(cat '"
                << fFolder.At("status") << "')\n";
            chmod(script.c_str(), 0755);
        }
        // A default reply for tests that care only about the arguments.
        Script("/chosen/file.txt\n", 0);
    }
    // Rewrites only the two data files. The helper scripts read them on each run, so a test can
    // change the answer between calls.
    void Script(const std::string& reply, int status)
    {
        std::ofstream(fFolder.At("reply"), std::ios::binary) << reply;
        std::ofstream(fFolder.At("status")) << status;
    }
    // Splits the record at its NULs: the bytes a, NUL, b, c, NUL give "a" and "bc". An empty
    // argument is kept as an empty string, and text without a closing NUL at the end would be
    // dropped.
    std::vector<std::string> RecordedArguments()
    {
        std::ifstream in(fFolder.At("argv"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> arguments;
        std::string all = text.str(), one;
        for (char c : all) {
            if (c == '\0') {
                arguments.push_back(one);
                one.clear();
            } else {
                one += c;
            }
        }
        return arguments;
    }

    // Declared first, so the folder outlives both environment settings, one of which points into
    // it.
    TempFolder fFolder{"vaxo-helpers"};
    std::optional<ScopedEnv> fPath;
    std::optional<ScopedEnv> fDisplay;
};

TEST_F(HelperTest, ArgumentsAreExactAndTitlesArriveVerbatim)
{
    // Command substitutions, quotes, a line feed and text that looks like an option, all in one
    // title. It has to arrive byte for byte as part of a single argument, which holds only if no
    // shell ever parses it.
    const std::string hostile = "$(touch pwned); \"-rf\" `id` | *.x\n--save";
    PlatformFileChooserRequest open;
    open.title = hostile;
    open.directory = "/music";
    // The bar separates a filter's name from its patterns for both helpers. One inside a name is
    // therefore replaced by a space, which turns "Audio | x" into "Audio   x" with three spaces.
    open.filters = {{"Audio | x", {"wav", "aiff"}}, {"All Files", {}}};
    // kdialog receives this number in decimal after --attach, unlike the portal, which gets
    // hexadecimal. The zenity arguments expected below carry no parent window.
    open.parentWindow = 77;
    PlatformFileChooserRequest several = open;
    several.kind = kChooserMultiple;
    PlatformFileChooserRequest save = open;
    save.kind = kChooserSave;
    // The leading dash does no harm because the name is joined to the folder first, giving
    // "/music/-rf name.txt", which cannot be read as an option.
    save.saveName = "-rf name.txt";
    PlatformFileChooserRequest folder = open;
    folder.kind = kChooserFolder;
    // Without a folder the chooser starts in HOME. The closing slash is added there as well,
    // marking the path as a folder and not as a file to preselect.
    folder.directory = "";
    ScopedEnv home("HOME", "/home/someone");

    using Args = std::vector<std::string>;
    const std::string title = "--title=" + hostile;
    const std::string filters[] = {"--file-filter=Audio   x | *.wav *.aiff",
                                   "--file-filter=All Files | *"};
    // kdialog wants the patterns before the name and one filter per line, the reverse of zenity's
    // "name | patterns".
    const std::string kdFilter = "*.wav *.aiff|Audio   x\n*|All Files";
    struct Case {
        const char* name;
        bool zenity;
        PlatformFileChooserRequest request;
        Args expected;
    } const cases[] = {
        {"zenity open", true, open,
         Args{"--file-selection", title, "--filename=/music/", filters[0], filters[1]}},
        {"zenity several", true, several,
         Args{"--file-selection", "--multiple", "--separator=\n", title, "--filename=/music/",
              filters[0], filters[1]}},
        {"zenity save", true, save,
         Args{"--file-selection", "--save", "--confirm-overwrite", title,
              "--filename=/music/-rf name.txt", filters[0], filters[1]}},
        {"zenity folder", true, folder,
         Args{"--file-selection", "--directory", title, "--filename=/home/someone/"}},
        {"kdialog open", false, open,
         Args{"--title", hostile, "--attach", "77", "--getopenfilename", "/music/", kdFilter}},
        {"kdialog several", false, several,
         Args{"--title", hostile, "--attach", "77", "--multiple", "--separate-output",
              "--getopenfilename", "/music/", kdFilter}},
        {"kdialog save", false, save,
         Args{"--title", hostile, "--attach", "77", "--getsavefilename", "/music/-rf name.txt",
              kdFilter}},
        {"kdialog folder", false, folder,
         Args{"--title", hostile, "--attach", "77", "--getexistingdirectory", "/home/someone/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        const int status = c.zenity ? PlatformZenityChoose(c.request, &paths, {})
                                    : PlatformKdialogChoose(c.request, &paths, {});
        EXPECT_EQ(status, kChooserChosen);
        EXPECT_EQ(paths, std::vector<std::string>{"/chosen/file.txt"});
        EXPECT_EQ(RecordedArguments(), c.expected);
    }
    // The title's command substitution ran nowhere.
    EXPECT_NE(access("pwned", F_OK), 0);
    EXPECT_NE(access(fFolder.At("pwned").c_str(), F_OK), 0);
}

TEST_F(HelperTest, RepliesAndExitStatusesMapToResults)
{
    // kind 0 asks for one file. status is the expected result of the call, whereas exitStatus is
    // what the fake helper ends with.
    struct Case {
        const char* name;
        std::string reply;
        int exitStatus;
        int kind;
        int status;
        std::vector<std::string> paths;
    };
    // With kind 0 only "/a/one" is taken from a reply of two lines, while kChooserMultiple takes
    // both. Exit status 1 means cancelled. Status 5 is a failure although a valid path was
    // printed, and so is status 0 with an empty reply. In these cases the vector still holds
    // "kept".
    const Case cases[] = {
        {"several", "/a/one\n/a/two\n", 0, kChooserMultiple, kChooserChosen, {"/a/one", "/a/two"}},
        {"only the first of one", "/a/one\n/a/two\n", 0, 0, kChooserChosen, {"/a/one"}},
        {"no trailing newline", "/a/b c", 0, 0, kChooserChosen, {"/a/b c"}},
        {"cancelled", "", 1, 0, kChooserCancelled, {"kept"}},
        {"error exit", "/a/one\n", 5, 0, kChooserFailed, {"kept"}},
        {"relative path", "a/one\n", 0, 0, kChooserFailed, {"kept"}},
        {"empty reply", "", 0, 0, kChooserFailed, {"kept"}},
        {"reply above the bound",
         std::string(kChooserMaxReplyBytes + 10, 'a'),
         0,
         0,
         kChooserFailed,
         {"kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script(c.reply, c.exitStatus);
        PlatformFileChooserRequest request;
        request.kind = c.kind;
        request.directory = "/a";
        std::vector<std::string> paths{"kept"};
        EXPECT_EQ(PlatformZenityChoose(request, &paths, {}), c.status);
        EXPECT_EQ(paths, c.paths);
    }
}

TEST_F(HelperTest, MissingHelperOrDisplayIsUnavailable)
{
    std::vector<std::string> paths;
    {
        // Replaces PATH entirely, which hides the fake helpers as well as installed ones. The
        // block ends before the next check, so that zenity can be found again and the display is
        // the only thing missing there.
        ScopedEnv onlyOurs("PATH", "/nonexistent-vaxo");
        EXPECT_EQ(PlatformKdialogChoose({}, &paths, {}), kChooserUnavailable);
    }
    // Both variables have to go, since either an X11 or a Wayland display would be enough to show
    // a dialog.
    ScopedEnv noDisplay("DISPLAY", nullptr);
    ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(PlatformZenityChoose({}, &paths, {}), kChooserUnavailable);
    EXPECT_TRUE(paths.empty());
}

// Writing over the existing script keeps the executable mode set in SetUp. Its exec turns the
// shell into the sleep itself, so there is a single process to end and no child left behind.
TEST_F(HelperTest, CancelEndsAHelperThatWaits)
{
    // A helper that would wait for a long time (the user).
    std::ofstream(fFolder.At("zenity")) << "#!/bin/sh\nexec sleep 600\n";
    std::vector<std::string> paths;
    int polls = 0;
    // The check answers false three times and true on the fourth call. The wait must therefore go
    // on through several polls and still end long before the 600 seconds are over.
    EXPECT_EQ(PlatformZenityChoose({}, &paths, [&polls] { return ++polls > 3; }),
              kChooserCancelled);
    EXPECT_TRUE(paths.empty());
}

} // namespace
