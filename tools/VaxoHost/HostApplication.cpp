/*
 * Answers a plug-in's calls on the host's application object and component handler. Both send
 * queryInterface through one template and only count references, so reaching zero frees nothing.
 * Edits and restart requests are recorded in atomics and acknowledged, not acted on.
 */
#include "tools/VaxoHost/HostApplication.h"

#include "platform/vst3/VST3Strings.h"

using namespace vst3;

namespace
{

// The answer every host object gives: itself for FUnknown and its one
// interface, nothing else.
template <typename Interface>
tresult QueryOne(Interface* self, TUID const iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (IIDEqual(iid, FUnknown::kIID) || IIDEqual(iid, Interface::kIID)) {
        // The caller owns this reference and must give it back with release, or References() stays
        // above zero.
        self->addRef();
        *obj = self;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

} // namespace

HostApplication& HostApplication::Shared()
{
    // Never destroyed: a library still loaded at exit may hold it.
    static HostApplication* const sShared = new HostApplication;
    return *sShared;
}

tresult HostApplication::queryInterface(TUID const iid, void** obj)
{
    return QueryOne<IHostApplication>(this, iid, obj);
}

uint32 HostApplication::addRef()
{
    return static_cast<uint32>(++fReferences);
}

uint32 HostApplication::release()
{
    // The decrement and the result are one atomic step, so two threads releasing from 2 get 1 and
    // 0.
    return static_cast<uint32>(--fReferences);
}

tresult HostApplication::getName(String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;
    p_utf8_to_string128(kName, name);
    return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj)
{
    // Cleared so that the caller is not left with a stale pointer after the refusal.
    if (obj != nullptr)
        *obj = nullptr;
    return kNoInterface;
}

tresult HostComponentHandler::queryInterface(TUID const iid, void** obj)
{
    return QueryOne<IComponentHandler>(this, iid, obj);
}

uint32 HostComponentHandler::addRef()
{
    return static_cast<uint32>(++fReferences);
}

uint32 HostComponentHandler::release()
{
    return static_cast<uint32>(--fReferences);
}

tresult HostComponentHandler::beginEdit(ParamID)
{
    return kResultOk;
}

tresult HostComponentHandler::performEdit(ParamID, ParamValue)
{
    ++fEdits;
    return kResultOk;
}

tresult HostComponentHandler::endEdit(ParamID)
{
    return kResultOk;
}

tresult HostComponentHandler::restartComponent(int32 flags)
{
    // Bits accumulate over calls: 2 and then 8 leave 10.
    fRestartFlags |= flags;
    return kResultOk;
}
