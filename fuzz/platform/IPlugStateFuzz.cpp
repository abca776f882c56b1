// The kit's state reader: arbitrary bytes as the host's state stream, read
// into the small test plug-in, then a process call to show the instance is
// still usable.

#include "platform/iplug/IPlugVST3.h"
#include "tests/platform/iplug/TestPlug.h"
#include "tests/platform/iplug/VST3TestHost.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* plug = new test_host::TestPlug;
    plug->initialize(nullptr);
    test_host::MemoryStream stream;
    stream.fBytes.assign(data, data + size);
    stream.fMaxPiece = size > 0 ? static_cast<vst3::int32>(1 + data[0] % 64) : 1;
    plug->setState(&stream);

    test_host::StereoOutput out(64);
    vst3::ProcessData process = test_host::MakeProcessData(64, &out.fBus);
    plug->process(process);
    test_host::MemoryStream saved;
    plug->getState(&saved);
    plug->terminate();
    plug->release();
    return 0;
}
