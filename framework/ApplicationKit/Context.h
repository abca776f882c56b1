#pragma once

#include "framework/ApplicationKit/ContextLink.h"
#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PRect.h"
#include "framework/UtilityKit/PString.h"
#include "framework/UtilityKit/TList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class Context;
class PBuffer;
class PLooper;
class PMessage;

// Called for a subscription that has one: (cookie, firing context, object,
// state, data).
using ContextEventCallback = void (*)(void* cookie, Context* firing, void* object, int state,
                                      PMessage* data);
// The optional hook of the base MessageReceived.
using ContextMessageHook = int (*)(Context* context, PMessage* message);

// Context: a named node of the process-wide context tree (the plug-in unit,
// the editor, the recent-items handlers). It carries
// - its settings: a message stored as a sub-message under the context's
//   name inside the settings of its nearest ancestor that has settings, so
//   that the tree's settings form one nested message. They are copied in at
//   construction and written back by GetState and when the context goes;
// - messages sent to it, handled at once or on a looper of its own, in
//   posting order;
// - named events that other contexts subscribe to by pattern.
// Member variables of derived classes are bound to the settings as
// preferences (Object).
//
// Lifetime: reference counted, 1 after construction. The last Release writes
// the context back (PrepareForDeletion) while the derived object still
// exists, then deletes it. An owner that deletes a context directly calls
// PrepareForDeletion first; the destructor alone cannot reach overrides or
// bound members of a derived class and only stores the settings message as
// it is. A parent holds one reference to each child of order priority above
// 9 and drops it when it closes its children. A count that reached 0 is
// never raised again: event firing takes its references only from live
// counts. Contexts that other threads can reach (events, FindContext) end
// through Release, never through delete.
//
// Threads and locks: global_context_list_lock (a process-wide shared_mutex)
// guards the global list of contexts, every context's subscriptions, parent
// link and children list, and the write-back into an ancestor's settings. It
// is never held while anything outside this class is called (callbacks,
// overrides, loopers). A context's own settings and registered events belong
// to the thread that owns the tree, which serialises every other use of them.
// Firing may run on any thread and may drop the last reference of a
// subscriber, which then goes on that thread.
class Context : public Object, public ContextLink
{
public:
    // 'Evnt': an event delivered as a message.
    static constexpr std::uint32_t kEventMessage = 0x45766E74u;
    // 'Mssg': a message wrapped by the send that creates the looper.
    static constexpr std::uint32_t kWrappedMessage = 0x4D737367u;
    static constexpr int kDefaultOrderPriority = 50;
    // Children of this order priority or below are detached, not released,
    // when their parent closes them.
    static constexpr int kDetachOnlyPriority = 9;
    // Longest subscription pattern, and longest full or matched event name.
    static constexpr int kMaxPatternLength = 63;
    static constexpr int kMaxEventNameLength = 511;

    // A child of `parent` (a root when null). Takes its settings from the
    // nearest ancestor that has settings and reads its bound preferences
    // (bindings a derived class registers later are read by that class).
    Context(Context* parent, char const* name, bool createLooper = false,
            int orderPriority = kDefaultOrderPriority);
    // A root without settings (null would otherwise name either form).
    Context(std::nullptr_t, char const* name, bool createLooper = false,
            int orderPriority = kDefaultOrderPriority)
        : Context(static_cast<Context*>(nullptr), name, createLooper, orderPriority)
    {
    }
    // A root whose settings are `settings` (not owned; null: none yet).
    Context(PMessage* settings, char const* name, bool createLooper = false,
            int orderPriority = kDefaultOrderPriority);
    ~Context() override;

    void Acquire();
    // Drops one reference; the last one writes the context back and deletes
    // it. True when it was deleted.
    bool Release();
    std::int32_t CountReferences() const { return fReferences.load(std::memory_order_acquire); }

    // The step before deletion, while the derived object still exists:
    // leaves the reach of FireEvent and FindContext, quits the own looper
    // (waiting for a delivery in progress), closes the children, runs
    // UpdatePreferences and writes the bound preferences into the settings,
    // stores the settings in the nearest ancestor that has settings (unless
    // writing is inhibited), leaves the parent's children and the global
    // list. Runs once; Release runs it, and so does the destructor when
    // nobody did.
    void PrepareForDeletion();

    char const* Name() const { return fName.String(); }
    Context* Parent() const;
    // Set once the context has begun to go (PrepareForDeletion).
    bool IsClosing() const { return fClosing.load(std::memory_order_acquire); }
    int OrderPriority() const { return fOrderPriority; }

    // --- The tree ---------------------------------------------------------------
    // Appends and sorts the children again (descending order priority, equal
    // ones in insertion order); the child's parent is not changed.
    void AddChild(Context* child);
    // Takes it out of the children without releasing it.
    void RemoveChild(Context* child);
    // Takes out every child, last first, after closing the child's own
    // children; children of order priority above 9 lose one reference
    // (deleted at 0), the others are only detached.
    void CloseAllChildren();
    int CountChildren() const;
    Context* ChildAt(int index) const;
    // Depth first in children order, a child before its own children.
    bool HasChild(char const* name, Context** found = nullptr) const;
    Context* FindContext(char const* name) const;
    Context* FindRoot();

    // --- Settings ---------------------------------------------------------------
    // Every operation creates an empty settings message first when there is
    // none. Getters return the stored value of that name and type, or store
    // and return the default (replacing any field of the name).
    // GetString: the stored text, or the default pointer itself when it had
    // to store it; a null default is returned and not stored.
    char const* GetString(char const* name, char const* defaultText);
    std::int32_t GetInt32(char const* name, std::int32_t defaultValue);
    std::int16_t GetInt16(char const* name, std::int16_t defaultValue);
    std::int8_t GetInt8(char const* name, std::int8_t defaultValue);
    std::uint8_t GetUInt8(char const* name, std::uint8_t defaultValue);
    std::int64_t GetInt64(char const* name, std::int64_t defaultValue);
    float GetFloat(char const* name, float defaultValue);
    PRect GetRect(char const* name, PRect defaultValue);
    // Empties `message`, then copies the sub-message of that name into it;
    // -1 when there is none. Stores nothing.
    [[nodiscard]] int GetMessage(char const* name, PMessage* message);
    // -1 with the buffer untouched when there is no buffer field of that
    // name; otherwise the buffer holds a copy of the stored bytes, its
    // position at their end.
    [[nodiscard]] int GetBuffer(char const* name, PBuffer* buffer);

    // Each removes every field of the name, then adds the value.
    void SetString(char const* name, char const* text);
    void SetInt32(char const* name, std::int32_t value);
    void SetInt16(char const* name, std::int16_t value);
    void SetInt8(char const* name, std::int8_t value);
    void SetUInt8(char const* name, std::uint8_t value);
    void SetInt64(char const* name, std::int64_t value);
    void SetFloat(char const* name, float value);
    void SetRect(char const* name, PRect value);
    void SetMessage(char const* name, PMessage const* message); // a copy
    void SetBuffer(char const* name, PBuffer const& buffer);    // bytes [0, position)

    // The settings, created empty when there are none.
    PMessage* Settings() { return SettingsMessage(); }
    // Installs a message that stays its owner's (the application's settings
    // for the plug-in unit); an owned message in place is deleted.
    void InstallSettings(PMessage* settings);

    // The sub-message "<name>_shared" of the parent's settings, copied into
    // `message` (emptied first). -1 without a parent that has settings or
    // without such a sub-message. No lock is taken.
    [[nodiscard]] int LockSharedPreferences(PMessage* message);
    // Stores `message` under "<name>_shared" in the parent's settings,
    // replacing the old one; nothing for null. -1 without a parent that has
    // settings.
    int UnlockSharedPreferences(PMessage* message);

    // Where this context's settings are kept within the settings of the
    // topmost context that has settings of its own (for the plug-in unit,
    // the application's): stores the sub-message names from there down to
    // this context's (empty for that context itself) and returns that
    // message; null when this context has no settings.
    PMessage* SettingsLocation(std::vector<PString>* names) const;

    // Collects the subtree's settings: children whose writing is not
    // inhibited first, then UpdatePreferences and the bound preferences into
    // the own settings; a child then stores them in the nearest ancestor
    // that has settings, a root copies them into `state` (when given and not
    // the settings themselves).
    virtual void GetState(PMessage* state);
    // A derived class copies its values into its settings or bound
    // variables here. Empty in the base class.
    virtual void UpdatePreferences() {}
    // While set, neither PrepareForDeletion nor the parent's GetState stores
    // this context's settings.
    void InhibitWritingPreferences(bool inhibit) { fInhibitWriting = inhibit; }

    // --- Messages ---------------------------------------------------------------
    // The hook's result, or 0 without hook. Derived contexts override.
    virtual int MessageReceived(PMessage* message);
    void SetMessageHook(ContextMessageHook hook) { fMessageHook = hook; }
    // With a looper: posts a copy, unchanged. Otherwise, without
    // createLooper: MessageReceived at once, whose result is returned. With
    // it: creates and starts the looper and posts the message wrapped as
    // 'Mssg', delivered with its own code after `wait` microseconds (1 to
    // 4,999,999; other values do not wait).
    int SendMessage(PMessage* message, bool createLooper = false, int wait = 0);
    int SendMessage(std::uint32_t what, bool createLooper = false, int wait = 0);
    // The own looper; null unless created.
    PLooper* Looper() const { return fLooper.load(std::memory_order_acquire); }

    // The handler of the own looper (cookie: the context).
    static bool messagehandler_stub(void* cookie, PMessage* message);
    // The same for messages that carry "sending_context", without the
    // fallback to the cookie; nothing installs it.
    static bool contextlooper_messagehandler(void* cookie, PMessage* message);

    // --- Events -----------------------------------------------------------------
    // A catalogue; firing does not consult it. Returns the stored copy
    // (null for a null name).
    char const* RegisterEvent(char const* name);
    void UnregisterEvent(char const* name);
    // False when the index is outside the list; otherwise true and the name
    // copied into `name` when given.
    bool GetNthRegisteredEvent(int index, PString* name) const;

    // Appends a subscription (a pattern may be there twice): 0, or -1 for a
    // null pattern or one longer than 63 characters.
    [[nodiscard]] int SubscribeEvent(char const* pattern, ContextEventCallback callback = nullptr,
                                     void* cookie = nullptr);
    // Removes the first subscription with that pattern.
    void UnsubscribeEvent(char const* pattern);
    bool GetNthSubscribedEvent(int index, PString* pattern) const;
    // True and the outputs (each optional) filled when a subscription
    // matches the full event name "<context>:<event>" or
    // "<context>:<object>:<event>".
    bool IsSubscribedToEvent(char const* fullName, ContextEventCallback* callback = nullptr,
                             void** cookie = nullptr, PString* matchedName = nullptr) const;
    // Delivers the event to every matching subscriber of every other context
    // (this one too when `self`): its callback, or else an 'Evnt' message to
    // its looper or its MessageReceived. A full name longer than 511
    // characters is not fired. A subscription removed while the event is
    // being fired may still receive it.
    void FireEvent(char const* eventName, char const* objectName = nullptr, void* object = nullptr,
                   int state = 0, PMessage* data = nullptr, bool self = false);
    // Fires on the own looper (created when there is none).
    void FireEventAsync(char const* eventName, char const* objectName = nullptr,
                        void* object = nullptr, int state = 0, PMessage* data = nullptr,
                        bool self = false);

    void Dump() const {}

    // --- ContextLink ------------------------------------------------------------
    // Data-item notifications: posted to the own looper when there is one,
    // otherwise handled by MessageReceived at once.
    int DeliverMessage(PMessage* message) override;
    PMessage* SettingsMessage() override;

private:
    struct Subscription;

    // Raises the count unless it already reached 0.
    bool AcquireIfAlive();
    void CloseChildren(bool parentGoes);
    // Both under global_context_list_lock.
    Context* NearestAncestorWithSettings() const;
    void StoreInAncestor();
    PLooper* EnsureLooper();
    void QuitLooper();
    void SortChildren();
    // The parts of PrepareForDeletion; the destructor alone cannot call
    // overrides or touch bound members.
    void Finish(bool writeBack);
    static bool HandleSentByContext(PMessage* message);

    std::atomic<std::int32_t> fReferences{1};
    TList<char*> fRegisteredEvents;      // owned C texts
    TList<Subscription*> fSubscriptions; // owned
    Context* fParent = nullptr;          // cleared when the parent goes
    PMessage* fSettings = nullptr;       // owned unless fSettingsNotOwned
    std::int32_t fOrderPriority = kDefaultOrderPriority;
    bool fSettingsNotOwned = false;
    PString fName;
    std::atomic<PLooper*> fLooper{nullptr}; // owned (one reference)
    TList<Context*> fChildren;              // not owning
    bool fInhibitWriting = false;
    ContextMessageHook fMessageHook = nullptr;
    std::atomic<bool> fClosing{false};
    bool fPrepared = false;
};

// The first live context of that name in the global list, or null. The
// result is not referenced: the caller makes sure it lives.
Context* FindContext(char const* name);
void DumpAllContexts();
