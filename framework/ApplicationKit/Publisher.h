#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class Publisher;

// Called with the publisher, the events that matched (the published events
// AND the record's mask), the data pointer and the value given to
// PublishEvent.
using PublisherCallback =
    std::function<void(Publisher* publisher, std::uint32_t events, void* data, int value)>;

// One subscriber of a Publisher. The subscriber pointer is only an identity.
struct subscriber_info {
    void const* fSubscriber = nullptr;
    std::uint32_t fEventMask = 0;
    std::int32_t fKey = -1; // -1: any key
    PublisherCallback fCallback;
};

// Publisher: the coarse observer of the framework: subscribers with event
// bit masks (and optionally a key), told of the events they asked for. Lists
// and the parameter model publish through it.
//
// Threads: subscribing, unsubscribing and publishing may run on any threads
// at once. Callbacks run synchronously on the publishing thread, without the
// publisher's lock held; a callback may subscribe or unsubscribe (itself
// too). Once Unsubscribe returns, no callback of that subscriber runs on
// another thread, so the subscriber may go away. A publisher must not be
// destroyed while another thread publishes through it.
class Publisher
{
public:
    // The event of a publisher's end: records whose mask has this bit are
    // called with it alone from the destructor.
    static constexpr std::uint32_t kPublisherGone = 0x80000000u;

    Publisher();
    virtual ~Publisher();
    Publisher(Publisher const&) = delete;
    Publisher& operator=(Publisher const&) = delete;

    // Replaces the callback of the record with the same subscriber and mask
    // (whatever its key), or appends a record with key -1.
    void Subscribe(void const* subscriber, std::uint32_t eventMask, PublisherCallback callback);
    // The same, matching subscriber, mask and key; a new record takes the key.
    void Subscribe(void const* subscriber, std::uint32_t eventMask, std::int32_t key,
                   PublisherCallback callback);
    // Removes every record of the subscriber; null removes all records.
    void Unsubscribe(void const* subscriber);

    // Call, in list order, every record whose mask shares a bit with
    // `events` (and, in the keyed form, whose key is -1 or `key`). Records
    // without a callback are skipped. Each returns the number of records.
    int PublishEvent(std::uint32_t events, int value);
    int PublishEvent(std::uint32_t events, void* data, int value);
    int PublishEvent(std::uint32_t events, std::int32_t key, void* data, int value);

    int CountSubscribers() const;

private:
    struct Records;

    int Publish(std::uint32_t events, bool keyed, std::int32_t key, void* data, int value);

    std::unique_ptr<Records> fRecords;
};
