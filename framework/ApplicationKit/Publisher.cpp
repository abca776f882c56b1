/*
 * Builds subscription and event delivery on TSubscriberList, which does the locking and walking.
 * Each operation hands it small functions that select records and, when publishing, call them.
 * Selection runs under the list's lock and callbacks run outside it.
 */
#include "framework/ApplicationKit/Publisher.h"

#include "framework/ApplicationKit/SubscriberList.h"

// Defined here so that the header needs only a declaration; the destructor must stay in this file
// too, where the type is complete.
struct Publisher::Records : TSubscriberList<subscriber_info> {
};

Publisher::Publisher() : fRecords(std::make_unique<Records>()) {}

Publisher::~Publisher()
{
    // Derived destructors have already run, so callbacks must not use the publisher as its derived
    // class.
    fRecords->ForEach(
        [](subscriber_info const& record) {
            return (record.fEventMask & kPublisherGone) != 0 && record.fCallback;
        },
        [this](subscriber_info const& record) {
            record.fCallback(this, kPublisherGone, nullptr, 0);
        });
}

void Publisher::Subscribe(void const* subscriber, std::uint32_t eventMask,
                          PublisherCallback callback)
{
    fRecords->ReplaceOrAppend(
        [&](subscriber_info const& entry) {
            return entry.fSubscriber == subscriber && entry.fEventMask == eventMask;
        },
        subscriber_info{subscriber, eventMask, -1, std::move(callback)},
        // The replaced record keeps its key.
        [](subscriber_info& record, subscriber_info const& old) { record.fKey = old.fKey; });
}

void Publisher::Subscribe(void const* subscriber, std::uint32_t eventMask, std::int32_t key,
                          PublisherCallback callback)
{
    fRecords->ReplaceOrAppend(
        [&](subscriber_info const& entry) {
            return entry.fSubscriber == subscriber && entry.fEventMask == eventMask &&
                   entry.fKey == key;
        },
        subscriber_info{subscriber, eventMask, key, std::move(callback)},
        [](subscriber_info&, subscriber_info const&) {});
}

void Publisher::Unsubscribe(void const* subscriber)
{
    // True removes all matches, as one subscriber may hold several masks and keys.
    fRecords->Remove(
        [subscriber](subscriber_info const& entry) {
            return subscriber == nullptr || entry.fSubscriber == subscriber;
        },
        true);
}

int Publisher::PublishEvent(std::uint32_t events, int value)
{
    return Publish(events, false, -1, nullptr, value);
}

int Publisher::PublishEvent(std::uint32_t events, void* data, int value)
{
    return Publish(events, false, -1, data, value);
}

int Publisher::PublishEvent(std::uint32_t events, std::int32_t key, void* data, int value)
{
    return Publish(events, true, key, data, value);
}

int Publisher::Publish(std::uint32_t events, bool keyed, std::int32_t key, void* data, int value)
{
    return fRecords->ForEach(
        [=](subscriber_info const& record) {
            // Unkeyed events ignore the record's key. Publishing with key -1 reaches only records
            // whose key is -1.
            return (record.fEventMask & events) != 0 && record.fCallback &&
                   (!keyed || record.fKey == -1 || record.fKey == key);
        },
        [=, this](subscriber_info const& record) {
            // Events 0x6 against mask 0x3 arrive as 0x2.
            record.fCallback(this, events & record.fEventMask, data, value);
        });
}

int Publisher::CountSubscribers() const
{
    return fRecords->Count();
}
