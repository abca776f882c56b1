#pragma once

class PMessage;

// ContextLink: what data items and the object base need of a Context. Data
// items notify a context by handing it a message; objects read and write
// their bound preferences in a context's settings message. Context derives
// from this interface and implements both operations, so a Context* passes
// wherever a ContextLink* is taken, and these lower layers never include the
// context tree.
//
// Threads: DeliverMessage runs on whichever thread set the data item; the
// settings message is used by the thread that owns the context tree.
class ContextLink
{
public:
    // Handles a notification message: a context with a looper of its own
    // posts a copy to it; otherwise its MessageReceived handles the message
    // at once on the calling thread. The message stays the caller's.
    virtual int DeliverMessage(PMessage* message) = 0;
    // The context's settings message, created empty when the context has
    // none; never null, owned by the context (or by whoever installed it).
    virtual PMessage* SettingsMessage() = 0;

protected:
    ContextLink() = default;
    ContextLink(ContextLink const&) = default;
    ContextLink& operator=(ContextLink const&) = default;
    // Never deleted through this interface.
    ~ContextLink() = default;
};
