#include "engine/analysis/VaxoInstrument.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "fuzz/support/FuzzInputFile.h"

#include <cstdint>
#include <cstring>

using fuzz_support::Check;

// Feeds arbitrary bytes to the ".snth" readers: the 'Snth' record reader on
// the bytes themselves, and the file reader on the bytes as a file and on
// the bytes packed into the framework's container (so that the record
// reader is reached through the file too). Whatever the input: a status of
// 0, -1 or kStatusFileTooLarge (more notes or breakpoints than a model may
// hold); a refused record leaves the model and the position as they were;
// a read model holds no more notes, breakpoints and peaks than the bytes
// could carry, nor more than the ceilings, and writes a record that reads
// back to the same record.
// Seeds: corpus/make_vaxoinstrument_seeds.sh.
namespace
{

bool SameRecord(const PBuffer& a, const PBuffer& b)
{
    return a.Position() == b.Position() &&
           (a.Position() == 0 || std::memcmp(a.Data(), b.Data(), size_t(a.Position())) == 0);
}

void CheckModel(const VaxoInstrument& instrument, int64_t bytes)
{
    int breakpoints = 0, peaks = 0;
    instrument.GetStatistics(breakpoints, peaks);
    Check(instrument.notes.CountItems() <= bytes);
    Check(breakpoints <= bytes && peaks <= bytes);
    Check(instrument.notes.CountItems() <= VaxoInstrument::kMaxNotes);
    Check(breakpoints <= VaxoInstrument::kMaxBreakpoints);

    PBuffer first;
    Check(instrument.Flatten(first) == 0);
    PBuffer reading(first);
    reading.SetPosition(0);
    VaxoInstrument again;
    Check(again.Unflatten(reading) == 0);
    Check(reading.Position() == first.Position());
    PBuffer second;
    Check(again.Flatten(second) == 0);
    Check(SameRecord(first, second));
    (void)instrument.Dump();
    (void)instrument.DumpLong();
    (void)instrument.DumpStatistics();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const int64_t bytes = int64_t(size);

    // The record reader only extracts, so the fuzzer's bytes can be borrowed.
    PBuffer input(const_cast<uint8_t*>(data), int(size));
    VaxoInstrument direct;
    direct.name = "unchanged";
    const int status = direct.Unflatten(input);
    Check(status == 0 || status == -1 || status == kStatusFileTooLarge);
    if (status == 0) {
        Check(input.Position() <= input.Size());
        CheckModel(direct, bytes);
    } else {
        Check(input.Position() == 0 && direct.name == "unchanged" && direct.notes.IsEmpty());
    }

    const std::string& path = fuzz_support::InputPath("vaxoinstrumentfuzz", "input.snth");
    fuzz_support::WriteInput(path, data, size);
    VaxoInstrument fromFile;
    const int fileStatus = fromFile.Load(PString(path));
    Check(fileStatus == 0 || fileStatus == -1 || fileStatus == kStatusFileTooLarge);
    if (fileStatus == 0)
        CheckModel(fromFile, bytes);

    // The same bytes inside a container read as the record reader reads
    // them.
    PBuffer record(const_cast<uint8_t*>(data), int(size));
    record.SetPosition(int(size));
    const PBuffer packed = record.Zipped();
    fuzz_support::WriteInput(path, packed.Data(), size_t(packed.Position()));
    VaxoInstrument packedModel;
    packedModel.name = "unchanged";
    Check(packedModel.Load(PString(path)) == status);
    if (status == 0) {
        PBuffer a, b;
        Check(direct.Flatten(a) == 0 && packedModel.Flatten(b) == 0);
        Check(SameRecord(a, b));
    } else {
        Check(packedModel.name == "unchanged");
    }
    return 0;
}
