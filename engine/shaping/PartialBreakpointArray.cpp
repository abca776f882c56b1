#include "engine/shaping/PartialBreakpointArray.h"

#include "engine/parameters/MIDIParameter.h"
#include "engine/partials/NoiseSegment.h"
#include "engine/partials/Partials.h"
#include "framework/UtilityKit/ContainerFatal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{

// A fraction of a pair, kept inside it; NaN (from positions that cannot be
// ordered) gives the pair's start.
float ClampFraction(float t)
{
    if (!(t > 0.0f))
        return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

float Fraction(float x, float from, float to)
{
    return ClampFraction((x - from) / (to - from));
}

// Sizes an array to `items` zeroed entries, growing its storage only when it
// is too small.
template <typename T> void SetZeroed(TArray<T>& array, int items)
{
    if (items > array.Capacity())
        array.resize(items);
    array.SetCount(items);
    if (items > 0)
        std::memset(static_cast<void*>(array.Data()), 0, sizeof(T) * static_cast<size_t>(items));
}

void SetFilled(TArray<int32_t>& array, int items, int32_t value)
{
    SetZeroed(array, items);
    std::fill(array.begin(), array.end(), value);
}

// A phase in cycles, whichever form the set holds it in.
float PhaseCycles(const Partials& p, int i)
{
    const float phase = p.GetPhaseInternal(i);
    return p.phases_in_table_units ? phase * (1.0f / Partials::kTableLength) : phase;
}

void StoreSlot(Partials& p, int s, const FADFDA& slot)
{
    float* values = p.morph_values.Data() + (s >> 3) * PartialBreakpointArray::kValuesPerBlock;
    float* phases = p.morph_phases.Data() + (s >> 3) * PartialBreakpointArray::kPhasesPerBlock;
    const int lane = s & 7;
    values[lane] = slot.amplitude;
    values[Partials::kLanes + lane] = slot.delta_amplitude;
    values[2 * Partials::kLanes + lane] = slot.frequency;
    values[3 * Partials::kLanes + lane] = slot.delta_frequency;
    phases[lane] = slot.phase;
    phases[Partials::kLanes + lane] = slot.delta_phase;
}

// One row of eight lanes: start + t x delta. Everything is read before
// anything is written, so the compiler needs no alias check to do it four
// (or eight) lanes at a time.
inline void MultiplyAddLanes(const float* start, const float* delta, float t, float* out)
{
    float lanes[Partials::kLanes];
    for (int lane = 0; lane < Partials::kLanes; lane++)
        lanes[lane] = start[lane] + t * delta[lane];
    std::memcpy(out, lanes, sizeof(lanes));
}

void SizeMorphData(Partials& p, int slots)
{
    const int blocks = (slots + Partials::kLanes - 1) / Partials::kLanes;
    SetZeroed(p.morph_values, blocks * PartialBreakpointArray::kValuesPerBlock);
    SetZeroed(p.morph_phases, blocks * PartialBreakpointArray::kPhasesPerBlock);
    p.morph_slot_count = slots;
}

// Distance matching compares frequencies by ratio, which only means
// something for positive finite values; other partials (silent slots at 0,
// damaged values) can still match exactly.
bool IsDistanceCandidate(float f)
{
    return std::isfinite(f) && f > 0.0f;
}

// Relative distance of two positive frequencies: 0.04 for 100 and 104.
float Distance(float f, float g)
{
    if (f == g)
        return 0.0f;
    return f > g ? f / g - 1.0f : g / f - 1.0f;
}

// Candidates of one set with equal frequencies folded into one entry that
// carries the lowest index, in ascending frequency.
struct FrequencyGroup {
    float frequency;
    int32_t index;
};

std::vector<FrequencyGroup> CandidateGroups(const Partials& p, const std::vector<uint8_t>& matched)
{
    std::vector<FrequencyGroup> items;
    for (int i = 0; i < p.count; i++) {
        const float f = p.GetFrequency(i);
        if (!matched[static_cast<size_t>(i)] && IsDistanceCandidate(f))
            items.push_back({f, i});
    }
    // Stable: within equal frequencies the lowest index stays first.
    std::stable_sort(
        items.begin(), items.end(),
        [](const FrequencyGroup& a, const FrequencyGroup& b) { return a.frequency < b.frequency; });
    std::vector<FrequencyGroup> groups;
    for (const FrequencyGroup& item : items)
        if (groups.empty() || groups.back().frequency != item.frequency)
            groups.push_back(item);
    return groups;
}

// The candidate nearest to f, the lowest index on equal distances; -1 for
// none. The distance never grows towards f on either side of it, so the
// nearest lie next to f's place in the order; rounding (or an overflow to
// infinity) can make several groups equally near, and all of them are
// looked at.
int32_t Nearest(const std::vector<FrequencyGroup>& groups, float f)
{
    const int size = static_cast<int>(groups.size());
    if (size == 0)
        return -1;
    const int hi = static_cast<int>(
        std::lower_bound(groups.begin(), groups.end(), f,
                         [](const FrequencyGroup& g, float value) { return g.frequency < value; }) -
        groups.begin());
    const int lo = hi - 1;
    float best = std::numeric_limits<float>::infinity();
    if (lo >= 0)
        best = Distance(f, groups[static_cast<size_t>(lo)].frequency);
    if (hi < size)
        best = std::min(best, Distance(f, groups[static_cast<size_t>(hi)].frequency));
    int32_t index = INT32_MAX;
    for (int k = lo; k >= 0 && Distance(f, groups[static_cast<size_t>(k)].frequency) == best; k--)
        index = std::min(index, groups[static_cast<size_t>(k)].index);
    for (int k = hi; k < size && Distance(f, groups[static_cast<size_t>(k)].frequency) == best; k++)
        index = std::min(index, groups[static_cast<size_t>(k)].index);
    return index;
}

void SortSegmentsByLowEdge(Partials& p)
{
    // NaN edges and null entries go last, which keeps the order strict.
    p.noise_segments.Sort([](const NoiseSegment* a, const NoiseSegment* b) {
        if (a == nullptr)
            return false;
        if (b == nullptr)
            return true;
        const float fa = a->LowEdge();
        const float fb = b->LowEdge();
        if (std::isnan(fa))
            return false;
        return std::isnan(fb) || fa < fb;
    });
}

NoiseSegment* ScaledCopy(const NoiseSegment* segment, float factor)
{
    auto* copy = segment ? new NoiseSegment(*segment) : new NoiseSegment;
    copy->MultiplyAmplitudes(factor);
    return copy;
}

} // namespace

PartialBreakpointArray::~PartialBreakpointArray()
{
    NoteOwnerSet();
    for (int k = 0; k < breakpoints.CountItems(); k++)
        if (Partials* p = breakpoints.ItemAt(k); p != fOwnerSet)
            delete p;
    breakpoints.MakeEmpty();
}

Partials& PartialBreakpointArray::At(int k) const
{
    Partials* p = breakpoints.ItemAt(k);
    if (p == nullptr)
        p_container_fatal("PartialBreakpointArray: null or missing breakpoint");
    return *p;
}

void PartialBreakpointArray::NoteOwnerSet()
{
    // The owner's set keeps that standing while it is listed, wherever a
    // sort moved it: a set of the array's that a re-sort put first, before
    // the list was repaired, must not take it over, or the array would
    // delete the owner's set and keep its own.
    if (fOwnerSet != nullptr && breakpoints.HasItem(fOwnerSet))
        return;
    Partials* first = breakpoints.FirstItem();
    if (first != nullptr && first != fCreatedFirst)
        fOwnerSet = first;
}

void PartialBreakpointArray::DeleteIfOwned(Partials* breakpoint)
{
    if (breakpoint == nullptr || breakpoint == fOwnerSet)
        return;
    if (breakpoint == fCreatedFirst)
        fCreatedFirst = nullptr;
    delete breakpoint;
}

void PartialBreakpointArray::MakeEmpty()
{
    NoteOwnerSet();
    while (breakpoints.CountItems() > 1)
        DeleteIfOwned(breakpoints.RemoveItem(breakpoints.CountItems() - 1));
}

Partials* PartialBreakpointArray::AddNewPartials(float position, bool flag)
{
    NoteOwnerSet();
    auto* p = new Partials;
    p->keyframe_position = position;
    p->keyframe_flag = flag;
    int after = -1;
    for (int k = breakpoints.CountItems() - 1; k >= 0; k--) {
        if (At(k).keyframe_position < position) {
            after = k;
            break;
        }
    }
    if (after >= 0 && after + 1 < breakpoints.CountItems())
        breakpoints.AddItem(p, after + 1);
    else
        breakpoints.AddItem(p);
    if (breakpoints.FirstItem() == p)
        fCreatedFirst = p;
    return p;
}

int PartialBreakpointArray::AddPartials(float position, bool copy, bool flag)
{
    NoteOwnerSet();
    const int n = breakpoints.CountItems();
    if (n == 0 || std::isnan(position))
        return 0;
    Partials* first = &At(0);
    if (position <= first->keyframe_position)
        return 0;
    int k = -1;
    for (int i = n - 1; i >= 0; i--) {
        if (At(i).keyframe_position < position) {
            k = i;
            break;
        }
    }
    if (k < 0)
        return 0;

    Partials* before = &At(k);
    auto* made = new Partials;
    if (copy || k == n - 1) {
        before->CopyTo(*made, 0, 0.0f, false);
        before->CopyNoiseTo(*made);
    } else {
        Partials* after = &At(k + 1);
        made->SetupAndClear(first, GetBiggestInterpolatedPartialCount());
        const float t = Fraction(position, before->keyframe_position, after->keyframe_position);
        if (first->noise_set != 0) {
            DoInterpolateNoise(t, before, after, *made, false);
        } else {
            // The count and the table-unit flag go with the values: the set
            // holds the pair's slots, its phases in table units, and the
            // analysis below brings them back to editing form.
            DoInterpolate(t, before, *made, true);
        }
        made->MoveNextStateToCurrentState();
    }
    made->keyframe_position = position;
    made->keyframe_flag = flag;
    if (first->noise_set != 0)
        made->noise_set = 1;
    breakpoints.AddItem(made, k + 1);
    RenderInterpolationData(-1);
    return k + 1;
}

bool PartialBreakpointArray::RemoveBreakpoint(int index)
{
    NoteOwnerSet();
    if (index < 0 || index >= breakpoints.CountItems())
        return false;
    DeleteIfOwned(breakpoints.RemoveItem(index));
    return true;
}

void PartialBreakpointArray::CheckConsistency()
{
    NoteOwnerSet();
    for (int k = 0; k < breakpoints.CountItems(); k++) {
        Partials& p = At(k);
        float x = p.keyframe_position;
        if (!(x >= 0.0f))
            x = 0.0f; // negative or NaN
        p.keyframe_position = x > 1.0f ? 1.0f : x;
    }
    breakpoints.Sort([](const Partials* a, const Partials* b) {
        return a->keyframe_position < b->keyframe_position;
    });

    auto position = [this](int k) { return At(k).keyframe_position; };
    while (breakpoints.CountItems() >= 2 && position(1) == 0.0f)
        DeleteIfOwned(breakpoints.RemoveItem(0));
    while (breakpoints.CountItems() >= 2 && position(breakpoints.CountItems() - 2) == 1.0f)
        DeleteIfOwned(breakpoints.RemoveItem(breakpoints.CountItems() - 1));
    int i = 0;
    while (i + 2 < breakpoints.CountItems()) {
        if (position(i) == position(i + 1) && position(i + 1) == position(i + 2))
            DeleteIfOwned(breakpoints.RemoveItem(i + 1));
        else
            i++;
    }
    // Whatever is first now and is not the owner's set is the array's.
    Partials* first = breakpoints.FirstItem();
    if (first != nullptr && first != fOwnerSet)
        fCreatedFirst = first;
}

// --- Analysis -------------------------------------------------------------

void PartialBreakpointArray::PrepareForAnalysis(Partials& p)
{
    if (p.noise_set != 0) {
        // Fresh partials carry their phases in cycles, whatever form the old
        // ones had.
        p.RenderNoiseSegmentsToPartials();
        p.phases_in_table_units = false;
    } else {
        p.ConvertPhasesToEditing();
    }
}

void PartialBreakpointArray::AnalyzeSingle(Partials& p)
{
    const int n = p.count;
    SizeMorphData(p, n);
    for (int s = 0; s < n; s++)
        StoreSlot(p, s,
                  {p.GetFrequency(s), p.GetAmplitude(s), 0.0f, 0.0f,
                   Partials::kTableLength * PhaseCycles(p, s), 0.0f});
}

void PartialBreakpointArray::AnalyzeBreakpointFillInterpolationData(Partials* a, Partials*)
{
    // Both analysis types give the same result for a single breakpoint.
    if (a == nullptr)
        return;
    PrepareForAnalysis(*a);
    AnalyzeSingle(*a);
}

void PartialBreakpointArray::MatchPartialFrequencies(Partials* a, Partials* b,
                                                     TArray<IndexPair>& pairs,
                                                     TArray<int32_t>& ending,
                                                     TArray<int32_t>& beginning)
{
    pairs.SetCount(0);
    ending.SetCount(0);
    beginning.SetCount(0);
    if (a == nullptr || b == nullptr)
        return;
    PrepareForAnalysis(*a);
    if (b != a)
        PrepareForAnalysis(*b);
    MatchPrepared(*a, *b, pairs, ending, beginning);
}

void PartialBreakpointArray::MatchPrepared(const Partials& a, const Partials& b,
                                           TArray<IndexPair>& pairs, TArray<int32_t>& ending,
                                           TArray<int32_t>& beginning) const
{
    pairs.SetCount(0);
    ending.SetCount(0);
    beginning.SetCount(0);
    const int na = std::max(a.count, 0);
    const int nb = std::max(b.count, 0);
    std::vector<uint8_t> matchedA(static_cast<size_t>(na), 0);
    std::vector<uint8_t> matchedB(static_cast<size_t>(nb), 0);
    auto record = [&](int32_t i, int32_t j) {
        pairs.AddItem({i, j});
        matchedA[static_cast<size_t>(i)] = 1;
        matchedB[static_cast<size_t>(j)] = 1;
    };

    // Exact matches: b's partials by frequency, equal ones in index order, so
    // each of a's partials takes the first of b's at its frequency that no
    // earlier one took. A second partial of a at the same frequency finds its
    // twin taken and goes on to the distance matching.
    struct Entry {
        float frequency;
        int32_t index;
    };
    std::vector<Entry> byFrequency;
    for (int j = 0; j < nb; j++)
        if (!std::isnan(b.GetFrequency(j)))
            byFrequency.push_back({b.GetFrequency(j), j});
    std::stable_sort(byFrequency.begin(), byFrequency.end(),
                     [](const Entry& x, const Entry& y) { return x.frequency < y.frequency; });
    std::vector<int32_t> takenInGroup(byFrequency.size(), 0);
    for (int i = 0; i < na; i++) {
        const float f = a.GetFrequency(i);
        if (std::isnan(f))
            continue;
        const size_t group = static_cast<size_t>(
            std::lower_bound(byFrequency.begin(), byFrequency.end(), f,
                             [](const Entry& e, float value) { return e.frequency < value; }) -
            byFrequency.begin());
        const size_t at =
            group + static_cast<size_t>(group < takenInGroup.size() ? takenInGroup[group] : 0);
        if (at < byFrequency.size() && byFrequency[at].frequency == f) {
            takenInGroup[group]++;
            record(i, byFrequency[at].index);
        }
    }

    // Mutual nearest within the distance, among the partials still
    // unmatched; this candidate set is fixed for the whole step.
    if (max_partial_distance > 0.0f) {
        const std::vector<FrequencyGroup> groupsA = CandidateGroups(a, matchedA);
        const std::vector<FrequencyGroup> groupsB = CandidateGroups(b, matchedB);
        std::vector<int32_t> nearestInB(static_cast<size_t>(na), -1);
        std::vector<int32_t> nearestInA(static_cast<size_t>(nb), -1);
        for (int i = 0; i < na; i++)
            if (!matchedA[static_cast<size_t>(i)] && IsDistanceCandidate(a.GetFrequency(i)))
                nearestInB[static_cast<size_t>(i)] = Nearest(groupsB, a.GetFrequency(i));
        for (int j = 0; j < nb; j++)
            if (!matchedB[static_cast<size_t>(j)] && IsDistanceCandidate(b.GetFrequency(j)))
                nearestInA[static_cast<size_t>(j)] = Nearest(groupsA, b.GetFrequency(j));

        for (int i = 0; i < na; i++) {
            if (matchedA[static_cast<size_t>(i)])
                continue;
            const int32_t u = nearestInB[static_cast<size_t>(i)];
            if (u < 0 || matchedB[static_cast<size_t>(u)])
                continue;
            const int32_t c = nearestInA[static_cast<size_t>(u)];
            if (c < 0 || matchedA[static_cast<size_t>(c)])
                continue;
            if (c != i && nearestInB[static_cast<size_t>(c)] != u)
                continue;
            if (Distance(a.GetFrequency(c), b.GetFrequency(u)) <= max_partial_distance)
                record(c, u);
        }
    }

    for (int i = 0; i < na; i++)
        if (!matchedA[static_cast<size_t>(i)])
            ending.AddItem(i);
    for (int j = 0; j < nb; j++)
        if (!matchedB[static_cast<size_t>(j)])
            beginning.AddItem(j);
}

void PartialBreakpointArray::FillInterpolationData(Partials* a, Partials* b,
                                                   const TArray<int32_t>& slotsA,
                                                   const TArray<int32_t>& slotsB)
{
    if (a == nullptr)
        return;
    const int n = slotsA.CountItems();
    SizeMorphData(*a, n);
    const float scale = Partials::kTableLength;
    for (int s = 0; s < n; s++) {
        int32_t i = slotsA.Data()[s];
        int32_t j = s < slotsB.CountItems() ? slotsB.Data()[s] : -1;
        if (i >= a->count)
            i = -1;
        if (b == nullptr || j >= b->count)
            j = -1;
        FADFDA slot{};
        if (i >= 0 && j >= 0) {
            const float fi = a->GetFrequency(i);
            const float ai = a->GetAmplitude(i);
            const float pi = scale * PhaseCycles(*a, i);
            slot = {fi,
                    ai,
                    b->GetFrequency(j) - fi,
                    b->GetAmplitude(j) - ai,
                    pi,
                    scale * PhaseCycles(*b, j) - pi};
        } else if (i >= 0) {
            const float ai = a->GetAmplitude(i);
            slot = {a->GetFrequency(i), ai, 0.0f, -ai, scale * PhaseCycles(*a, i), 0.0f};
        } else if (j >= 0) {
            slot = {b->GetFrequency(j),         0.0f, 0.0f, b->GetAmplitude(j),
                    scale * PhaseCycles(*b, j), 0.0f};
        } else {
            continue; // an empty slot stays zero
        }
        StoreSlot(*a, s, slot);
    }
}

void PartialBreakpointArray::RenderInterpolationData(int)
{
    NoteOwnerSet();
    const int n = breakpoints.CountItems();
    if (n == 0)
        return;
    // Every breakpoint in the form the matching needs, before any count is
    // read: a noise set's partials come back from its segments, and the slot
    // list of the first breakpoint must describe the partials it has then.
    for (int k = 0; k < n; k++)
        PrepareForAnalysis(At(k));
    Partials* first = &At(0);
    if (n == 1) {
        AnalyzeSingle(*first);
        biggest_slot_count = first->count;
        return;
    }

    // Slot lists: a partial index (or -1) per oscillator slot. 32-bit
    // entries, since noise sets and imported sets can exceed 32767 partials.
    TArray<int32_t> current;
    TArray<int32_t> next;
    TArray<int32_t> slotOf;
    TArray<IndexPair> pairs;
    TArray<int32_t> ending;
    TArray<int32_t> beginning;
    SetZeroed(current, first->count);
    for (int s = 0; s < first->count; s++)
        current.Data()[s] = s;
    int running = first->count;

    for (int k = 0; k + 1 < n; k++) {
        Partials& a = At(k);
        Partials& b = At(k + 1);
        MatchPrepared(a, b, pairs, ending, beginning);

        // The next list starts empty rather than as a copy of the current
        // one: every partial of a either continues or ends, so for sound
        // sets the result is the same, and no stale index of a can survive
        // into b's list, where it would name a partial b may not have.
        const int slots = current.CountItems();
        SetFilled(next, slots, -1);
        SetFilled(slotOf, a.count, -1);
        for (int s = 0; s < slots; s++) {
            const int32_t i = current.Data()[s];
            if (i >= 0 && i < a.count && slotOf.Data()[i] < 0)
                slotOf.Data()[i] = s;
        }
        bool unslotted = false;
        for (const IndexPair& pair : pairs) {
            const int32_t s = slotOf.Data()[pair.first];
            if (s >= 0) {
                next.Data()[s] = pair.second;
            } else {
                // Only a damaged list leaves a partial without a slot; its
                // partner then starts in a slot of its own.
                beginning.AddItem(pair.second);
                unslotted = true;
            }
        }
        if (unslotted)
            std::sort(beginning.begin(), beginning.end());

        // Beginning partials take the lowest slots empty on both sides, so a
        // slot freed by a partial ending in this pair is not shared with one
        // fading in; the rest get new slots.
        int free = 0;
        for (const int32_t j : beginning) {
            while (free < current.CountItems() &&
                   (current.Data()[free] != -1 || next.Data()[free] != -1))
                free++;
            if (free < current.CountItems()) {
                next.Data()[free++] = j;
            } else {
                current.AddItem(-1);
                next.AddItem(j);
                free = current.CountItems();
            }
        }

        FillInterpolationData(&a, &b, current, next);
        a.morph_list_count_1 = beginning.CountItems();
        a.morph_list_count_2 = ending.CountItems();
        running = std::max(running, current.CountItems());

        int used = next.CountItems();
        while (used > 0 && next.Data()[used - 1] == -1)
            used--;
        next.SetCount(used);
        std::swap(current, next);
    }
    biggest_slot_count = running;
}

int PartialBreakpointArray::GetBiggestInterpolatedPartialCount() const
{
    int biggest = 0;
    for (int k = 0; k < breakpoints.CountItems(); k++)
        biggest = std::max(biggest, static_cast<int>(At(k).morph_slot_count));
    return biggest;
}

// --- Interpolation (audio thread) -------------------------------------------

PartialBreakpointArray::Span PartialBreakpointArray::Locate(float x) const
{
    const int n = breakpoints.CountItems();
    // Also a NaN position: it lies nowhere on the timeline.
    if (n < 2 || !(x > At(0).keyframe_position))
        return {0, 0.0f, true, false};
    if (x >= At(n - 1).keyframe_position)
        return {n - 2, 1.0f, false, true};
    for (int k = 1; k < n; k++) {
        const float to = At(k).keyframe_position;
        if (to >= x)
            return {k - 1, Fraction(x, At(k - 1).keyframe_position, to), false, false};
    }
    // Only positions that cannot be ordered (NaN) get here.
    return {n - 2, 1.0f, false, true};
}

int PartialBreakpointArray::DoInterpolate(float t, Partials* breakpoint, Partials& out,
                                          bool withPhase)
{
    if (breakpoint == nullptr)
        return 0;
    t = ClampFraction(t);
    // Slots the breakpoint's data really holds, and the voice's room: its
    // records and whole blocks of its store. A voice sized before an edit
    // that added slots plays the slots it has room for.
    int slots = std::max(static_cast<int>(breakpoint->morph_slot_count), 0);
    int blocks = std::min((slots + Partials::kLanes - 1) / Partials::kLanes,
                          breakpoint->morph_values.CountItems() / kValuesPerBlock);
    if (withPhase)
        blocks = std::min(blocks, breakpoint->morph_phases.CountItems() / kPhasesPerBlock);
    const int room = std::min(out.partial_records.CountItems(),
                              out.simd.CountItems() / Partials::kBlockFloats * Partials::kLanes);
    slots = std::min({slots, blocks * Partials::kLanes, room});
    blocks = (slots + Partials::kLanes - 1) / Partials::kLanes;

    float* store = out.simd.Data();
    const float* values = breakpoint->morph_values.Data();
    for (int b = 0; b < blocks; b++) {
        const float* from = values + b * kValuesPerBlock;
        float* block = store + b * Partials::kBlockFloats;
        MultiplyAddLanes(from, from + Partials::kLanes, t,
                         block + Partials::kNextAmplitudeRow * Partials::kLanes);
        MultiplyAddLanes(from + 2 * Partials::kLanes, from + 3 * Partials::kLanes, t,
                         block + Partials::kNextFrequencyRow * Partials::kLanes);
    }
    if (withPhase) {
        const float* phases = breakpoint->morph_phases.Data();
        for (int b = 0; b < blocks; b++) {
            const float* from = phases + b * kPhasesPerBlock;
            MultiplyAddLanes(from, from + Partials::kLanes, t,
                             store + b * Partials::kBlockFloats +
                                 Partials::kPhaseRow * Partials::kLanes);
        }
    }
    // Lanes past the count in the last block must stay silent; they hold
    // zeros unless the slots were cut short above.
    if (const int used = slots & 7; used != 0) {
        float* block = store + (blocks - 1) * Partials::kBlockFloats;
        for (int lane = used; lane < Partials::kLanes; lane++) {
            block[Partials::kNextAmplitudeRow * Partials::kLanes + lane] = 0.0f;
            block[Partials::kNextFrequencyRow * Partials::kLanes + lane] = 0.0f;
            if (withPhase)
                block[Partials::kPhaseRow * Partials::kLanes + lane] = 0.0f;
        }
    }
    out.phases_in_table_units = true;
    out.count = slots;
    return slots;
}

void PartialBreakpointArray::InterpolateIntoNext(float position, Partials& out, bool withPhase)
{
    if (breakpoints.IsEmpty()) {
        // Nothing to play: the voice fades out over the slice.
        const int blocks =
            std::min(out.BlockCount(), out.simd.CountItems() / Partials::kBlockFloats);
        for (int b = 0; b < blocks; b++)
            std::memset(out.simd.Data() + b * Partials::kBlockFloats +
                            Partials::kNextAmplitudeRow * Partials::kLanes,
                        0, sizeof(float) * Partials::kLanes);
        return;
    }
    const Span span = Locate(position);
    Partials* used = &At(span.index);
    DoInterpolate(span.t, used, out, withPhase);
    if (out.morph_index != span.index) {
        out.morph_index = span.index;
        out.morph_list_count_1 = span.before ? 1 : used->morph_list_count_1;
        out.morph_list_count_2 = span.before ? 1 : used->morph_list_count_2;
    }
}

void PartialBreakpointArray::InterpolateIntoNext(uint64_t, Partials& out, signed char note)
{
    if (position_parameter == nullptr)
        return;
    // -1 (no note) reaches the parameter as 255, its "no note".
    InterpolateIntoNext(position_parameter->GetValue(static_cast<uint8_t>(note)) * 0.01f, out,
                        false);
}

void PartialBreakpointArray::InterpolateIntoNextWithPhase(uint64_t, Partials& out, signed char note)
{
    if (position_parameter == nullptr)
        return;
    InterpolateIntoNext(position_parameter->GetValue(static_cast<uint8_t>(note)) * 0.01f, out,
                        true);
}

// --- Noise blending -------------------------------------------------------------

void PartialBreakpointArray::InterpolateNoiseSegments(float position, Partials& out, bool flag)
{
    const int n = breakpoints.CountItems();
    if (n == 0) {
        out.noise_segments.MakeEmpty();
        return;
    }
    const Span span = Locate(position);
    if (span.before) {
        Partials* first = &At(0);
        DoInterpolateNoise(0.0f, first, first, out, flag);
    } else if (span.after) {
        Partials* last = &At(n - 1);
        DoInterpolateNoise(0.0f, last, last, out, flag);
    } else {
        DoInterpolateNoise(span.t, &At(span.index), &At(span.index + 1), out, flag);
    }
}

void PartialBreakpointArray::DoInterpolateNoise(float t, Partials* a, Partials* b, Partials& out,
                                                bool)
{
    if (a == nullptr)
        a = b;
    if (b == nullptr)
        b = a;
    if (a == nullptr) {
        out.noise_segments.MakeEmpty();
        return;
    }
    t = ClampFraction(t);
    SortSegmentsByLowEdge(*a);
    if (b != a)
        SortSegmentsByLowEdge(*b);

    // Built aside and swapped in, so out may be a or b.
    TObjectList<NoiseSegment*> blended;
    const int na = a->noise_segments.CountItems();
    const int nb = b->noise_segments.CountItems();
    if (a == b) {
        for (int i = 0; i < na; i++)
            blended.AddItem(ScaledCopy(a->noise_segments.ItemAt(i), 1.0f));
    } else {
        for (int i = 0; i < std::max(na, nb); i++) {
            if (i < na && i < nb) {
                auto* segment = new NoiseSegment;
                DoInterpolateNoiseSegment(t, a->noise_segments.ItemAt(i),
                                          b->noise_segments.ItemAt(i), segment);
                blended.AddItem(segment);
            } else if (i < na) {
                blended.AddItem(ScaledCopy(a->noise_segments.ItemAt(i), 1.0f - t));
            } else {
                blended.AddItem(ScaledCopy(b->noise_segments.ItemAt(i), t));
            }
        }
    }
    out.noise_segments.MakeEmpty();
    out.noise_segments.SwapLists(&blended);
}

void PartialBreakpointArray::DoInterpolateNoiseSegment(float t, NoiseSegment* a, NoiseSegment* b,
                                                       NoiseSegment* out)
{
    if (out == nullptr)
        return;
    const NoiseSegment none;
    const NoiseSegment& from = a ? *a : none;
    const NoiseSegment& to = b ? *b : none;
    const float fromLow = from.LowEdge();
    const float fromSpan = from.HighEdge() - fromLow;
    const float toLow = to.LowEdge();
    const float toSpan = to.HighEdge() - toLow;
    const float low = fromLow + (toLow - fromLow) * t;
    const float high = from.HighEdge() + (to.HighEdge() - from.HighEdge()) * t;
    constexpr float kLast = static_cast<float>(kBlendPoints - 1);

    // Computed aside: out may be a or b.
    TArray<FreqAmpl> points(kBlendPoints, 128);
    for (int k = 0; k < kBlendPoints; k++) {
        const float position = static_cast<float>(k) / kLast;
        const float u = from.GetAmplitude(fromLow + position * fromSpan);
        const float v = to.GetAmplitude(toLow + position * toSpan);
        points.AddItem({low + static_cast<float>(k) * (high - low) / kLast, u + (v - u) * t});
    }
    out->points = std::move(points);
    out->partial_count = NoiseSegment().partial_count;
    out->selected = false;
}
