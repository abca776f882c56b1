#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// TSubscriberList<Record>: the list of subscription records behind DataItem
// and Publisher (internal to the framework). Records are appended, replaced
// in place and removed from any thread while other threads walk the list
// and call them.
//
// The guarantees callers rely on:
// - A walk calls, in list order, the records that were in the list when it
//   began and are still there when it reaches them. Records added meanwhile
//   wait for the next walk, so a callback that subscribes again cannot keep
//   a walk going forever.
// - A record is never freed while a walk is calling it: the walk holds a
//   reference, and removal only unlinks it. A callback may therefore remove
//   its own record (or any other) from inside the call.
// - Remove returns only after every call of a removed record that runs on
//   another thread has returned, so the caller may destroy the subscriber
//   right after unsubscribing. Calls made by the removing thread itself
//   (it is unsubscribing from inside its own callback) and calls by threads
//   that are themselves waiting in Remove of this list are not waited for;
//   the latter keeps two callbacks that unsubscribe each other from
//   deadlocking.
// - Don't hold a lock in Remove that a running callback needs, and don't
//   destroy the list from inside one of its callbacks.
//
// fLock guards fNodes, fNextId, fWaiters and the call counts of every node.
// It is never held while a record is called, copied in or destroyed.
template <typename Record> class TSubscriberList
{
public:
    TSubscriberList() = default;
    TSubscriberList(TSubscriberList const&) = delete;
    TSubscriberList& operator=(TSubscriberList const&) = delete;
    ~TSubscriberList() = default;

    void Append(Record record)
    {
        auto node = std::make_shared<Node>(std::move(record));
        std::lock_guard<std::mutex> guard(fLock);
        node->id = fNextId++;
        fNodes.push_back(std::move(node));
    }

    // Puts `record` in place of the first record for which match(record)
    // holds, after adjust(record, old) has carried over what should stay;
    // appends it when none matches. True when a record was replaced.
    template <typename Match, typename Adjust>
    bool ReplaceOrAppend(Match match, Record record, Adjust adjust)
    {
        std::shared_ptr<Node> old; // destroyed after the guard
        std::lock_guard<std::mutex> guard(fLock);
        for (std::shared_ptr<Node>& slot : fNodes) {
            if (match(slot->record)) {
                adjust(record, slot->record);
                auto node = std::make_shared<Node>(std::move(record));
                node->id = slot->id;
                old = std::exchange(slot, std::move(node));
                return true;
            }
        }
        auto node = std::make_shared<Node>(std::move(record));
        node->id = fNextId++;
        fNodes.push_back(std::move(node));
        return false;
    }

    // Removes the first record (or every record, with `all`) for which
    // match(record) holds; returns how many were removed.
    template <typename Match> int Remove(Match match, bool all)
    {
        std::vector<std::shared_ptr<Node>> removed; // destroyed after the lock
        std::unique_lock<std::mutex> lock(fLock);
        for (auto it = fNodes.begin(); it != fNodes.end();) {
            if (!match((*it)->record)) {
                ++it;
                continue;
            }
            removed.push_back(std::move(*it));
            it = fNodes.erase(it);
            if (!all)
                break;
        }
        if (!removed.empty() && HasForeignCalls(removed)) {
            SetParked(+1);
            fWaiters++;
            fIdle.notify_all(); // parking may release another remover
            fIdle.wait(lock, [&] { return !HasForeignCalls(removed); });
            fWaiters--;
            SetParked(-1);
            if (fWaiters > 0)
                fIdle.notify_all();
        }
        lock.unlock();
        return static_cast<int>(removed.size());
    }

    // Calls call(record) for every record of the walk (above) for which
    // filter(record) holds. Returns the number of records in the list when
    // the walk ends.
    template <typename Filter, typename Call> int ForEach(Filter filter, Call call)
    {
        std::shared_ptr<Node> finished; // released only while unlocked
        std::unique_lock<std::mutex> lock(fLock);
        const std::uint64_t end = fNextId;
        std::uint64_t next = 0;
        for (;;) {
            auto it = std::lower_bound(
                fNodes.begin(), fNodes.end(), next,
                [](std::shared_ptr<Node> const& node, std::uint64_t id) { return node->id < id; });
            while (it != fNodes.end() && (*it)->id < end && !filter((*it)->record))
                ++it;
            if (it == fNodes.end() || (*it)->id >= end)
                break;
            std::shared_ptr<Node> node = *it;
            next = node->id + 1;
            {
                CallScope scope(*this, lock, node.get());
                finished.reset();
                call(std::as_const(node->record));
            }
            finished = std::move(node);
        }
        const int count = static_cast<int>(fNodes.size());
        lock.unlock();
        return count;
    }

    int Count() const
    {
        std::lock_guard<std::mutex> guard(fLock);
        return static_cast<int>(fNodes.size());
    }

private:
    struct Node {
        explicit Node(Record&& value) : record(std::move(value)) {}
        Record const record;
        std::uint64_t id = 0;
        int calls = 0;  // walks calling the record now
        int parked = 0; // of those, calls whose thread waits in Remove
    };

    // One call in progress on this thread; the frames of a thread form a
    // chain through nested notifications.
    struct Frame {
        TSubscriberList const* list;
        Node* node;
        Frame* outer;
    };
    static inline thread_local Frame* sFrames = nullptr;

    // Counts the call and releases the lock for its duration; relocks and
    // uncounts on the way out, also when the callback throws.
    class CallScope
    {
    public:
        CallScope(TSubscriberList& list, std::unique_lock<std::mutex>& lock, Node* node)
            : fList(list), fLock(lock), fFrame{&list, node, sFrames}
        {
            node->calls++;
            sFrames = &fFrame;
            fLock.unlock();
        }
        ~CallScope()
        {
            fLock.lock();
            sFrames = fFrame.outer;
            fFrame.node->calls--;
            if (fList.fWaiters > 0)
                fList.fIdle.notify_all();
        }
        CallScope(CallScope const&) = delete;
        CallScope& operator=(CallScope const&) = delete;

    private:
        TSubscriberList& fList;
        std::unique_lock<std::mutex>& fLock;
        Frame fFrame;
    };

    bool HasForeignCalls(std::vector<std::shared_ptr<Node>> const& nodes) const
    {
        return std::any_of(nodes.begin(), nodes.end(), [this](std::shared_ptr<Node> const& node) {
            return node->calls - node->parked - OwnUnparkedCalls(node.get()) > 0;
        });
    }

    // Calls of `node` by this thread that are not parked: while this thread
    // waits its calls are parked, before that they are its own.
    int OwnUnparkedCalls(Node const* node) const
    {
        if (sParkedList == this)
            return 0;
        int count = 0;
        for (Frame const* frame = sFrames; frame != nullptr; frame = frame->outer) {
            if (frame->list == this && frame->node == node)
                count++;
        }
        return count;
    }

    // Marks this thread's calls on this list as parked (+1) or not (-1).
    void SetParked(int delta)
    {
        for (Frame* frame = sFrames; frame != nullptr; frame = frame->outer) {
            if (frame->list == this)
                frame->node->parked += delta;
        }
        sParkedList = delta > 0 ? this : nullptr;
    }

    // Set while this thread waits in Remove of the list it names, so that
    // its own calls are counted once (as parked) in the wait predicate.
    static inline thread_local TSubscriberList const* sParkedList = nullptr;

    mutable std::mutex fLock;
    std::condition_variable fIdle;
    std::vector<std::shared_ptr<Node>> fNodes; // ascending ids
    std::uint64_t fNextId = 0;
    int fWaiters = 0;
};
