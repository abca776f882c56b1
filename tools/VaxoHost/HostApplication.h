#pragma once

// The host's side of a plug-in's context: the application object handed to
// the factory (setHostContext) and to every initialize call, and the
// component handler the controller reports edits to.
//
// Both are owned by the host and outlive every plug-in object that may hold
// a reference to them, so addRef and release only count (for the check that
// a plug-in gives back what it took); they never delete. A factory may keep
// its context until its module's last ModuleExit, which can come after the
// host has finished with the module that set it when one library is loaded
// several times, so there is one application object per process (Shared),
// as in a DAW. Any thread may call them; the counters are atomic.

#include "platform/vst3/VST3Interfaces.h"

#include <atomic>

class HostApplication final : public vst3::IHostApplication
{
public:
    static constexpr char kName[] = "vaxo-host";

    // The process's application object; it lives until the process ends.
    static HostApplication& Shared();

    HostApplication() = default;
    HostApplication(const HostApplication&) = delete;
    HostApplication& operator=(const HostApplication&) = delete;
    ~HostApplication() = default;

    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::tresult getName(vst3::String128 name) override;
    // The host makes no objects for plug-ins (no messages: a single-component
    // plug-in has no peer to send them to).
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

    // References plug-ins hold now.
    int References() const { return fReferences.load(); }

private:
    std::atomic<int> fReferences{0};
};

class HostComponentHandler final : public vst3::IComponentHandler
{
public:
    HostComponentHandler() = default;
    HostComponentHandler(const HostComponentHandler&) = delete;
    HostComponentHandler& operator=(const HostComponentHandler&) = delete;
    ~HostComponentHandler() = default;

    vst3::tresult queryInterface(vst3::TUID const iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    vst3::tresult beginEdit(vst3::ParamID id) override;
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::tresult endEdit(vst3::ParamID id) override;
    vst3::tresult restartComponent(vst3::int32 flags) override;

    int References() const { return fReferences.load(); }
    int Edits() const { return fEdits.load(); }
    // The flags of every restartComponent call, or-ed together.
    vst3::int32 RestartFlags() const { return fRestartFlags.load(); }

private:
    std::atomic<int> fReferences{0};
    std::atomic<int> fEdits{0};
    std::atomic<vst3::int32> fRestartFlags{0};
};
