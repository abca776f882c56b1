// The update check's fetches through libcurl from an HTTP server this test
// runs on the loopback interface (a newer version, the same, garbage, too
// much, a server that never answers, no server at all), and the page's
// button driven through an editor. The fetches are skipped where
// libcurl.so.4 is not installed.

#include "editor/settings/ProcessorInfo.h"
#include "editor/settings/UpdateCheck.h"
#include "tests/editor/shell/MainWindowFixture.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/LoopbackServer.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using test_support::EditorWindowFixture;
using test_support::WaitUntil;

using test_support::LoopbackServer;

class UpdateCheckFetchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!UpdateCheckLibraryAvailable())
            GTEST_SKIP() << "libcurl.so.4 is not installed";
        // A proxy of the environment must not take loopback requests.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        // libcurl looks for the lower-case name before the upper-case one, so both are set; the 1
        // replaces a value that is already there.
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
};

// Each case gets a server of its own, so its request count starts at zero. A fetch that fails and
// a document that can't be read both end as status -1, and the fetch status in the failure text
// tells them apart.
TEST_F(UpdateCheckFetchTest, ServerAnswersAreReadAsNewerSameOrError)
{
    struct Case {
        char const* name;
        std::string answer;
        int status;
        char const* version;
    };
    // The same-version answer is built from VaxoVersionText(), so it holds for whatever version is
    // built. The 404 carries a well-formed newer version in its 10-byte body and must still give
    // -1. The too-large answer is 11 bytes over kMaxDocumentBytes and starts with a good version
    // line, so a body merely cut at the limit could pass as newer.
    Case const cases[] = {
        {"newer", LoopbackServer::Ok("Vaxo 9.1.0\ndownload=https://x.example/get\n"), 1, "9.1.0"},
        {"same", LoopbackServer::Ok(std::string("Vaxo ") + VaxoVersionText() + "\n"), 0, ""},
        {"garbage", LoopbackServer::Ok("<html>Welcome</html>"), -1, ""},
        {"not found",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
         "Vaxo 9.9.9",
         -1, ""},
        {"too large", LoopbackServer::Ok("Vaxo 9.1.0\n" + std::string(kMaxDocumentBytes, 'x')), -1,
         ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(LoopbackServer::Mode::kAnswer, c.answer);
        ASSERT_TRUE(server.Listening());
        std::string body;
        const int fetched = FetchDocument(server.Address().c_str(), body, nullptr);
        UpdateCheckResult result;
        if (fetched == kFetchOK)
            result = EvaluateUpdateDocument(body.data(), body.size(), VaxoVersionText());
        else
            result.status = -1;
        EXPECT_EQ(result.status, c.status) << "fetch status " << fetched;
        EXPECT_STREQ(result.version.String(), c.version);
        EXPECT_EQ(server.Requests(), 1);
    }
}

TEST_F(UpdateCheckFetchTest, EndlessRedirectsStopAtTheLimit)
{
    LoopbackServer loop(LoopbackServer::Mode::kAnswer,
                        "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
    ASSERT_TRUE(loop.Listening());
    std::string body;
    EXPECT_EQ(FetchDocument(loop.Address().c_str(), body, nullptr), kFetchFailed);
    // The relative Location leads back to this same server. The first request is not a redirect,
    // so a limit of 5, say, would give 6 requests.
    EXPECT_EQ(loop.Requests(), 1 + static_cast<int>(kMaxRedirects));
}

TEST_F(UpdateCheckFetchTest, SilentServerAndNoServerFailWithinTheTimeout)
{
    {
        LoopbackServer silent(LoopbackServer::Mode::kSilent, "");
        ASSERT_TRUE(silent.Listening());
        std::string body;
        // The limit is the fetch's own; the bounded wait of the test only
        // keeps a fault from hanging the suite.
        std::atomic<int> fetched{1};
        std::thread fetch(
            [&] { fetched.store(FetchDocument(silent.Address().c_str(), body, nullptr, 300)); });
        // The initial 1 means not finished yet, so the wait ends on any other value. This is an
        // EXPECT because an ASSERT would return past the join, and destroying a joinable
        // std::thread ends the process.
        EXPECT_TRUE(WaitUntil([&] { return fetched.load() != 1; }));
        fetch.join();
        EXPECT_EQ(fetched.load(), kFetchFailed);
    }
    {
        // A port nobody listens on: a server made and gone.
        std::string address;
        {
            LoopbackServer gone(LoopbackServer::Mode::kAnswer, "");
            address = gone.Address();
        }
        std::string body;
        EXPECT_EQ(FetchDocument(address.c_str(), body, nullptr, 2000), kFetchFailed);
    }
    std::string body;
    EXPECT_EQ(FetchDocument("ftp://127.0.0.1/x", body, nullptr), kFetchBadAddress);
    EXPECT_EQ(FetchDocument("file:///etc/hostname", body, nullptr), kFetchBadAddress);
}

TEST_F(UpdateCheckFetchTest, DisconnectDropsTheReportWithoutWaitingForTheNetwork)
{
    LoopbackServer silent(LoopbackServer::Mode::kSilent, "");
    ASSERT_TRUE(silent.Listening());
    // Declared outside the block, the counter outlives the check whose callback refers to it.
    std::atomic<int> reports{0};
    {
        UpdateCheck check;
        ASSERT_EQ(check.Start(PString(silent.Address().c_str()), "1.5.4",
                              [&](UpdateCheckResult const&) { reports.fetch_add(1); }),
                  0);
        // The silent server keeps the first fetch open, so this second Start meets a running check
        // and is refused.
        EXPECT_EQ(check.Start(PString(silent.Address().c_str()), "1.5.4", nullptr), -1);
        // Once the request has arrived, the fetch is in the middle of its exchange when the check
        // is destroyed.
        ASSERT_TRUE(WaitUntil([&] { return silent.Requests() == 1; }));
        // The destructor disconnects; the fetch notices the cancel by
        // itself and its thread ends.
    }
    EXPECT_EQ(reports.load(), 0);
}

// Replaces the launcher of web addresses with one that records them, so a press that would open a
// download can be checked by its address.
class UpdateCheckPageTest : public EditorWindowFixture
{
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        if (!UpdateCheckLibraryAvailable())
            GTEST_SKIP() << "libcurl.so.4 is not installed";
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        UIURLString::SetLauncher([this](char const* address) {
            std::lock_guard<std::mutex> lock(fMutex);
            fLaunched.emplace_back(address);
            return 0;
        });
    }
    void TearDown() override
    {
        // The launcher holds a pointer to this fixture, so it is taken out before the fixture
        // goes. TearDown also runs after a skipped SetUp.
        UIURLString::SetLauncher(nullptr);
        EditorWindowFixture::TearDown();
    }
    std::string StatusText(QorinEditor* editor)
    {
        if (!Window()->LockViewHierarchy())
            return "";
        // The text is copied under the lock, so the caller can compare it after the unlock while
        // the window goes on changing.
        std::string text = editor->fAboutUpdateStatus->Text();
        Window()->UnlockViewHierarchy();
        return text;
    }
    std::mutex fMutex;
    std::vector<std::string> fLaunched;
};

TEST_F(UpdateCheckPageTest, NewerVersionTurnsTheButtonIntoADownloadThatAsksNoMore)
{
    LoopbackServer server(LoopbackServer::Mode::kAnswer,
                          LoopbackServer::Ok("Vaxo 9.0\ndownload=https://x.example/vaxo-9.0\n"));
    ASSERT_TRUE(server.Listening());
    QorinEditor* editor = OpenEditor();
    editor->update_check_url = server.Address().c_str();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    editor->fAboutUpdateAddressField->SetText(server.Address().c_str());
    Window()->UnlockViewHierarchy();

    editor->AboutUpdateButtonPressed();
    // The press must have put up the checking text before it returns, or this wait would end at
    // once on the old text.
    ASSERT_TRUE(WaitUntil([&] { return StatusText(editor) != "Checking for updates..."; }));
    EXPECT_EQ(StatusText(editor), "New update is available: 9.0");
    ASSERT_TRUE(Window()->LockViewHierarchy());
    EXPECT_STREQ(editor->fAboutUpdateButton->Label().String(), "['DL!!'] Download Update");
    EXPECT_EQ(editor->fAboutUpdateState, 1);
    Window()->UnlockViewHierarchy();

    // In state 1 the same button hands the download address to the launcher instead of asking the
    // server, so the request count stays at 1.
    editor->AboutUpdateButtonPressed();
    EXPECT_EQ(server.Requests(), 1);
    std::lock_guard<std::mutex> lock(fMutex);
    EXPECT_EQ(fLaunched, std::vector<std::string>{"https://x.example/vaxo-9.0"});
}

TEST_F(UpdateCheckPageTest, UpToDateAndErrorAnswersAskAgainOnTheNextPress)
{
    LoopbackServer same(LoopbackServer::Mode::kAnswer,
                        LoopbackServer::Ok(std::string("Vaxo ") + VaxoVersionText()));
    ASSERT_TRUE(same.Listening());
    QorinEditor* editor = OpenEditor();
    ASSERT_TRUE(Window()->LockViewHierarchy());
    editor->fAboutUpdateAddressField->SetText(same.Address().c_str());
    Window()->UnlockViewHierarchy();
    editor->AboutUpdateButtonPressed();
    ASSERT_TRUE(WaitUntil([&] { return StatusText(editor) == "Vaxo is up to date."; }));
    EXPECT_EQ(editor->fAboutUpdateState, 0);
    // The press takes the address from the field and keeps it in update_check_url, which this test
    // never sets itself.
    EXPECT_EQ(editor->update_check_url, PString(same.Address().c_str()));

    LoopbackServer garbage(LoopbackServer::Mode::kAnswer, LoopbackServer::Ok("nothing here"));
    ASSERT_TRUE(Window()->LockViewHierarchy());
    editor->fAboutUpdateAddressField->SetText(garbage.Address().c_str());
    Window()->UnlockViewHierarchy();
    // The status text may change before the check has finished, and a Start during a running check
    // returns -1, so the next press has to wait for its end.
    ASSERT_TRUE(WaitUntil([&] { return !editor->fUpdateCheck->IsRunning(); }));
    editor->AboutUpdateButtonPressed();
    ASSERT_TRUE(WaitUntil([&] { return StatusText(editor) != "Checking for updates..."; }));
    EXPECT_LT(editor->fAboutUpdateState, 0);
    EXPECT_EQ(StatusText(editor), "Error connecting to server.");
    // The request did arrive, so the error text here comes from an unreadable answer, not from a
    // failed connection.
    EXPECT_EQ(garbage.Requests(), 1);
    ASSERT_TRUE(Window()->LockViewHierarchy());
    EXPECT_STREQ(editor->fAboutUpdateButton->Label().String(), "['upda'] Check For Updates");
    Window()->UnlockViewHierarchy();
}

} // namespace
