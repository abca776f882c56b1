#include "framework/ApplicationKit/DataItem.h"
#include "framework/ApplicationKit/Object.h"
#include "framework/ApplicationKit/Preference.h"
#include "framework/KernelKit/PStatus.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// Feeds arbitrary bytes to the object record reader of an object with a
// binding of every record type, objects without registrations among them
// (the names of tests/fixtures/object). Any input must end in a status
// without a crash, an out-of-bounds access or a large allocation; a record
// read successfully must write a record that reads back to the same bytes.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class Child : public Object
{
public:
    int fDepth = 0;
    Preference fDepthPreference{this, &fDepth, sizeof fDepth, "depth", 0};
};

// Binds an object without registrations as its last record.
class Nest : public Object
{
public:
    Object fHollow;
    Preference fHollowPreference{this, &fHollow, "hollow"};
};

class Target : public Object
{
public:
    Target() { AddData(new DataItem(1), "x"); }

    int fGain = 0;
    float fLevel = 0.0f;
    char fLabel[8] = {};
    PString fTitle;
    PBuffer fBlob;
    Child fChild;
    Object fEmpty;
    Nest fNest;
    int fLast = 0;
    int fCallbacks = 0;

    Preference fGainPreference{this, &fGain, sizeof fGain, "gain", 0};
    Preference fLevelPreference{this, &fLevel, sizeof fLevel, "level", 0.0f};
    Preference fLabelPreference{this, fLabel, sizeof fLabel, "label", ""};
    Preference fTitlePreference{this, &fTitle, sizeof fTitle, "title", ""};
    Preference fBlobPreference{this, &fBlob, sizeof fBlob, "blob", nullptr};
    Preference fChildPreference{this, &fChild, "child"};
    Preference fEmptyPreference{this, &fEmpty, "empty"};
    Preference fNestPreference{this, &fNest, "nest"};
    Preference fLastPreference{this, &fLast, sizeof fLast, "last", 0,
                               [this](int) { fCallbacks++; }};
};

std::vector<std::uint8_t> Flat(Object const& object)
{
    PBuffer buffer;
    object.ObjectFlatten(buffer);
    return std::vector<std::uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::uint8_t> input(data, data + size);
    PBuffer buffer(input.data(), static_cast<int>(input.size()));
    Target object;
    const int status = object.ObjectUnflatten(buffer);
    Check(status == kStatusOk || status == kStatusError);
    Check(buffer.Position() >= 0 && buffer.Position() <= buffer.Size());
    // Objects without registrations write nothing and so read nothing.
    Check(!object.fEmpty.HasRegistry() && !object.fNest.fHollow.HasRegistry());
    if (status != kStatusOk)
        return 0;

    std::vector<std::uint8_t> first = Flat(object);
    PBuffer again(first.data(), static_cast<int>(first.size()));
    Target copy;
    Check(copy.ObjectUnflatten(again) == kStatusOk);
    Check(again.Position() == static_cast<int>(first.size()));
    Check(Flat(copy) == first);
    return 0;
}
