#include "tools/VaxoHost/MidiFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Feeds arbitrary bytes to the host's MIDI file reader. Whatever the input,
// the reader returns a defined status; on success every event is a channel
// message with 7-bit data at a finite time, in time order, and on failure
// nothing is left behind.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MidiFile file;
    const int status = file.Read(data, size);
    Check(status <= 0 && status >= kMidiFileTooLarge);
    if (status != kMidiFileOk) {
        Check(file.Events().empty());
        return 0;
    }
    double previous = 0.0;
    for (const MidiEvent& event : file.Events()) {
        Check(std::isfinite(event.seconds) && event.seconds >= previous);
        previous = event.seconds;
        Check(event.status >= 0x80 && event.status < 0xF0);
        Check(event.data1 < 0x80 && event.data2 < 0x80);
    }
    Check(file.Events().size() <= size / 2);
    return 0;
}
