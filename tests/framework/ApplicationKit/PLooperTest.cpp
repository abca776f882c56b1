/*
 * Checks how a looper orders its receivers, fills posted messages, decides whether to quit and
 * counts its references, all on the calling thread. Receivers append to a log reached through
 * their cookie, and the test compares that log with the expected sequence. A looper made with new
 * begins with one reference, which Quit gives up, and its destructor sets a flag on the test's
 * stack to show when it went. Deliver wraps the dispatch in the lock and must leave the looper
 * alone once the dispatch reports a quit. The parameterized tests take a table row that names the
 * setup and the expected result.
 */
#include "framework/ApplicationKit/PLooper.h"

#include "framework/ApplicationKit/Context.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PThread.h"
#include "tests/support/FourCharCode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// These tests never start the looper's thread: they deliver on the test
// thread through DispatchMessage, so the order of receivers is exact. Tests
// with a running looper are in PLooperConcurrencyTest.cpp.

namespace
{

using test_support::Code;

// A looper that reports its destruction.
class WatchedLooper : public PLooper
{
public:
    WatchedLooper(char const* name, bool* destroyed) : PLooper(name), fDestroyed(destroyed) {}
    ~WatchedLooper() override { *fDestroyed = true; }

private:
    // Not owned. The destructor writes through it, so the flag has to be declared before the
    // looper and outlive it.
    bool* fDestroyed;
};

// Delivers as the looper's thread would: under the looper lock.
bool Deliver(PLooper* looper, PMessage* message)
{
    // A refused lock also answers false, so a false result means only that this delivery did not
    // end the looper, not that a receiver ran.
    if (!looper->Lock())
        return false;
    const bool quit = looper->DispatchMessage(message);
    // True means the looper has quit and may already be freed, so it must not be touched, not even
    // to unlock it. Only a looper that goes on still has a level to give back.
    if (!quit)
        looper->Unlock();
    return quit;
}

// --- Handlers -----------------------------------------------------------------------------

struct Call {
    // Shared by the calls of one test, so the log shows the order across handlers.
    std::vector<std::string>* log;
    char const* id;
    // True ends the delivery; false passes the message on to the next older matching handler.
    bool answer;
};

bool Record(void* cookie, PMessage*)
{
    auto* call = static_cast<Call*>(cookie);
    call->log->push_back(call->id);
    return call->answer;
}

// One row: the handlers to register, the code to send and the ids expected in call order.
struct HandlerCase {
    // Becomes the suffix of the test's name, so googletest needs it unique and made of letters,
    // digits or underscores.
    char const* name;
    // Registered in this order: (what, answer); the id is the position.
    std::vector<std::pair<std::uint32_t, bool>> handlers;
    std::uint32_t what;
    std::vector<std::string> expected;
};

// googletest finds this by argument-dependent lookup and prints the name for a row instead of its
// raw bytes.
void PrintTo(HandlerCase const& each, std::ostream* out)
{
    *out << each.name;
}

class PLooperHandlerOrderTest : public ::testing::TestWithParam<HandlerCase>
{
};

TEST_P(PLooperHandlerOrderTest, DeliversNewestFirstUntilOneAnswersTrue)
{
    HandlerCase const& c = GetParam();
    bool destroyed = false;
    auto* looper = new WatchedLooper("order", &destroyed);
    std::vector<std::string> log;
    // A row may register at most four handlers; a fifth would index past this table.
    static char const* const ids[] = {"h0", "h1", "h2", "h3"};
    std::vector<Call> calls;
    calls.reserve(c.handlers.size());
    for (std::size_t i = 0; i < c.handlers.size(); i++)
        calls.push_back({&log, ids[i], c.handlers[i].second});
    // Registered in a second loop because the cookies are addresses inside calls: they are taken
    // once the vector has stopped growing and its elements can no longer move.
    for (std::size_t i = 0; i < c.handlers.size(); i++)
        EXPECT_EQ(looper->AddMessageHandler(c.handlers[i].first, Record, &calls[i]), 0);

    PMessage message(c.what);
    // The result tells whether the looper quit, not whether a handler took the message, so it is
    // false even where a handler answered true.
    EXPECT_FALSE(Deliver(looper, &message));
    EXPECT_EQ(log, c.expected);
    looper->Quit();
    EXPECT_TRUE(destroyed);
}

// In AnyCodeInListOrder the walk starts at h2, which is skipped for its other code, then calls h1,
// which hears every code, then h0. The catch-all entry gets no special rank; only its place in the
// list counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PLooperHandlerOrderTest,
    ::testing::Values(
        HandlerCase{
            "NewestTrueStops", {{Code("abcd"), true}, {Code("abcd"), true}}, Code("abcd"), {"h1"}},
        HandlerCase{"FalseGoesOn",
                    {{Code("abcd"), true}, {Code("abcd"), false}},
                    Code("abcd"),
                    {"h1", "h0"}},
        HandlerCase{"AnyCodeInListOrder",
                    {{Code("abcd"), false}, {Code("****"), false}, {Code("wxyz"), false}},
                    Code("abcd"),
                    {"h1", "h0"}},
        HandlerCase{"OtherCodeOnly", {{Code("wxyz"), true}}, Code("abcd"), {}}),
    [](auto const& caseInfo) { return std::string(caseInfo.param.name); });

TEST(PLooperTest, SameHandlerAddedTwiceIsKeptOnce)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("twice", &destroyed);
    std::vector<std::string> log;
    // The false answer matters: with true the walk would stop at the first entry, and a second
    // copy of the handler would go unnoticed.
    Call call{&log, "h", false};
    EXPECT_EQ(looper->AddMessageHandler(Code("abcd"), Record, &call), 0);
    // Adding the same code, function and cookie again reports success but leaves the list as it
    // was.
    EXPECT_EQ(looper->AddMessageHandler(Code("abcd"), Record, &call), 0);
    PMessage message(Code("abcd"));
    (void)Deliver(looper, &message);
    EXPECT_EQ(log, std::vector<std::string>{"h"});

    EXPECT_EQ(looper->RemoveMessageHandler(Code("abcd"), Record, &call), 0);
    // One removal took the only entry, so the second finds nothing and answers -1. The log then
    // keeps its single "h" from the first delivery.
    EXPECT_EQ(looper->RemoveMessageHandler(Code("abcd"), Record, &call), -1);
    (void)Deliver(looper, &message);
    EXPECT_EQ(log, std::vector<std::string>{"h"});
    looper->Quit();
}

// A handler that removes itself while it runs: the list is read again, the
// position is not adjusted, and nothing is touched after being freed.
struct SelfRemoving {
    PLooper* looper;
    std::vector<std::string>* log;
};

// Answers false so that the walk goes on after the removal, which is the case under test.
bool RemoveSelf(void* cookie, PMessage*)
{
    auto* self = static_cast<SelfRemoving*>(cookie);
    self->log->push_back("self");
    EXPECT_EQ(self->looper->RemoveMessageHandler(Code("abcd"), RemoveSelf, cookie), 0);
    return false;
}

TEST(PLooperTest, HandlerMayRemoveItselfWhileCalled)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("remove", &destroyed);
    std::vector<std::string> log;
    Call last{&log, "oldest", false};
    Call middle{&log, "middle", false};
    SelfRemoving self{looper, &log};
    (void)looper->AddMessageHandler(Code("abcd"), Record, &last);
    (void)looper->AddMessageHandler(Code("abcd"), Record, &middle);
    (void)looper->AddMessageHandler(Code("abcd"), RemoveSelf, &self);

    // The list, newest first, is self at 0, middle at 1, oldest at 2. Once self is gone, middle is
    // at 0 and oldest at 1, so the walk, going on to position 1, calls oldest and passes over
    // middle for this one message.
    PMessage message(Code("abcd"));
    (void)Deliver(looper, &message);
    // The list shrank under the walk: "middle" moved into the position
    // already visited.
    EXPECT_EQ(log, (std::vector<std::string>{"self", "oldest"}));
    log.clear();
    (void)Deliver(looper, &message);
    EXPECT_EQ(log, (std::vector<std::string>{"middle", "oldest"}));
    looper->Quit();
}

// --- Delivery members ---------------------------------------------------------------------

struct Receivers {
    // The message's function, its plain handler, the target context and the looper's handler all
    // write here, so one log shows how far a delivery got.
    std::vector<std::string> log;
    bool functionAnswer = false;
    bool plainAnswer = false;
};

bool PlainReceiver(void* cookie, PMessage*)
{
    auto* receivers = static_cast<Receivers*>(cookie);
    receivers->log.push_back("plain");
    return receivers->plainAnswer;
}

// Registered for any code, so it shows up in the log whenever a delivery gets past the message's
// own members.
bool LooperHandler(void* cookie, PMessage*)
{
    static_cast<Receivers*>(cookie)->log.push_back("handler");
    return true;
}

// Says which members the message carries and what the function and plain handler answer; an answer
// has no effect when its member is absent.
struct MemberCase {
    char const* name;
    bool function;
    bool functionAnswer;
    bool plain;
    bool plainAnswer;
    bool target;
    std::vector<std::string> expected;
};

void PrintTo(MemberCase const& each, std::ostream* out)
{
    *out << each.name;
}

class PLooperDeliveryMemberTest : public ::testing::TestWithParam<MemberCase>
{
};

class RecordingContext : public Context
{
public:
    RecordingContext(std::vector<std::string>* log) : Context(nullptr, "target"), fLog(log) {}
    int MessageReceived(PMessage*) override
    {
        fLog->push_back("context");
        return 0;
    }

private:
    std::vector<std::string>* fLog;
};

// The order is function, plain handler, target, then the looper's handlers. A true answer from the
// function or the plain handler ends the delivery, and a message with a target ends there without
// trying the handlers.
TEST_P(PLooperDeliveryMemberTest, MessageMembersComeBeforeTheHandlers)
{
    MemberCase const& c = GetParam();
    bool destroyed = false;
    auto* looper = new WatchedLooper("members", &destroyed);
    Receivers receivers;
    receivers.functionAnswer = c.functionAnswer;
    receivers.plainAnswer = c.plainAnswer;
    (void)looper->AddMessageHandler(PLooper::kAnyMessage, LooperHandler, &receivers);
    // Made for every row but attached only where the row asks for it, so the release at the end
    // needs no condition.
    auto* target = new RecordingContext(&receivers.log);

    PMessage message(Code("abcd"));
    // The message has a single cookie, passed to both its function and its plain handler, so both
    // must expect the same type. The looper's handler gets the cookie from its registration
    // instead.
    message.SetCookie(&receivers);
    if (c.function) {
        message.SetHandlerFunction([](PMessage*, void* cookie) {
            auto* r = static_cast<Receivers*>(cookie);
            r->log.push_back("function");
            return r->functionAnswer;
        });
    }
    if (c.plain)
        message.SetPlainHandler(PlainReceiver);
    if (c.target)
        message.SetTarget(target);
    (void)Deliver(looper, &message);
    EXPECT_EQ(receivers.log, c.expected);

    (void)target->Release();
    looper->Quit();
}

// In FunctionFalseThenPlain the function logs and answers false, the plain handler logs and
// answers true, and the target, though set, is not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, PLooperDeliveryMemberTest,
    ::testing::Values(
        MemberCase{"FunctionTrueStops", true, true, true, true, true, {"function"}},
        MemberCase{"FunctionFalseThenPlain", true, false, true, true, true, {"function", "plain"}},
        MemberCase{"PlainFalseThenTarget", false, false, true, false, true, {"plain", "context"}},
        MemberCase{"TargetNeverReachesHandlers", false, false, false, false, true, {"context"}},
        MemberCase{"NoMembersGoesToHandlers", false, false, false, false, false, {"handler"}}),
    [](auto const& caseInfo) { return std::string(caseInfo.param.name); });

// --- Posting ------------------------------------------------------------------------------

TEST(PLooperTest, PostingVariantsFillTheCallersMessage)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("post", &destroyed);
    auto* context = new Context(nullptr, "ctx");

    // The target argument is written into the caller's own message, not just into what is queued.
    PMessage targeted(Code("tgt1"));
    EXPECT_EQ(looper->PostMessage(&targeted, context), 0);
    EXPECT_EQ(targeted.Target(), context);

    // A message that already has a plain handler does not take the context argument: the post
    // succeeds, but the target stays null.
    PMessage withPlain(Code("tgt2"));
    withPlain.SetPlainHandler(PlainReceiver);
    EXPECT_EQ(looper->PostMessage(&withPlain, context), 0);
    EXPECT_EQ(withPlain.Target(), nullptr);

    // Posting with a function also resets the cookie: the address set here is null afterwards, so
    // data for such a function has to travel in its captures.
    PMessage withFunction(Code("func"));
    int cookie = 0;
    withFunction.SetCookie(&cookie);
    EXPECT_EQ(looper->PostMessage(&withFunction, [](PMessage*, void*) { return true; }), 0);
    EXPECT_TRUE(static_cast<bool>(withFunction.HandlerFunction()));
    EXPECT_EQ(withFunction.Cookie(), nullptr);

    EXPECT_EQ(looper->PostMessage(Code("code")), 0);
    EXPECT_EQ(looper->PostMessage(Code("ctx2"), context), 0);
    EXPECT_EQ(looper->PostMessage(nullptr), -1);

    // No thread drains the queue, so all five codes posted above are still waiting.
    for (auto what : {Code("tgt1"), Code("tgt2"), Code("func"), Code("code"), Code("ctx2")})
        EXPECT_TRUE(looper->HasMessageInQueue(what));
    EXPECT_FALSE(looper->HasMessageInQueue(Code("none")));

    (void)context->Release();
    looper->Quit(); // drops the queued copies undelivered
    EXPECT_TRUE(destroyed);
}

// Arguments come in pairs of a prefixed name and a pointer-sized value. The prefix selects the
// field type; integers are carried in the pointer itself, while a float is passed by address.
TEST(PLooperTest, InitMessageReadsTheTypePrefixes)
{
    float gain = 0.5f;
    int marker = 0;
    PMessage message;
    // The "i:" value needs a 64-bit uintptr_t; in braces it would not compile for a narrower one.
    PLooper::InitMessage(&message, Code("init"), "b:on", &marker, "f:gain", &gain, "i:count",
                         reinterpret_cast<void const*>(std::uintptr_t{0x1234567800000007}),
                         "i16:small", reinterpret_cast<void const*>(std::uintptr_t{0x18001}),
                         "x:ignored", &marker, "s:text", "hello", "p:where", &marker);
    EXPECT_EQ(message.what, Code("init"));
    EXPECT_TRUE(message.GetBool("on"));
    EXPECT_EQ(message.GetFloat("gain"), 0.5f);
    // Only the low 32 bits count: 0x1234567800000007 gives 7.
    EXPECT_EQ(message.GetInt32("count"), 7);
    // The low 16 bits of 0x18001 are 0x8001, which is -32767 as a signed value.
    EXPECT_EQ(message.GetInt16("small"), std::int16_t(-32767));
    // An unknown prefix is skipped together with its value, so the pairs after it stay aligned and
    // "s:text" is still read.
    EXPECT_EQ(message.CountNames("ignored"), 0);
    EXPECT_STREQ(message.GetString("text"), "hello");
    EXPECT_EQ(message.GetPointer("where"), &marker);
    // on, gain, count, small, text and where.
    EXPECT_EQ(message.CountFields(), 6);

    // The first null name ends the list; "i8:" and "i32:" and a false bool.
    PMessage more;
    PLooper::InitMessage(&more, Code("more"), "i8:tiny",
                         reinterpret_cast<void const*>(std::uintptr_t{0x1FF}), "i32:big",
                         reinterpret_cast<void const*>(std::uintptr_t{0xFFFFFFFF}), "b:off",
                         nullptr, nullptr, nullptr, "i:after", &marker);
    // 0x1FF is cut to 0xFF, which is -1 in eight signed bits.
    EXPECT_EQ(more.FindInt8("tiny"), std::int8_t(-1));
    EXPECT_EQ(more.GetInt32("big"), -1);
    EXPECT_FALSE(more.GetBool("off"));
    // A null value stores a false field. Only a null in a name's place ends the list, so "i:after"
    // is never read.
    EXPECT_EQ(more.CountNames("off"), 1);
    EXPECT_EQ(more.CountNames("after"), 0);
}

TEST(PLooperTest, LambdaDroppedUndeliveredIsFreed)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("lambda", &destroyed);
    auto token = std::make_shared<int>(0);
    // Observes the captured token without keeping it alive. After the reset below, the lambda's
    // copy is the only owner left.
    std::weak_ptr<int> watch = token;
    bool ran = false;
    EXPECT_EQ(looper->PostLambda([token, &ran] { ran = true; }), 0);
    token.reset();
    EXPECT_FALSE(watch.expired()); // the queued message keeps it
    looper->Quit();
    // Expired here means that quitting destroyed the queued lambda and its captures, although the
    // lambda never ran.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
}

// --- Names --------------------------------------------------------------------------------

TEST(PLooperTest, NamesAreKeptToSixtyThreeCharacters)
{
    bool destroyed = false;
    auto* unnamed = new WatchedLooper(nullptr, &destroyed);
    // A null name gets this default only in the constructor; SetName turns null into an empty
    // name.
    EXPECT_STREQ(unnamed->Name(), "unnamed looper");
    const std::string seventy(70, 'n');
    unnamed->SetName(seventy.c_str());
    EXPECT_EQ(std::string(unnamed->Name()), seventy.substr(0, 63));
    unnamed->SetName(nullptr);
    EXPECT_STREQ(unnamed->Name(), "");
    unnamed->Quit();

    // The constructor cuts the name as SetName does. This looper lives on the stack and goes with
    // its scope; it must not be quit, since that would give up its last reference and free memory
    // that new did not supply.
    PLooper named(seventy.c_str());
    EXPECT_EQ(std::strlen(named.Name()), 63u);
}

// --- Quit protocol ------------------------------------------------------------------------

struct QuitCase {
    char const* name;
    int quitField; // -1: missing, 0: false, 1: true
    int handler;   // -1: none, 0: answers false, 1: answers true
    bool quits;
};

void PrintTo(QuitCase const& each, std::ostream* out)
{
    *out << each.name;
}

// Stands for an owner that is asked whether the looper may quit; the cookie points to the answer.
// The question arrives with the request's code and no fields.
bool AnswerQuit(void* cookie, PMessage* message)
{
    EXPECT_EQ(message->what, Code("_QRQ"));
    EXPECT_EQ(message->CountFields(), 0);
    return *static_cast<bool*>(cookie);
}

class PLooperQuitRequestTest : public ::testing::TestWithParam<QuitCase>
{
};

TEST_P(PLooperQuitRequestTest, QuitRequestFollowsTheFieldThenTheHandler)
{
    QuitCase const& c = GetParam();
    bool destroyed = false;
    auto* looper = new WatchedLooper("quit", &destroyed);
    // Handed over by address as the cookie, so it has to live as long as the looper can ask.
    bool answer = c.handler == 1;
    if (c.handler >= 0)
        (void)looper->AddMessageHandler(Code("_QRQ"), AnswerQuit, &answer);
    // A newer '_QRQ' entry without callback is passed over.
    (void)looper->AddMessageHandler(Code("_QRQ"), nullptr, nullptr);

    PMessage request(Code("_QRQ"));
    if (c.quitField >= 0)
        request.AddBool("quit", c.quitField == 1);
    EXPECT_EQ(Deliver(looper, &request), c.quits);
    EXPECT_EQ(destroyed, c.quits);
    // Only a looper that refused may still be used: in the other rows the delivery has already
    // freed it.
    if (!c.quits) {
        EXPECT_FALSE(looper->IsQuitting());
        looper->Quit();
        EXPECT_TRUE(destroyed);
    }
}

// FieldTrue and FieldFalse pair the field with a handler that would answer the opposite, so the
// result shows that the field decides. NoHandler has just the entry without callback, which counts
// as nobody objecting, and the looper quits.
INSTANTIATE_TEST_SUITE_P(Cases, PLooperQuitRequestTest,
                         ::testing::Values(QuitCase{"FieldTrue", 1, 0, true},
                                           QuitCase{"FieldFalse", 0, 1, false},
                                           QuitCase{"HandlerFalse", -1, 0, false},
                                           QuitCase{"HandlerTrue", -1, 1, true},
                                           QuitCase{"NoHandler", -1, -1, true}),
                         [](auto const& caseInfo) { return std::string(caseInfo.param.name); });

TEST(PLooperTest, QuitRequestedAsksTheNewestQuitHandler)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("asked", &destroyed);
    // With nobody to ask, the answer is yes. Asking does not end the looper, which is why it can
    // be used further and is quit explicitly below.
    EXPECT_TRUE(looper->QuitRequested());
    bool no = false;
    bool yes = true;
    (void)looper->AddMessageHandler(Code("_QRQ"), AnswerQuit, &yes);
    (void)looper->AddMessageHandler(Code("_QRQ"), AnswerQuit, &no);
    // The newest handler's no decides, even though the older one would agree.
    EXPECT_FALSE(looper->QuitRequested());
    looper->Quit();
}

// Quit gives up one reference: a looper someone else still holds stops but
// stays allocated until that reference goes too.
TEST(PLooperTest, QuitFreesOnlyWithTheLastReference)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("shared", &destroyed);
    looper->Acquire();
    EXPECT_EQ(looper->CountReferences(), 2);
    // The count goes from 2 to 1: the looper stops at once, but its memory stays for the other
    // holder.
    looper->Quit();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(looper->IsQuitting());
    EXPECT_EQ(looper->CountReferences(), 1);

    // A quitting looper refuses its lock and drops new messages.
    EXPECT_FALSE(looper->Lock());
    // Success is reported even though the message is dropped, so a 0 from PostMessage does not
    // prove that it was queued.
    EXPECT_EQ(looper->PostMessage(Code("late")), 0);
    EXPECT_FALSE(looper->HasMessageInQueue(Code("late")));

    // True tells that this call dropped the last reference; the pointer is dead afterwards.
    EXPECT_TRUE(looper->Release());
    EXPECT_TRUE(destroyed);
}

TEST(PLooperTest, ReleaseQuitsWithTheLastReference)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("counted", &destroyed);
    looper->Acquire();
    // From 2 to 1: unlike Quit, a release that leaves a reference does not stop the looper.
    EXPECT_FALSE(looper->Release());
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(looper->IsQuitting());
    EXPECT_TRUE(looper->Release());
    EXPECT_TRUE(destroyed);
}

TEST(PLooperTest, LooperNamedAppStaysAllocated)
{
    bool destroyed = false;
    {
        // Quit gives up the only reference, yet this name keeps the looper from being deleted, so
        // it can live on the stack. The inner scope then runs the destructor, and the flag outside
        // it can still be read.
        WatchedLooper app("APP", &destroyed);
        app.Quit();
        EXPECT_FALSE(destroyed);
        EXPECT_TRUE(app.IsQuitting());
    }
    EXPECT_TRUE(destroyed);
}

// --- Locking ------------------------------------------------------------------------------

TEST(PLooperTest, LockIsRecursiveAndRespectsTheReservation)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("lock", &destroyed);
    ASSERT_TRUE(looper->Lock());
    // The same thread now holds two levels, and the looper stays locked until both are given back.
    ASSERT_TRUE(looper->Lock());
    EXPECT_TRUE(looper->IsLocked());
    looper->Unlock();
    EXPECT_TRUE(looper->IsLocked());
    looper->Unlock();
    EXPECT_FALSE(looper->IsLocked());
    looper->Unlock(); // not held: nothing happens

    // Reserved for another thread: refused at once, without waiting.
    thread_id other = 0;
    // The thread only supplies an id that differs from the test's own; it has ended before the
    // reservation is made.
    std::thread([&other] { other = PThread::FindCurrent(); }).join();
    looper->AllowLockingForOneThread(other);
    EXPECT_FALSE(looper->Lock());
    // Zero lifts the reservation, and the test thread can lock again.
    looper->AllowLockingForOneThread(0);
    EXPECT_TRUE(looper->Lock());
    looper->Unlock();
    looper->Quit();
    EXPECT_TRUE(destroyed);
}

// A thread that holds the lock may quit: the quit gives up its levels, and
// the looper is not destroyed with its lock held.
TEST(PLooperTest, QuitWhileHoldingTheLockReleasesIt)
{
    bool destroyed = false;
    auto* looper = new WatchedLooper("held", &destroyed);
    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock());
    // One call gives up both levels. No Unlock may follow, because the looper is already freed.
    looper->Quit();
    EXPECT_TRUE(destroyed);
}

} // namespace
