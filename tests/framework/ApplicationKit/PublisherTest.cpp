/*
 * Checks on a single thread which records an event reaches, in what order, and with which
 * arguments. Callbacks made by Recording append what they receive to fCalls, and the tests compare
 * that list as a whole, so order and extra calls matter too. A record is identified by subscriber,
 * mask and optional key.
 */
#include "framework/ApplicationKit/Publisher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// One call a callback received.
struct Call {
    std::string who;
    // Holds the bits passed to the callback, which are the published bits masked by the record's
    // own.
    std::uint32_t events;
    void* data;
    int value;
    // The memberwise comparison is what lets whole vectors of calls be compared below.
    bool operator==(Call const&) const = default;
};

class PublisherTest : public testing::Test
{
protected:
    PublisherCallback Recording(std::string who)
    {
        // The name is copied into the callback, but the fixture is captured by pointer. A
        // Recording must therefore not be called once the fixture's members are gone.
        return [this, who](Publisher* publisher, std::uint32_t events, void* data, int value) {
            EXPECT_EQ(publisher, fIdentity);
            fCalls.push_back({who, events, data, value});
        };
    }

    // Members are destroyed in reverse order, so fCalls goes before the publisher. A test that
    // records the end of the publisher has to reset it itself while the list still exists.
    std::unique_ptr<Publisher> fPublisher = std::make_unique<Publisher>();
    Publisher* fIdentity = fPublisher.get(); // still known while it is destroyed
    std::vector<Call> fCalls;
    int fA = 0; // subscriber identities
    int fB = 0;
};

TEST_F(PublisherTest, CallsRecordsSharingABitWithTheirMaskedEvents)
{
    fPublisher->Subscribe(&fA, 0x0F, Recording("a"));
    fPublisher->Subscribe(&fB, 0x30, Recording("b"));
    int payload = 0;
    // 0x13 & 0x0F gives 0x03 for the first record and 0x13 & 0x30 gives 0x10 for the second. The
    // result stays 2 in the next call, which runs no callback, so it isn't the number of callbacks
    // run.
    EXPECT_EQ(fPublisher->PublishEvent(0x13, &payload, 7), 2);
    EXPECT_EQ(fPublisher->PublishEvent(0x40, 1), 2); // shares no bit: nobody
    EXPECT_EQ(fCalls, (std::vector<Call>{{"a", 0x03, &payload, 7}, {"b", 0x10, &payload, 7}}));
}

TEST_F(PublisherTest, SameSubscriberAndMaskKeepsOneRecordWithTheLastCallback)
{
    fPublisher->Subscribe(&fA, 1, Recording("first"));
    // The same subscriber and mask overwrite the callback in place; mask 2 makes a separate
    // record, so event 3 is delivered in two calls with one bit each.
    fPublisher->Subscribe(&fA, 1, Recording("second"));
    fPublisher->Subscribe(&fA, 2, Recording("other mask"));
    EXPECT_EQ(fPublisher->CountSubscribers(), 2);
    fPublisher->PublishEvent(3, 0);
    EXPECT_EQ(fCalls,
              (std::vector<Call>{{"second", 1, nullptr, 0}, {"other mask", 2, nullptr, 0}}));
}

TEST_F(PublisherTest, KeyedEventsReachAnyKeyAndTheirOwnKey)
{
    fPublisher->Subscribe(&fA, 1, Recording("any"));
    fPublisher->Subscribe(&fA, 1, 5, Recording("five"));
    fPublisher->Subscribe(&fB, 1, 6, Recording("six"));
    fPublisher->Subscribe(&fA, 1, 5, Recording("five again")); // replaces
    EXPECT_EQ(fPublisher->CountSubscribers(), 3);
    // Here 5 is the key and 2 the value. The record without a key and the one with key 5 run, and
    // the one with key 6 doesn't. In the two-argument form below the 9 is the value and no key is
    // compared.
    fPublisher->PublishEvent(1, 5, nullptr, 2);
    EXPECT_EQ(fCalls, (std::vector<Call>{{"any", 1, nullptr, 2}, {"five again", 1, nullptr, 2}}));
    fCalls.clear();
    fPublisher->PublishEvent(1, 9); // unkeyed: every record
    EXPECT_EQ(fCalls.size(), 3u);
}

TEST_F(PublisherTest, EndOfPublisherReachesOnlyRecordsAskingForIt)
{
    fPublisher->Subscribe(&fA, Publisher::kPublisherGone, Recording("end"));
    fPublisher->Subscribe(&fB, 0xFF, Recording("events"));
    // This record has no callback to run. It shares bit 0 with the event published next and must
    // be passed over.
    fPublisher->Subscribe(&fB, 0x80000001u, PublisherCallback());
    fPublisher->PublishEvent(0x7FFFFFFF, 0);
    EXPECT_EQ(fCalls, (std::vector<Call>{{"events", 0xFF, nullptr, 0}}));
    fCalls.clear();
    // The destructor sends the last event. Only the record that asked for it is called: the mask
    // 0xFF doesn't cover it.
    fPublisher.reset();
    EXPECT_EQ(fCalls, (std::vector<Call>{{"end", Publisher::kPublisherGone, nullptr, 0}}));
}

TEST_F(PublisherTest, UnsubscribeRemovesEveryRecordOfTheSubscriberOrAll)
{
    fPublisher->Subscribe(&fA, 1, Recording("a1"));
    fPublisher->Subscribe(&fB, 1, Recording("b"));
    fPublisher->Subscribe(&fA, 2, Recording("a2"));
    fPublisher->Unsubscribe(&fA);
    fPublisher->PublishEvent(3, 0);
    EXPECT_EQ(fCalls, (std::vector<Call>{{"b", 1, nullptr, 0}}));
    // A null subscriber stands for all of them, so it can't serve as an identity.
    fPublisher->Unsubscribe(nullptr);
    EXPECT_EQ(fPublisher->CountSubscribers(), 0);
}

TEST_F(PublisherTest, CallbackMayUnsubscribeItselfWhileThePassGoesOn)
{
    fPublisher->Subscribe(&fA, 1, [this](Publisher* publisher, std::uint32_t, void*, int) {
        fCalls.push_back({"a", 1, nullptr, 0});
        // The callback removes its own record and then goes on using its captures, so the running
        // function must stay alive until it returns.
        publisher->Unsubscribe(&fA);
        publisher->Subscribe(&fA, 1, Recording("added during the pass"));
    });
    fPublisher->Subscribe(&fB, 1, Recording("b"));
    // The pass covers the records present at its start: "b" still runs, and the one just added
    // waits for the next pass, where it comes after "b".
    EXPECT_EQ(fPublisher->PublishEvent(1, 0), 2);
    EXPECT_EQ(fCalls, (std::vector<Call>{{"a", 1, nullptr, 0}, {"b", 1, nullptr, 0}}));
    fCalls.clear();
    fPublisher->PublishEvent(1, 0);
    EXPECT_EQ(fCalls,
              (std::vector<Call>{{"b", 1, nullptr, 0}, {"added during the pass", 1, nullptr, 0}}));
}

} // namespace
