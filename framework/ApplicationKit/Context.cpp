#include "framework/ApplicationKit/Context.h"

#include "framework/ApplicationKit/PLooper.h"
#include "framework/ApplicationKit/PMessage.h"
#include "framework/KernelKit/PLock.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/KernelKit/PTime.h"
#include "framework/UtilityKit/PBuffer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr std::int32_t kMaxSendWait = 4999999; // microseconds

// Process-wide, and never destroyed: contexts may still go during the
// process's static destruction.
shared_mutex& global_context_list_lock()
{
    static auto* lock = new shared_mutex;
    return *lock;
}

// Every context from its construction until it has left the tree at the end
// of PrepareForDeletion, in creation order; closing ones are skipped by
// lookups and firing. Guarded by global_context_list_lock.
TList<Context*>& global_context_list()
{
    static auto* list = new TList<Context*>;
    return *list;
}

char* CopyText(char const* text)
{
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

// Position of the last occurrence of `c` in text, or -1.
int LastIndexOf(char const* text, char c)
{
    char const* found = std::strrchr(text, c);
    return found != nullptr ? static_cast<int>(found - text) : -1;
}

} // namespace

struct Context::Subscription {
    char pattern[kMaxPatternLength + 1] = {};
    ContextEventCallback callback = nullptr;
    void* cookie = nullptr;
};

// --- Construction and lifetime ---------------------------------------------------

Context::Context(Context* parent, char const* name, bool createLooper, int orderPriority)
    : fParent(parent), fOrderPriority(orderPriority), fName(name != nullptr ? name : "")
{
    if (createLooper)
        (void)EnsureLooper();

    bool hasSettings = false;
    {
        // Linked to the parent and listed in one step: a parent that goes
        // clears the parent link of every listed context, so the link never
        // outlives the parent.
        AutoLock guard(&global_context_list_lock());
        if (parent != nullptr) {
            parent->fChildren.AddItem(this);
            parent->SortChildren();
        }
        Context const* ancestor = NearestAncestorWithSettings();
        if (ancestor != nullptr) {
            fSettings = new PMessage;
            if (ancestor->fSettings->FindMessage(fName.String(), fSettings) != kStatusOk)
                fSettings->MakeEmpty();
            hasSettings = true;
        }
        global_context_list().AddItem(this);
    }
    if (hasSettings)
        ReadPreferences(static_cast<ContextLink*>(this));
}

Context::Context(PMessage* settings, char const* name, bool createLooper, int orderPriority)
    : fSettings(settings), fOrderPriority(orderPriority), fSettingsNotOwned(settings != nullptr),
      fName(name != nullptr ? name : "")
{
    if (createLooper)
        (void)EnsureLooper();
    ReadPreferences(static_cast<ContextLink*>(this));
    AutoLock guard(&global_context_list_lock());
    global_context_list().AddItem(this);
}

Context::~Context()
{
    if (!fPrepared) {
        fPrepared = true;
        Finish(false);
    }
    if (!fSettingsNotOwned)
        delete fSettings;
    fSettings = nullptr;
    for (int i = 0; i < fRegisteredEvents.CountItems(); i++)
        std::free(fRegisteredEvents.ItemAt(i));
    fRegisteredEvents.MakeEmpty();
    for (int i = 0; i < fSubscriptions.CountItems(); i++)
        delete fSubscriptions.ItemAt(i);
    fSubscriptions.MakeEmpty();
    fChildren.MakeEmpty();
}

void Context::Acquire()
{
    fReferences.fetch_add(1, std::memory_order_relaxed);
}

bool Context::AcquireIfAlive()
{
    std::int32_t count = fReferences.load(std::memory_order_acquire);
    while (count > 0) {
        if (fReferences.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

bool Context::Release()
{
    if (fReferences.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    PrepareForDeletion();
    delete this;
    return true;
}

void Context::PrepareForDeletion()
{
    if (fPrepared)
        return;
    fPrepared = true;
    Finish(true);
}

void Context::Finish(bool writeBack)
{
    {
        AutoLock guard(&global_context_list_lock());
        fClosing.store(true, std::memory_order_release);
    }
    // First, so that no delivery on the own looper runs while the context
    // writes itself back or goes.
    QuitLooper();
    CloseAllChildren();
    if (writeBack) {
        UpdatePreferences();
        WritePreferences(static_cast<ContextLink*>(this));
    }

    AutoLock guard(&global_context_list_lock());
    if (fParent != nullptr && !fInhibitWriting)
        StoreInAncestor();
    TList<Context*>& list = global_context_list();
    (void)list.RemoveItem(this);
    for (int i = 0; i < list.CountItems(); i++) {
        Context* other = list.ItemAt(i);
        // Children this context only detached, or that outlive the
        // reference it dropped, lose their parent rather than keep a
        // dangling one; no children list keeps this context either.
        if (other->fParent == this)
            other->fParent = nullptr;
        (void)other->fChildren.RemoveItem(this);
    }
    fParent = nullptr;
}

// --- The tree ------------------------------------------------------------------------

Context* Context::Parent() const
{
    AutoLock guard(&global_context_list_lock());
    return fParent;
}

void Context::SortChildren()
{
    fChildren.Sort(
        [](Context const* a, Context const* b) { return a->fOrderPriority > b->fOrderPriority; });
}

void Context::AddChild(Context* child)
{
    if (child == nullptr)
        return;
    AutoLock guard(&global_context_list_lock());
    fChildren.AddItem(child);
    SortChildren();
}

void Context::RemoveChild(Context* child)
{
    AutoLock guard(&global_context_list_lock());
    (void)fChildren.RemoveItem(child);
}

void Context::CloseAllChildren()
{
    for (;;) {
        Context* child = nullptr;
        {
            AutoLock guard(&global_context_list_lock());
            child = fChildren.RemoveItem(fChildren.CountItems() - 1);
        }
        if (child == nullptr)
            break;
        child->CloseAllChildren();
        if (child->fOrderPriority > kDetachOnlyPriority)
            (void)child->Release();
    }
}

int Context::CountChildren() const
{
    AutoLock guard(&global_context_list_lock());
    return fChildren.CountItems();
}

Context* Context::ChildAt(int index) const
{
    AutoLock guard(&global_context_list_lock());
    return fChildren.ItemAt(index);
}

bool Context::HasChild(char const* name, Context** found) const
{
    if (name == nullptr)
        return false;
    AutoLock guard(&global_context_list_lock());
    for (int i = 0; i < fChildren.CountItems(); i++) {
        Context* child = fChildren.ItemAt(i);
        if (child->fName == name) {
            if (found != nullptr)
                *found = child;
            return true;
        }
        if (child->HasChild(name, found))
            return true;
    }
    return false;
}

Context* Context::FindContext(char const* name) const
{
    Context* found = nullptr;
    return HasChild(name, &found) ? found : nullptr;
}

Context* Context::FindRoot()
{
    AutoLock guard(&global_context_list_lock());
    Context* root = this;
    while (root->fParent != nullptr)
        root = root->fParent;
    return root;
}

Context* Context::NearestAncestorWithSettings() const
{
    Context* ancestor = fParent;
    while (ancestor != nullptr && ancestor->fSettings == nullptr)
        ancestor = ancestor->fParent;
    return ancestor;
}

PMessage* Context::SettingsLocation(std::vector<PString>* names) const
{
    std::vector<PString> path;
    AutoLock guard(&global_context_list_lock());
    if (fSettings == nullptr)
        return nullptr;
    Context const* context = this;
    // A context's settings are a copy of a sub-message of its nearest
    // ancestor's that has settings; an installed message or a root's own is
    // where the chain ends.
    while (!context->fSettingsNotOwned) {
        Context const* ancestor = context->NearestAncestorWithSettings();
        if (ancestor == nullptr)
            break;
        path.insert(path.begin(), context->fName);
        context = ancestor;
    }
    if (names != nullptr)
        *names = std::move(path);
    return context->fSettings;
}

void Context::StoreInAncestor()
{
    Context* ancestor = NearestAncestorWithSettings();
    if (ancestor == nullptr || fSettings == nullptr)
        return;
    ancestor->fSettings->SetMessage(fName.String(), fSettings);
}

// --- Settings --------------------------------------------------------------------------

PMessage* Context::SettingsMessage()
{
    if (fSettings == nullptr) {
        fSettings = new PMessage;
        fSettingsNotOwned = false;
    }
    return fSettings;
}

void Context::InstallSettings(PMessage* settings)
{
    if (settings == fSettings)
        return;
    if (!fSettingsNotOwned)
        delete fSettings;
    fSettings = settings;
    fSettingsNotOwned = settings != nullptr;
}

char const* Context::GetString(char const* name, char const* defaultText)
{
    PMessage* settings = SettingsMessage();
    char const* text = nullptr;
    if (settings->FindString(name, &text) == kStatusOk)
        return text;
    if (defaultText == nullptr)
        return nullptr;
    settings->SetString(name, defaultText);
    return defaultText;
}

std::int32_t Context::GetInt32(char const* name, std::int32_t defaultValue)
{
    std::int32_t value = 0;
    if (SettingsMessage()->FindInt32(name, &value) == kStatusOk)
        return value;
    SetInt32(name, defaultValue);
    return defaultValue;
}

std::int16_t Context::GetInt16(char const* name, std::int16_t defaultValue)
{
    std::int16_t value = 0;
    if (SettingsMessage()->FindInt16(name, &value) == kStatusOk)
        return value;
    SetInt16(name, defaultValue);
    return defaultValue;
}

std::int8_t Context::GetInt8(char const* name, std::int8_t defaultValue)
{
    std::int8_t value = 0;
    if (SettingsMessage()->FindInt8(name, &value) == kStatusOk)
        return value;
    SetInt8(name, defaultValue);
    return defaultValue;
}

std::uint8_t Context::GetUInt8(char const* name, std::uint8_t defaultValue)
{
    std::uint8_t value = 0;
    if (SettingsMessage()->FindUInt8(name, &value) == kStatusOk)
        return value;
    SetUInt8(name, defaultValue);
    return defaultValue;
}

std::int64_t Context::GetInt64(char const* name, std::int64_t defaultValue)
{
    std::int64_t value = 0;
    if (SettingsMessage()->FindInt64(name, &value) == kStatusOk)
        return value;
    SetInt64(name, defaultValue);
    return defaultValue;
}

float Context::GetFloat(char const* name, float defaultValue)
{
    float value = 0;
    if (SettingsMessage()->FindFloat(name, &value) == kStatusOk)
        return value;
    SetFloat(name, defaultValue);
    return defaultValue;
}

PRect Context::GetRect(char const* name, PRect defaultValue)
{
    PRect value;
    if (SettingsMessage()->FindRect(name, &value) == kStatusOk)
        return value;
    SetRect(name, defaultValue);
    return defaultValue;
}

int Context::GetMessage(char const* name, PMessage* message)
{
    if (message == nullptr)
        return kStatusError;
    message->MakeEmpty();
    return SettingsMessage()->FindMessage(name, message, 0);
}

int Context::GetBuffer(char const* name, PBuffer* buffer)
{
    if (buffer == nullptr)
        return kStatusError;
    PBuffer copy;
    if (SettingsMessage()->FindBuffer(name, copy, 0) != kStatusOk)
        return kStatusError;
    *buffer = std::move(copy);
    return kStatusOk;
}

void Context::SetString(char const* name, char const* text)
{
    SettingsMessage()->SetString(name, text);
}

void Context::SetInt32(char const* name, std::int32_t value)
{
    SettingsMessage()->RemoveName(name).AddInt32(name, value);
}

void Context::SetInt16(char const* name, std::int16_t value)
{
    SettingsMessage()->RemoveName(name).AddInt16(name, value);
}

void Context::SetInt8(char const* name, std::int8_t value)
{
    SettingsMessage()->RemoveName(name).AddInt8(name, value);
}

void Context::SetUInt8(char const* name, std::uint8_t value)
{
    SettingsMessage()->RemoveName(name).AddUInt8(name, value);
}

void Context::SetInt64(char const* name, std::int64_t value)
{
    SettingsMessage()->RemoveName(name).AddInt64(name, value);
}

void Context::SetFloat(char const* name, float value)
{
    SettingsMessage()->RemoveName(name).AddFloat(name, value);
}

void Context::SetRect(char const* name, PRect value)
{
    SettingsMessage()->RemoveName(name).AddRect(name, value);
}

void Context::SetMessage(char const* name, PMessage const* message)
{
    SettingsMessage()->RemoveName(name).AddMessage(name, message);
}

void Context::SetBuffer(char const* name, PBuffer const& buffer)
{
    SettingsMessage()->SetBuffer(name, buffer);
}

int Context::LockSharedPreferences(PMessage* message)
{
    if (message == nullptr)
        return kStatusError;
    message->MakeEmpty();
    Context* parent = Parent();
    if (parent == nullptr || parent->fSettings == nullptr)
        return kStatusError;
    const std::string key = std::string(fName.String()) + "_shared";
    return parent->fSettings->FindMessage(key.c_str(), message, 0);
}

int Context::UnlockSharedPreferences(PMessage* message)
{
    Context* parent = Parent();
    if (parent == nullptr || parent->fSettings == nullptr)
        return kStatusError;
    if (message != nullptr) {
        const std::string key = std::string(fName.String()) + "_shared";
        parent->fSettings->SetMessage(key.c_str(), message);
    }
    return kStatusOk;
}

void Context::GetState(PMessage* state)
{
    // The children are referenced while they write: one may lose its last
    // other reference on another thread meanwhile.
    std::vector<Context*> children;
    {
        AutoLock guard(&global_context_list_lock());
        for (int i = 0; i < fChildren.CountItems(); i++) {
            Context* child = fChildren.ItemAt(i);
            if (!child->fInhibitWriting && child->AcquireIfAlive())
                children.push_back(child);
        }
    }
    for (Context* child : children) {
        child->GetState(nullptr);
        (void)child->Release();
    }

    UpdatePreferences();
    WritePreferences(static_cast<ContextLink*>(this));

    AutoLock guard(&global_context_list_lock());
    if (fParent != nullptr)
        StoreInAncestor();
    else if (state != nullptr && state != fSettings)
        *state = *SettingsMessage();
}

// --- Messages --------------------------------------------------------------------------

int Context::MessageReceived(PMessage* message)
{
    return fMessageHook != nullptr ? fMessageHook(this, message) : 0;
}

int Context::SendMessage(PMessage* message, bool createLooper, int wait)
{
    if (message == nullptr)
        return kStatusError;
    if (PLooper* looper = Looper(); looper != nullptr)
        return looper->PostMessage(message);
    if (!createLooper)
        return MessageReceived(message);

    PLooper* looper = EnsureLooper();
    if (looper == nullptr)
        return kStatusError;
    PMessage wrapped(*message);
    wrapped.what = kWrappedMessage;
    wrapped.AddPointer("sending_context", this);
    wrapped.AddInt32("original_what", static_cast<std::int32_t>(message->what));
    wrapped.AddInt32("wait", wait);
    return looper->PostMessage(&wrapped);
}

int Context::SendMessage(std::uint32_t what, bool createLooper, int wait)
{
    PMessage message(what);
    return SendMessage(&message, createLooper, wait);
}

int Context::DeliverMessage(PMessage* message)
{
    if (message == nullptr)
        return kStatusError;
    if (PLooper* looper = Looper(); looper != nullptr)
        return looper->PostMessage(message);
    return MessageReceived(message);
}

PLooper* Context::EnsureLooper()
{
    PLooper* looper = Looper();
    if (looper != nullptr || IsClosing())
        return looper;
    auto* created = new PLooper(fName.String());
    (void)created->AddMessageHandler(PLooper::kAnyMessage, messagehandler_stub, this);
    (void)created->Run();
    PLooper* expected = nullptr;
    if (!fLooper.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
        created->Quit(); // another thread was first
        return expected;
    }
    return created;
}

void Context::QuitLooper()
{
    PLooper* looper = fLooper.exchange(nullptr, std::memory_order_acq_rel);
    if (looper != nullptr)
        looper->Quit(); // gives up our reference, which frees it
}

bool Context::HandleSentByContext(PMessage* message)
{
    auto* sender = static_cast<Context*>(message->FindPointer("sending_context"));
    if (sender == nullptr)
        return false;
    if (message->what == kWrappedMessage) {
        message->what = static_cast<std::uint32_t>(message->FindInt32("original_what"));
        const std::int32_t wait = message->FindInt32("wait");
        if (wait >= 1 && wait <= kMaxSendWait)
            (void)p_snooze(wait);
        (void)sender->MessageReceived(message);
    } else if (message->what == kEventMessage) {
        sender->FireEvent(message->FindString("name"), message->FindString("objname"),
                          message->FindPointer("object"), message->FindInt32("state"),
                          message->FindMessage("data"), message->CountNames("self") > 0);
    }
    return true;
}

bool Context::messagehandler_stub(void* cookie, PMessage* message)
{
    if (message == nullptr)
        return false;
    if (HandleSentByContext(message))
        return true;
    auto* context = static_cast<Context*>(cookie);
    return context != nullptr && context->MessageReceived(message) != 0;
}

bool Context::contextlooper_messagehandler(void* /*cookie*/, PMessage* message)
{
    return message != nullptr && HandleSentByContext(message);
}

// --- Events ------------------------------------------------------------------------------

char const* Context::RegisterEvent(char const* name)
{
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < fRegisteredEvents.CountItems(); i++) {
        if (std::strcmp(fRegisteredEvents.ItemAt(i), name) == 0)
            return fRegisteredEvents.ItemAt(i);
    }
    char* copy = CopyText(name);
    if (copy != nullptr)
        fRegisteredEvents.AddItem(copy);
    return copy;
}

void Context::UnregisterEvent(char const* name)
{
    if (name == nullptr)
        return;
    for (int i = 0; i < fRegisteredEvents.CountItems(); i++) {
        if (std::strcmp(fRegisteredEvents.ItemAt(i), name) == 0) {
            std::free(fRegisteredEvents.RemoveItem(i));
            return;
        }
    }
}

bool Context::GetNthRegisteredEvent(int index, PString* name) const
{
    char const* text = fRegisteredEvents.ItemAt(index);
    if (text == nullptr)
        return false;
    if (name != nullptr)
        *name = text;
    return true;
}

int Context::SubscribeEvent(char const* pattern, ContextEventCallback callback, void* cookie)
{
    if (pattern == nullptr || std::strlen(pattern) > static_cast<std::size_t>(kMaxPatternLength))
        return kStatusError;
    auto* subscription = new Subscription;
    std::strcpy(subscription->pattern, pattern);
    subscription->callback = callback;
    subscription->cookie = cookie;
    AutoLock guard(&global_context_list_lock());
    fSubscriptions.AddItem(subscription);
    return kStatusOk;
}

void Context::UnsubscribeEvent(char const* pattern)
{
    if (pattern == nullptr)
        return;
    Subscription* removed = nullptr;
    {
        AutoLock guard(&global_context_list_lock());
        for (int i = 0; i < fSubscriptions.CountItems(); i++) {
            if (std::strcmp(fSubscriptions.ItemAt(i)->pattern, pattern) == 0) {
                removed = fSubscriptions.RemoveItem(i);
                break;
            }
        }
    }
    delete removed;
}

bool Context::GetNthSubscribedEvent(int index, PString* pattern) const
{
    AutoLock guard(&global_context_list_lock());
    Subscription const* subscription = fSubscriptions.ItemAt(index);
    if (subscription == nullptr)
        return false;
    if (pattern != nullptr)
        *pattern = subscription->pattern;
    return true;
}

bool Context::IsSubscribedToEvent(char const* fullName, ContextEventCallback* callback,
                                  void** cookie, PString* matchedName) const
{
    if (fullName == nullptr)
        return false;
    char const* ownName = std::strrchr(fullName, ':');
    ownName = ownName != nullptr ? ownName + 1 : fullName;
    const std::size_t fullLength = std::strlen(fullName);
    const std::size_t ownLength = std::strlen(ownName);
    const int ownSlash = LastIndexOf(ownName, '/');

    AutoLock guard(&global_context_list_lock());
    const int count = fSubscriptions.CountItems();
    Subscription const* match = nullptr;
    char const* matched = nullptr;

    // Exact: the full name, then the own name.
    for (int i = 0; i < count && match == nullptr; i++) {
        Subscription const* subscription = fSubscriptions.ItemAt(i);
        if (std::strcmp(subscription->pattern, fullName) == 0)
            match = subscription, matched = fullName;
        else if (std::strcmp(subscription->pattern, ownName) == 0)
            match = subscription, matched = ownName;
    }
    if (match == nullptr && ownSlash >= 0) {
        // The event names a member of a group ("grp/item"): a pattern that
        // agrees up to the group's last '/'.
        const std::size_t k = fullLength - ownLength + static_cast<std::size_t>(ownSlash);
        const auto j = static_cast<std::size_t>(ownSlash);
        for (int i = 0; i < count && match == nullptr; i++) {
            Subscription const* subscription = fSubscriptions.ItemAt(i);
            if (std::strncmp(subscription->pattern, fullName, k) == 0)
                match = subscription, matched = fullName;
            else if (std::strncmp(subscription->pattern, ownName, j) == 0)
                match = subscription, matched = subscription->pattern;
        }
    } else if (match == nullptr) {
        // A pattern that names a member ("grp/anything") of the event's group.
        for (int i = 0; i < count && match == nullptr; i++) {
            Subscription const* subscription = fSubscriptions.ItemAt(i);
            char const* slash = std::strchr(subscription->pattern, '/');
            if (slash == nullptr)
                continue;
            const auto part = static_cast<std::size_t>(slash - subscription->pattern);
            if (std::strncmp(fullName, subscription->pattern, part) == 0)
                match = subscription, matched = fullName;
            else if (std::strncmp(ownName, subscription->pattern, part) == 0)
                match = subscription, matched = ownName;
        }
    }
    if (match == nullptr)
        return false;
    if (callback != nullptr)
        *callback = match->callback;
    if (cookie != nullptr)
        *cookie = match->cookie;
    if (matchedName != nullptr)
        *matchedName = matched;
    return true;
}

void Context::FireEvent(char const* eventName, char const* objectName, void* object, int state,
                        PMessage* data, bool self)
{
    if (eventName == nullptr)
        return;
    std::string fullName = fName.String();
    if (objectName != nullptr) {
        fullName += ':';
        fullName += objectName;
    }
    fullName += ':';
    fullName += eventName;
    if (fullName.size() > static_cast<std::size_t>(kMaxEventNameLength))
        return;

    // Matched under the lock, delivered without it. Each subscriber is
    // referenced for its delivery, but only while its count is still above
    // 0: one that is already going is skipped, never revived.
    struct Delivery {
        Context* subscriber;
        ContextEventCallback callback;
        void* cookie;
        PString matchedName;
    };
    std::vector<Delivery> deliveries;
    {
        AutoLock guard(&global_context_list_lock());
        TList<Context*> const& list = global_context_list();
        for (int i = 0; i < list.CountItems(); i++) {
            Context* other = list.ItemAt(i);
            if ((other == this && !self) || other->IsClosing())
                continue;
            Delivery delivery{other, nullptr, nullptr, PString()};
            if (!other->IsSubscribedToEvent(fullName.c_str(), &delivery.callback, &delivery.cookie,
                                            &delivery.matchedName))
                continue;
            if (!other->AcquireIfAlive())
                continue;
            deliveries.push_back(std::move(delivery));
        }
    }

    for (Delivery& delivery : deliveries) {
        if (delivery.callback != nullptr) {
            delivery.callback(delivery.cookie, this, object, state, data);
        } else {
            PMessage event(kEventMessage);
            event.AddString("name", delivery.matchedName);
            if (objectName != nullptr)
                event.AddString("objname", objectName);
            event.AddPointer("context", this);
            event.AddPointer("cookie", delivery.cookie);
            event.AddPointer("object", object);
            event.AddInt32("state", state);
            if (data != nullptr)
                event.AddMessage("data", data);
            if (PLooper* looper = delivery.subscriber->Looper(); looper != nullptr)
                (void)looper->PostMessage(&event);
            else
                (void)delivery.subscriber->MessageReceived(&event);
        }
        (void)delivery.subscriber->Release();
    }
}

void Context::FireEventAsync(char const* eventName, char const* objectName, void* object, int state,
                             PMessage* data, bool self)
{
    PLooper* looper = EnsureLooper();
    if (looper == nullptr)
        return;
    PMessage event(kEventMessage);
    event.AddPointer("sending_context", this);
    if (eventName != nullptr)
        event.AddString("name", eventName);
    if (objectName != nullptr)
        event.AddString("objname", objectName);
    event.AddPointer("object", object);
    event.AddInt32("state", state);
    if (data != nullptr)
        event.AddMessage("data", data);
    if (self)
        event.AddPointer("self", this);
    (void)looper->PostMessage(&event);
}

// --- Global lookups ----------------------------------------------------------------------

Context* FindContext(char const* name)
{
    if (name == nullptr)
        return nullptr;
    AutoLock guard(&global_context_list_lock());
    TList<Context*> const& list = global_context_list();
    for (int i = 0; i < list.CountItems(); i++) {
        Context* context = list.ItemAt(i);
        if (!context->IsClosing() && std::strcmp(context->Name(), name) == 0)
            return context;
    }
    return nullptr;
}

void DumpAllContexts() {}
