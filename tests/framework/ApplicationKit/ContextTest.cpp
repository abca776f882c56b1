/*
 * Exercises Context's settings, tree, direct messages and events through small heap-made contexts
 * whose last reference each test drops. Settings flow down when a child is made, since it starts
 * from the sub-message stored under its name, and flow back up when it goes or when GetState asks.
 * The tests therefore keep the root's PMessage on the stack, outliving the contexts that use it,
 * and read it once the child is gone. A true result from Release means that the last reference
 * went and the object with it. Events go from a firing context to subscribers matched by name,
 * which get either a callback or a message.
 */
#include "framework/ApplicationKit/Context.h"

#include "framework/ApplicationKit/PMessage.h"
#include "framework/ApplicationKit/Preference.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"
#include "tests/support/FourCharCode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// Contexts without loopers: everything here runs on the test thread. Loopers,
// asynchronous events and firing across threads are in
// ContextConcurrencyTest.cpp.

namespace
{

using test_support::Code;

// A context that reports its destruction.
class WatchedContext : public Context
{
public:
    WatchedContext(Context* parent, char const* name, bool* destroyed, int priority = 50)
        : Context(parent, name, false, priority), fDestroyed(destroyed)
    {
    }
    ~WatchedContext() override { *fDestroyed = true; }

private:
    // Borrowed from the test and written by the destructor without a null check, so the flag must
    // outlive the context.
    bool* fDestroyed;
};

// Looks the name up afresh on each call, so callers see the settings as they are at that moment. A
// missing name is recorded as a failure that shows the name, but the test goes on.
PMessage SubMessage(PMessage const& settings, char const* name)
{
    PMessage sub;
    EXPECT_EQ(settings.FindMessage(name, &sub), 0) << name;
    return sub;
}

// --- Nested settings ------------------------------------------------------------------

TEST(ContextTest, ChildStartsWithItsSubMessageOrEmpty)
{
    PMessage settings;
    PMessage stored;
    stored.AddInt32("x", 5);
    settings.AddMessage("known", &stored);
    auto* root = new Context(&settings, "root");

    auto* known = new Context(root, "known");
    // The default of 0 differs from the stored 5, so a 5 can only have come from the sub-message.
    EXPECT_EQ(known->GetInt32("x", 0), 5);
    auto* fresh = new Context(root, "fresh");
    EXPECT_TRUE(fresh->Settings()->IsEmpty());
    EXPECT_EQ(fresh->GetInt32("y", 7), 7);
    EXPECT_EQ(fresh->Settings()->GetInt32("y"), 7); // the default was stored

    // Changed after construction, so the check below tells a real write-back (6) from the value
    // first stored (5).
    known->SetInt32("x", 6);
    EXPECT_TRUE(fresh->Release());
    EXPECT_TRUE(known->Release());
    // Written back under their names when they went.
    EXPECT_EQ(SubMessage(settings, "known").GetInt32("x"), 6);
    EXPECT_EQ(SubMessage(settings, "fresh").GetInt32("y"), 7);
    EXPECT_TRUE(root->Release());
}

TEST(ContextTest, SettingsLiveInTheNearestAncestorThatHasThem)
{
    // The parent has no settings: it was made before its own parent got
    // them (as the plug-in unit installs the application's settings).
    auto* grandparent = new Context(nullptr, "grandparent");
    auto* parent = new Context(grandparent, "parent");
    PMessage application;
    PMessage stored;
    stored.AddInt32("depth", 2);
    application.AddMessage("child", &stored);
    // Installed only now, when parent already exists without settings, so the child made next has
    // to look past its parent to find them.
    grandparent->InstallSettings(&application);

    auto* child = new Context(parent, "child");
    EXPECT_EQ(child->GetInt32("depth", 0), 2);
    child->SetInt32("depth", 3);
    // With a null destination GetState only writes back: the child's current values reach the
    // ancestor's message while the child lives on.
    child->GetState(nullptr);
    EXPECT_EQ(SubMessage(application, "child").GetInt32("depth"), 3);

    // A value newer than the one GetState wrote, so that finding 4 afterwards proves that the
    // release wrote once more.
    child->SetInt32("depth", 4);
    EXPECT_TRUE(child->Release());
    EXPECT_EQ(SubMessage(application, "child").GetInt32("depth"), 4);
    // The child's entry sits directly in the grandparent's message; the parent without settings
    // adds no level of nesting.
    EXPECT_EQ(application.CountNames("parent"), 0);
    EXPECT_TRUE(parent->Release());
    EXPECT_TRUE(grandparent->Release());
}

TEST(ContextTest, GetStateCollectsTheChildrenThenCopiesTheRoot)
{
    PMessage settings;
    auto* root = new Context(&settings, "root");
    auto* a = new Context(root, "a");
    auto* b = new Context(root, "b");
    auto* quiet = new Context(root, "quiet");
    a->SetInt32("value", 1);
    b->SetString("text", "bee");
    quiet->SetInt32("value", 3);
    // Set after the value, so quiet has something to write and is left out only because of this
    // flag.
    quiet->InhibitWritingPreferences(true);
    // The root's own fields and its children's sub-messages share one message, so both have to
    // appear in the copy.
    root->SetFloat("gain", 0.5f);

    PMessage state;
    // Planted to show that GetState replaces what the destination held instead of merging into it.
    state.AddInt32("stale", 1);
    root->GetState(&state);
    EXPECT_EQ(SubMessage(state, "a").GetInt32("value"), 1);
    EXPECT_STREQ(SubMessage(state, "b").GetString("text"), "bee");
    EXPECT_EQ(state.CountNames("quiet"), 0);
    EXPECT_EQ(state.GetFloat("gain"), 0.5f);
    EXPECT_EQ(state.CountNames("stale"), 0);
    // Collecting also updates the root's own settings, not just the copy handed out.
    EXPECT_EQ(SubMessage(settings, "a").GetInt32("value"), 1);

    // The inhibited child is not written back when it goes either.
    EXPECT_TRUE(root->Release()); // releases the children (priority 50)
    EXPECT_EQ(settings.CountNames("quiet"), 0);
}

// A derived class's overrides and bound members exist when the last Release
// writes the context back (the base destructor could reach neither).
class PreferenceContext : public Context
{
public:
    PreferenceContext(Context* parent) : Context(parent, "derived")
    {
        // Called from this constructor's body because the Preference members exist by then; while
        // the base constructor runs they do not. With nothing stored, fGain ends up as 64 and not
        // as its initial 0.
        ReadPreferences(static_cast<ContextLink*>(this));
    }
    // Stores the count before raising it: the first call writes 1, a second would write 2. Finding
    // 1 in the written settings therefore shows that it ran exactly once.
    void UpdatePreferences() override { SetInt32("updated", fUpdates++); }

    int fGain = 0;
    PString fLabel;
    int fUpdates = 1;

private:
    // Declared after the values they point at, so the values are constructed before these members
    // and destroyed after them.
    Preference fGainPreference{this, &fGain, sizeof fGain, "gain", 64};
    Preference fLabelPreference{this, &fLabel, sizeof fLabel, "label", "initial"};
};

TEST(ContextTest, LastReleaseWritesBoundPreferencesOfTheDerivedObject)
{
    PMessage settings;
    auto* root = new Context(&settings, "root");
    auto* derived = new PreferenceContext(root);
    EXPECT_EQ(derived->fGain, 64);
    EXPECT_EQ(derived->fLabel, "initial");

    // Plain assignments with no setter call, so the settings learn of them only if the write-back
    // reads the bound members.
    derived->fGain = 99;
    derived->fLabel = "a label longer than the sixteen bytes kept inside";
    EXPECT_TRUE(derived->Release());
    PMessage written = SubMessage(settings, "derived");
    EXPECT_EQ(written.GetInt32("gain"), 99);
    EXPECT_STREQ(written.GetString("label"), "a label longer than the sixteen bytes kept inside");
    EXPECT_EQ(written.GetInt32("updated"), 1);

    // Read back by the next instance.
    auto* again = new PreferenceContext(root);
    // The stored 99 wins over the default of 64 given to the Preference.
    EXPECT_EQ(again->fGain, 99);
    EXPECT_TRUE(again->Release());
    EXPECT_TRUE(root->Release());
}

// An owner that deletes directly runs the step first.
TEST(ContextTest, PrepareForDeletionBeforeDeleteWritesBack)
{
    PMessage settings;
    auto* root = new Context(&settings, "root");
    auto* derived = new PreferenceContext(root);
    derived->fGain = 12;
    // Has to run while the object is still whole, since the write-back uses the derived class's
    // members and override. It also takes the context out of its parent's list, so the parent no
    // longer counts it when the delete follows.
    derived->PrepareForDeletion();
    EXPECT_TRUE(derived->IsClosing());
    EXPECT_EQ(root->CountChildren(), 0);
    delete derived;
    EXPECT_EQ(SubMessage(settings, "derived").GetInt32("gain"), 12);
    delete root;
}

TEST(ContextTest, SettingAccessorsStoreDefaultsAndReplaceNames)
{
    auto* context = new Context(nullptr, "settings");
    char const* fallback = "fallback";
    // Compares addresses, not text: the first call hands back the caller's own default pointer,
    // although it also stores the text under the name.
    EXPECT_EQ(context->GetString("name", fallback), fallback);
    EXPECT_STREQ(context->GetString("name", "other"), "fallback");
    EXPECT_NE(context->GetString("name", "other"), fallback); // now the stored copy
    // A null default is returned as it is and stores nothing, unlike the defaults above.
    EXPECT_EQ(context->GetString("none", nullptr), nullptr);
    EXPECT_EQ(context->Settings()->CountNames("none"), 0);

    EXPECT_EQ(context->GetInt16("i16", -3), -3);
    EXPECT_EQ(context->GetInt8("i8", -4), -4);
    // 250 does not fit a signed 8-bit value, so a mix-up with the signed accessor would show up as
    // -6.
    EXPECT_EQ(context->GetUInt8("u8", 250), 250);
    // Needs more than 32 bits, so a narrowed store or read would lose it.
    EXPECT_EQ(context->GetInt64("i64", 1LL << 40), 1LL << 40);
    EXPECT_EQ(context->GetFloat("f", 2.5f), 2.5f);
    EXPECT_EQ(context->GetRect("r", PRect(1, 2, 3, 4)), PRect(1, 2, 3, 4));
    // The second default is ignored because the first call stored its own.
    EXPECT_EQ(context->GetRect("r", PRect()), PRect(1, 2, 3, 4));

    // A field of another type is replaced by the default; setters replace
    // every field of the name.
    context->Settings()->AddString("mixed", "text").AddString("mixed", "more");
    EXPECT_EQ(context->GetInt32("mixed", 8), 8);
    EXPECT_EQ(context->Settings()->CountNames("mixed"), 1);
    // Adds an int32 field beside the stored 8, which makes two fields; SetInt16 must then clear
    // both, whatever their type, to leave a single 10.
    context->Settings()->AddInt32("mixed", 9);
    context->SetInt16("mixed", 10);
    EXPECT_EQ(context->Settings()->CountNames("mixed"), 1);
    EXPECT_EQ(context->GetInt16("mixed", 0), 10);

    PMessage out(Code("keep"));
    out.AddInt32("old", 1);
    // A missing sub-message is reported as -1 and also empties the destination, so the old field
    // is gone.
    EXPECT_EQ(context->GetMessage("sub", &out), -1);
    EXPECT_TRUE(out.IsEmpty());
    PMessage sub;
    sub.AddInt32("inner", 3);
    context->SetMessage("sub", &sub);
    EXPECT_EQ(context->GetMessage("sub", &out), 0);
    EXPECT_EQ(out.GetInt32("inner"), 3);

    PBuffer buffer;
    buffer += 77;
    // In contrast to GetMessage, a missing buffer leaves the destination alone: it still holds the
    // one 4-byte int, with the position behind it.
    EXPECT_EQ(context->GetBuffer("bytes", &buffer), -1);
    EXPECT_EQ(buffer.Position(), 4); // untouched
    context->SetBuffer("bytes", buffer);
    PBuffer loaded;
    // Filled with more than the 4 stored bytes, so a load that only overwrote the front would
    // leave a larger size.
    loaded += 1.0;
    loaded += 2.0;
    EXPECT_EQ(context->GetBuffer("bytes", &loaded), 0);
    EXPECT_EQ(loaded.Size(), 4);
    EXPECT_EQ(loaded.Position(), 4);
    int value = 0;
    // Loading leaves the position at the end, so it has to go back to 0 before the int can be read
    // out.
    loaded.SetPosition(0);
    loaded -= value;
    EXPECT_EQ(value, 77);

    EXPECT_TRUE(context->Release());
}

TEST(ContextTest, SharedPreferencesLiveInTheParent)
{
    PMessage settings;
    auto* root = new Context(&settings, "root");
    auto* child = new Context(root, "panel");
    PMessage shared;
    // Nothing has been stored yet, which is reported as -1; the unlock below is what stores the
    // message.
    EXPECT_EQ(child->LockSharedPreferences(&shared), -1);
    shared.AddInt32("zoom", 3);
    EXPECT_EQ(child->UnlockSharedPreferences(&shared), 0);
    // The entry is named after the child with a suffix, \"panel\" giving \"panel_shared\", and
    // lies beside the children's own entries in the parent's settings.
    EXPECT_EQ(SubMessage(settings, "panel_shared").GetInt32("zoom"), 3);
    PMessage again;
    EXPECT_EQ(child->LockSharedPreferences(&again), 0);
    EXPECT_EQ(again.GetInt32("zoom"), 3);

    // A root has no parent to hold shared preferences, so both calls fail.
    EXPECT_EQ(root->LockSharedPreferences(&again), -1);
    EXPECT_EQ(root->UnlockSharedPreferences(&shared), -1);
    EXPECT_TRUE(root->Release());
}

// --- The tree -------------------------------------------------------------------------

TEST(ContextTest, ChildrenAreOrderedByDescendingPriority)
{
    auto* root = new Context(nullptr, "root");
    auto* first = new Context(root, "first", false, 50);
    // Made between the two contexts of priority 50, so plain creation order would put it second.
    // Equal priorities keep their creation order: high (80), first (50), second (50).
    auto* high = new Context(root, "high", false, 80);
    auto* second = new Context(root, "second", false, 50);
    ASSERT_EQ(root->CountChildren(), 3);
    EXPECT_EQ(root->ChildAt(0), high);
    EXPECT_EQ(root->ChildAt(1), first);
    EXPECT_EQ(root->ChildAt(2), second);

    auto* grandchild = new Context(second, "grandchild");
    Context* found = nullptr;
    // The search goes below the direct children: grandchild hangs under second, not under root.
    EXPECT_TRUE(root->HasChild("grandchild", &found));
    EXPECT_EQ(found, grandchild);
    EXPECT_EQ(root->FindContext("high"), high);
    EXPECT_EQ(root->FindContext("missing"), nullptr);
    EXPECT_EQ(grandchild->FindRoot(), root);
    // The free function finds a context by name without being given a tree to search.
    EXPECT_EQ(::FindContext("grandchild"), grandchild);
    EXPECT_TRUE(root->Release());
    // The release runs down the tree, from root to second to grandchild, and a context that has
    // gone can no longer be found by name.
    EXPECT_EQ(::FindContext("grandchild"), nullptr);
}

TEST(ContextTest, CloseAllChildrenReleasesOrDetachesByPriority)
{
    auto* root = new Context(nullptr, "root");
    bool releasedGone = false;
    bool detachedGone = false;
    // The pointer is not kept: the root's reference is the only one, and CloseAllChildren drops
    // it.
    new WatchedContext(root, "released", &releasedGone, 50);
    // At priority 9 the child is only taken off the list and not released, so the test has to
    // release it itself.
    auto* detached = new WatchedContext(root, "detached", &detachedGone, 9);
    root->CloseAllChildren();
    EXPECT_TRUE(releasedGone);
    EXPECT_FALSE(detachedGone);
    EXPECT_EQ(root->CountChildren(), 0);
    // Detaching empties the parent's list but keeps the child's link to its parent until the
    // parent goes.
    EXPECT_EQ(detached->Parent(), root);

    // The parent goes first: the detached child loses its parent instead of
    // keeping a dangling one, and goes later without touching it.
    EXPECT_TRUE(root->Release());
    EXPECT_EQ(detached->Parent(), nullptr);
    EXPECT_TRUE(detached->Release());
    EXPECT_TRUE(detachedGone);
}

TEST(ContextTest, ChildHeldElsewhereOutlivesItsParent)
{
    PMessage settings;
    auto* root = new Context(&settings, "root");
    bool gone = false;
    auto* child = new WatchedContext(root, "held", &gone);
    // A second reference beside the one the root drops, so the child survives the root's release.
    child->Acquire();
    EXPECT_TRUE(root->Release());
    EXPECT_FALSE(gone);
    EXPECT_EQ(child->Parent(), nullptr);
    // Without a parent the child still has settings of its own to write to, and its release has
    // nowhere to write them back.
    child->SetInt32("late", 1);
    EXPECT_TRUE(child->Release());
    EXPECT_TRUE(gone);
}

// --- Messages -------------------------------------------------------------------------

int Hook(Context* context, PMessage* message)
{
    // Returns the code's low byte, so 'abcd' gives 'd'. Getting that from SendMessage shows that
    // the hook saw this message and that its result came back; -9 would mean that it was called
    // with another context.
    return std::strcmp(context->Name(), "hooked") == 0 ? static_cast<int>(message->what & 0xFF)
                                                       : -9;
}

TEST(ContextTest, SendMessageWithoutLooperCallsMessageReceivedAtOnce)
{
    auto* context = new Context(nullptr, "hooked");
    // With no hook set, the default handling returns 0.
    EXPECT_EQ(context->SendMessage(Code("abcd")), 0); // no hook
    context->SetMessageHook(Hook);
    EXPECT_EQ(context->SendMessage(Code("abcd")), 'd');
    EXPECT_EQ(context->Looper(), nullptr);
    EXPECT_TRUE(context->Release());
}

// --- Events ---------------------------------------------------------------------------

// Records 'Evnt' messages delivered to MessageReceived.
class EventSink : public Context
{
public:
    explicit EventSink(char const* name) : Context(nullptr, name) {}
    int MessageReceived(PMessage* message) override
    {
        // Keeps a copy, so a test can look at the event after FireEvent has returned. Other
        // messages are ignored.
        if (message->what == kEventMessage)
            fEvents.push_back(*message);
        return 0;
    }
    std::vector<PMessage> fEvents;
};

// One firing against one subscriber with several patterns. A null objectName fires without an
// object, and subscription is not looked at when matched is null.
struct SubscriptionMatchCase {
    char const* name;
    std::vector<char const*> patterns;
    char const* event;
    char const* objectName;
    char const* matched; // null: no delivery
    int subscription;    // index of the pattern that matched
};

// GoogleTest finds this overload by argument lookup and prints the case's name on failure instead
// of its raw bytes.
void PrintTo(SubscriptionMatchCase const& each, std::ostream* out)
{
    *out << each.name;
}

class ContextEventMatchTest : public ::testing::TestWithParam<SubscriptionMatchCase>
{
};

TEST_P(ContextEventMatchTest, PatternsMatchByFullOwnOrGroupName)
{
    SubscriptionMatchCase const& c = GetParam();
    auto* firing = new Context(nullptr, "ctx");
    auto* sink = new EventSink("sink");
    // Sized before the loop because the addresses of its elements are handed out as cookies;
    // growing the vector would move them.
    std::vector<int> cookies(c.patterns.size());
    for (std::size_t i = 0; i < c.patterns.size(); i++) {
        cookies[i] = static_cast<int>(i);
        ASSERT_EQ(sink->SubscribeEvent(c.patterns[i], nullptr, &cookies[i]), 0);
    }

    firing->FireEvent(c.event, c.objectName);
    if (c.matched == nullptr) {
        EXPECT_TRUE(sink->fEvents.empty());
    } else {
        // One firing delivers at most once to a subscriber, even when several of its patterns
        // match.
        ASSERT_EQ(sink->fEvents.size(), 1u);
        PMessage const& event = sink->fEvents[0];
        EXPECT_STREQ(event.GetString("name"), c.matched);
        // The cookie's address tells which subscription won, which the reported name alone might
        // not.
        EXPECT_EQ(event.GetPointer("cookie"), &cookies[static_cast<std::size_t>(c.subscription)]);
    }
    EXPECT_TRUE(sink->Release());
    EXPECT_TRUE(firing->Release());
}

// The firing context is called \"ctx\", so \"changed\" also has the full name \"ctx:changed\".
// Groups are compared over the length of the event's part before the slash: for \"grp/item\" the
// three characters of \"grp\" also begin \"grpx\", which matches, while \"gr\" is too short. An
// exact match goes before a group match even if subscribed later, so \"grp\" at index 1 beats
// \"grp/x\" at index 0. With a context in the pattern, the event's own full name is reported,
// \"ctx:grp/item\" and not \"ctx:grp/other\".
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextEventMatchTest,
    ::testing::Values(
        SubscriptionMatchCase{"FullName", {"ctx:changed"}, "changed", nullptr, "ctx:changed", 0},
        SubscriptionMatchCase{"OwnName", {"changed"}, "changed", nullptr, "changed", 0},
        SubscriptionMatchCase{"FirstMatchingSubscription",
                              {"zzz", "changed", "ctx:changed"},
                              "changed",
                              nullptr,
                              "changed",
                              1},
        SubscriptionMatchCase{
            "FullWithObject", {"ctx:obj:changed"}, "changed", "obj", "ctx:obj:changed", 0},
        SubscriptionMatchCase{
            "ObjectPatternIsNotOwnName", {"obj:changed"}, "changed", "obj", nullptr, 0},
        SubscriptionMatchCase{"GroupOfEvent", {"grp"}, "grp/item", nullptr, "grp", 0},
        SubscriptionMatchCase{
            "GroupPrefixIsReportedAsPattern", {"grpx"}, "grp/item", nullptr, "grpx", 0},
        SubscriptionMatchCase{"ShorterGroupDoesNotMatch", {"gr"}, "grp/item", nullptr, nullptr, 0},
        SubscriptionMatchCase{
            "GroupWithContext", {"ctx:grp/other"}, "grp/item", nullptr, "ctx:grp/item", 0},
        SubscriptionMatchCase{
            "MemberPatternOfGroupEvent", {"grp/anything"}, "grp", nullptr, "grp", 0},
        SubscriptionMatchCase{"ExactBeforeGroup", {"grp/x", "grp"}, "grp", nullptr, "grp", 1},
        SubscriptionMatchCase{
            "NothingMatches", {"other", "ctx:other"}, "changed", nullptr, nullptr, 0}),
    [](auto const& each) { return std::string(each.param.name); });

struct Received {
    int calls = 0;
    Context* firing = nullptr;
    void* object = nullptr;
    int state = 0;
    std::int32_t dataValue = 0;
};

void OnEvent(void* cookie, Context* firing, void* object, int state, PMessage* data)
{
    auto* received = static_cast<Received*>(cookie);
    received->calls++;
    received->firing = firing;
    received->object = object;
    received->state = state;
    // -1 marks a firing without data, so it can be told from any value the tests send.
    received->dataValue = data != nullptr ? data->GetInt32("v") : -1;
}

TEST(ContextTest, FireEventCallsCallbacksAndSkipsItselfUnlessAsked)
{
    auto* firing = new Context(nullptr, "ctx");
    auto* other = new Context(nullptr, "other");
    Received own;
    Received theirs;
    ASSERT_EQ(firing->SubscribeEvent("changed", OnEvent, &own), 0);
    ASSERT_EQ(other->SubscribeEvent("ctx:changed", OnEvent, &theirs), 0);
    int object = 0;
    PMessage data;
    data.AddInt32("v", 42);

    // With the last argument false, the firing context's own matching subscription is passed over.
    firing->FireEvent("changed", nullptr, &object, 5, &data, false);
    EXPECT_EQ(own.calls, 0);
    EXPECT_EQ(theirs.calls, 1);
    EXPECT_EQ(theirs.firing, firing);
    EXPECT_EQ(theirs.object, &object);
    EXPECT_EQ(theirs.state, 5);
    EXPECT_EQ(theirs.dataValue, 42);

    // Now the firing context is called too, and the null data reaches the callback as null, which
    // OnEvent records as -1.
    firing->FireEvent("changed", nullptr, nullptr, 0, nullptr, true);
    EXPECT_EQ(own.calls, 1);
    EXPECT_EQ(theirs.calls, 2);
    EXPECT_EQ(theirs.dataValue, -1);

    other->UnsubscribeEvent("ctx:changed");
    firing->FireEvent("changed");
    EXPECT_EQ(theirs.calls, 2);
    EXPECT_TRUE(other->Release());
    EXPECT_TRUE(firing->Release());
}

TEST(ContextTest, EventMessageCarriesTheFiringDetails)
{
    auto* firing = new Context(nullptr, "ctx");
    auto* sink = new EventSink("sink");
    int cookie = 0;
    int object = 0;
    ASSERT_EQ(sink->SubscribeEvent("changed", nullptr, &cookie), 0);
    PMessage data(Code("data"));
    data.AddString("what", "inside");
    firing->FireEvent("changed", "obj", &object, -3, &data);
    // Fired without object name or data, whose fields are then left out of the message rather than
    // stored empty.
    firing->FireEvent("changed");
    ASSERT_EQ(sink->fEvents.size(), 2u);
    PMessage const& full = sink->fEvents[0];
    EXPECT_EQ(full.what, Code("Evnt"));
    EXPECT_STREQ(full.GetString("name"), "changed");
    EXPECT_STREQ(full.GetString("objname"), "obj");
    EXPECT_EQ(full.GetPointer("context"), firing);
    EXPECT_EQ(full.GetPointer("cookie"), &cookie);
    EXPECT_EQ(full.GetPointer("object"), &object);
    EXPECT_EQ(full.GetInt32("state"), -3);
    EXPECT_STREQ(SubMessage(full, "data").GetString("what"), "inside");
    PMessage const& bare = sink->fEvents[1];
    EXPECT_EQ(bare.CountNames("objname"), 0);
    EXPECT_EQ(bare.CountNames("data"), 0);
    EXPECT_TRUE(sink->Release());
    EXPECT_TRUE(firing->Release());
}

TEST(ContextTest, OverlongPatternsAndNamesAreRefused)
{
    auto* firing = new Context(nullptr, "ctx");
    auto* sink = new EventSink("sink");
    // 63 characters is the longest pattern accepted; the same text with one more is refused with
    // -1.
    const std::string longest(63, 'p');
    EXPECT_EQ(sink->SubscribeEvent(longest.c_str()), 0);
    EXPECT_EQ(sink->SubscribeEvent((longest + "p").c_str()), -1);
    EXPECT_EQ(sink->SubscribeEvent(nullptr), -1);
    PString pattern;
    EXPECT_TRUE(sink->GetNthSubscribedEvent(0, &pattern));
    EXPECT_EQ(pattern, longest.c_str());
    // The two refused subscriptions left no entry behind.
    EXPECT_FALSE(sink->GetNthSubscribedEvent(1, &pattern));

    // "ctx:" plus a 507-character event is the longest full name that
    // fires; the group pattern "g" matches either event.
    ASSERT_EQ(sink->SubscribeEvent("g"), 0);
    // 2 + 505 = 507 characters, and 511 with \"ctx:\" in front. One more makes 512, and that event
    // is dropped without any delivery.
    const std::string fits = "g/" + std::string(505, 'e');
    firing->FireEvent(fits.c_str());
    ASSERT_EQ(sink->fEvents.size(), 1u);
    EXPECT_STREQ(sink->fEvents[0].GetString("name"), "g");
    firing->FireEvent((fits + "e").c_str());
    EXPECT_EQ(sink->fEvents.size(), 1u);
    EXPECT_TRUE(sink->Release());
    EXPECT_TRUE(firing->Release());
}

TEST(ContextTest, RegisteredEventsAreACatalogue)
{
    auto* context = new Context(nullptr, "catalogue");
    char const* stored = context->RegisterEvent("changed");
    ASSERT_NE(stored, nullptr);
    // Registering a name again returns the pointer already stored and adds no second entry.
    EXPECT_EQ(context->RegisterEvent("changed"), stored);
    EXPECT_NE(context->RegisterEvent("closed"), nullptr);
    PString name;
    EXPECT_TRUE(context->GetNthRegisteredEvent(1, &name));
    EXPECT_EQ(name, "closed");
    // A null destination only asks whether the index exists.
    EXPECT_TRUE(context->GetNthRegisteredEvent(0, nullptr));
    EXPECT_FALSE(context->GetNthRegisteredEvent(2, &name));
    // Removing an entry moves the later ones down, so \"closed\" goes from index 1 to 0.
    context->UnregisterEvent("changed");
    EXPECT_TRUE(context->GetNthRegisteredEvent(0, &name));
    EXPECT_EQ(name, "closed");
    EXPECT_FALSE(context->GetNthRegisteredEvent(1, nullptr));
    EXPECT_TRUE(context->Release());
}

} // namespace
