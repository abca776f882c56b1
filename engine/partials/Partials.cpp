#include "engine/partials/Partials.h"

#include "engine/partials/LookupTables.h"
#include "engine/shaping/FreqEnvelope.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

float p_fold_phase_cycles(float phase)
{
    if (!std::isfinite(phase))
        return 0.0f;
    float folded = phase - std::floor(phase);
    // A tiny negative phase folds to 1 - epsilon, which rounds up to 1.
    return folded >= 1.0f ? 0.0f : folded;
}

Partials::Partials()
{
    // Rendering reads the process-wide sine table; a set that exists can
    // always render.
    p_build_lookup_tables();
    Reset();
    Reset();
    AddPartial(1.0f, 1.0f, 0.0f);
    for (int k = 2; k <= 100; k++)
        AddPartial(static_cast<float>(k), 0.0f, 0.0f);
    RecalculateAmplitudes();
}

Partials::Partials(NoPartials)
{
    p_build_lookup_tables();
    Reset();
}

Partials::~Partials() = default;

void Partials::ResizeStore(int floats)
{
    const int old = simd.CountItems();
    if (floats > old) {
        simd.check_if_resizing_is_needed_and_resize(floats - old);
        simd.SetCount(floats);
        std::memset(simd.Data() + old, 0, sizeof(float) * static_cast<size_t>(floats - old));
    } else {
        simd.SetCount(floats);
    }
}

void Partials::ResizeRecords(int n)
{
    const int old = partial_records.CountItems();
    if (n > old) {
        partial_records.check_if_resizing_is_needed_and_resize(n - old);
        partial_records.SetCount(n);
        std::memset(static_cast<void*>(partial_records.Data() + old), 0,
                    sizeof(Partial) * static_cast<size_t>(n - old));
    } else {
        partial_records.SetCount(n);
    }
}

void Partials::Reset()
{
    count = 0;
    cleared_count = 0;
    partial_records.SetCount(0);
    extra_data_users.SetCount(0);
    base_frequency = 1.0f;
    custom_frequency = false;
    one_per_sum_of_amplitudes = 0.0f;
    phases_in_table_units = false;
    if (simd.CountItems() > 0)
        std::memset(simd.Data(), 0, sizeof(float) * static_cast<size_t>(simd.CountItems()));
    noise_segments.MakeEmpty();
}

void Partials::ClearTailLanes()
{
    const int used = count & 7;
    if (count <= 0 || used == 0)
        return;
    float* block = Block((count - 1) >> 3);
    for (int row = 0; row < kRows; row++)
        std::memset(block + row * kLanes + used, 0, sizeof(float) * static_cast<size_t>(kLanes - used));
}

void Partials::ClearRemainingSIMDData(bool force)
{
    if (force || cleared_count != count)
        ClearTailLanes();
    cleared_count = count;
}

void Partials::SetupAndClear(Partials* source, int n)
{
    if (n < 0)
        n = 0;
    if (source)
        source->CopyBasicPropertiesTo(this);
    const int floats = (n + kLanes - 1) / kLanes * kBlockFloats;
    ResizeStore(floats);
    if (floats > 0)
        std::memset(simd.Data(), 0, sizeof(float) * static_cast<size_t>(floats));
    count = n;
    ResizeRecords(n);
    ClearRemainingSIMDData(true);
    for (int i = 0; i < n; i++)
        std::memset(partial_records.Data()[i].extra_data, 0, sizeof(Partial::extra_data));
}

void Partials::SetPartialCount(int n)
{
    if (n < 0)
        n = 0;
    if (partial_records.CountItems() >= n) {
        // The kernels clear the lanes that fall out of use.
        count = n;
        return;
    }
    Reset();
    ResizeStore((n + kLanes - 1) / kLanes * kBlockFloats);
    ResizeRecords(n);
    count = n;
    ClearRemainingSIMDData(true);
}

void Partials::RecalculateAmplitudes()
{
    ClearRemainingSIMDData(true);
    float sum = 0.0f;
    const int blocks = BlockCount();
    for (int b = 0; b < blocks; b++) {
        const float* amplitude = Block(b) + kAmplitudeRow * kLanes;
        for (int lane = 0; lane < kLanes; lane++)
            sum += std::fabs(amplitude[lane]);
    }
    one_per_sum_of_amplitudes = sum > 0.0001f ? 1.0f / sum : 1.0f;
}

void Partials::SetDeltaPhasesFrom(int row, float factor)
{
    // No limit is applied: an increment above half the sampling rate stays as
    // it is and the kernels keep that lane silent. Writing 0 instead would
    // make the lane audible as a constant offset at its frozen phase.
    const int blocks = BlockCount();
    for (int b = 0; b < blocks; b++) {
        float* block = Block(b);
        for (int lane = 0; lane < kLanes; lane++)
            block[kDeltaPhaseRow * kLanes + lane] = factor * block[row * kLanes + lane];
    }
}

void Partials::SetBaseFrequency(float base, float rate, bool current)
{
    if (custom_frequency || !(rate > 0.0f))
        return;
    rate_factor = kTableLength / rate;
    one_per_rate = 1.0f / rate;
    if (harmonic_mode)
        base_frequency = base;
    SetDeltaPhasesFrom(current ? kFrequencyRow : kNextFrequencyRow,
                       base_frequency * kTableLength / rate);
}

void Partials::SetCustomFrequency(bool custom, float frequency, float rate)
{
    if (!(rate > 0.0f))
        return;
    if (harmonic_mode) {
        custom_frequency = custom;
        base_frequency = custom ? frequency : 1.0f;
        RenderNoiseSegmentsToPartials();
        SetDeltaPhasesFrom(kFrequencyRow, base_frequency * kTableLength / rate);
    } else {
        base_frequency = 1.0f;
        rate_factor = kTableLength / rate;
        one_per_rate = 1.0f / rate;
        RenderNoiseSegmentsToPartials();
    }
    RecalculateAmplitudes();
}

void Partials::UpdateDeltaPhases_This(float rate)
{
    if (rate > 0.0f)
        SetDeltaPhasesFrom(kFrequencyRow, base_frequency * kTableLength / rate);
}

void Partials::UpdateDeltaPhases_Next(float rate)
{
    if (rate > 0.0f)
        SetDeltaPhasesFrom(kNextFrequencyRow, base_frequency * kTableLength / rate);
}

void Partials::CopyToNextState(Partials& target) const
{
    target.one_per_sum_of_amplitudes = one_per_sum_of_amplitudes;
    // Callers keep both sets at the same count; the bound only keeps a
    // mismatch inside both stores.
    int blocks = target.BlockCount();
    if (blocks > StoreBlocks())
        blocks = StoreBlocks();
    for (int b = 0; b < blocks; b++) {
        const float* from = Block(b);
        float* to = target.Block(b);
        std::memcpy(to + kNextAmplitudeRow * kLanes, from + kAmplitudeRow * kLanes, sizeof(float) * kLanes);
        std::memcpy(to + kNextFrequencyRow * kLanes, from + kFrequencyRow * kLanes, sizeof(float) * kLanes);
    }
    target.ClearRemainingSIMDData(true);
}

void Partials::MoveNextStateToCurrentState()
{
    const int blocks = BlockCount();
    for (int b = 0; b < blocks; b++) {
        float* block = Block(b);
        std::memcpy(block + kAmplitudeRow * kLanes, block + kNextAmplitudeRow * kLanes, sizeof(float) * kLanes);
        std::memcpy(block + kFrequencyRow * kLanes, block + kNextFrequencyRow * kLanes, sizeof(float) * kLanes);
    }
}

void Partials::ZeroAllThisAmplitudes()
{
    for (int i = 0; i < count; i++)
        Row(kAmplitudeRow, i) = 0.0f;
}

void Partials::AdjustPartialsBeingCreated()
{
    has_frequency_deltas = false;
    for (int i = 0; i < count; i++) {
        // A partial being created starts at its own pitch and fades in
        // instead of gliding up from 0 Hz.
        if (Row(kFrequencyRow, i) == 0.0f && Row(kNextFrequencyRow, i) > 0.0f &&
            Row(kNextAmplitudeRow, i) > 0.0f) {
            Row(kFrequencyRow, i) = Row(kNextFrequencyRow, i);
            Row(kAmplitudeRow, i) = 0.0f;
        }
    }
}

void Partials::ComputeDeltaValues(int n)
{
    has_frequency_deltas = false;
    if (count <= 0)
        return;
    const int blocks = BlockCount();
    // A slice of no samples has no per-sample change; dividing by zero would
    // fill the deltas with infinities.
    const float d = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    bool deltas = false;
    for (int b = 0; b < blocks; b++) {
        float* block = Block(b);
        for (int lane = 0; lane < kLanes; lane++) {
            block[kDeltaAmplitudeRow * kLanes + lane] =
                (block[kNextAmplitudeRow * kLanes + lane] - block[kAmplitudeRow * kLanes + lane]) * d;
            const float df =
                (block[kNextFrequencyRow * kLanes + lane] - block[kFrequencyRow * kLanes + lane]) * d;
            block[kDeltaFrequencyRow * kLanes + lane] = df;
            deltas |= df != 0.0f;
        }
    }
    has_frequency_deltas = deltas;
}

void Partials::ConvertPhasesFromEditing()
{
    if (phases_in_table_units)
        return;
    // Phases are folded into one cycle first: an edited or stored phase may
    // be negative or many cycles long, and the kernels expect [0, 16384).
    const int blocks = BlockCount();
    for (int b = 0; b < blocks; b++) {
        float* phase = Block(b) + kPhaseRow * kLanes;
        for (int lane = 0; lane < kLanes; lane++)
            phase[lane] = p_fold_phase_cycles(phase[lane]) * kTableLength;
    }
    phases_in_table_units = true;
}

void Partials::ConvertPhasesToEditing()
{
    if (!phases_in_table_units)
        return;
    const int blocks = BlockCount();
    for (int b = 0; b < blocks; b++) {
        float* phase = Block(b) + kPhaseRow * kLanes;
        for (int lane = 0; lane < kLanes; lane++)
            phase[lane] *= 1.0f / kTableLength;
    }
    phases_in_table_units = false;
}

void Partials::ZeroAllPhases()
{
    for (int i = 0; i < count; i++)
        Row(kPhaseRow, i) = 0.0f;
}

float Partials::GetPhaseRadian(int i) const
{
    return Row(kPhaseRow, i) * 2.0f * std::numbers::pi_v<float>;
}

void Partials::SetPhaseRadian(int i, float radians)
{
    Row(kPhaseRow, i) = radians * 0.5f / std::numbers::pi_v<float>;
}

float Partials::GetPhaseDegrees(int i) const
{
    return Row(kPhaseRow, i) * 360.0f;
}

void Partials::SetPhaseDegrees(int i, float degrees)
{
    Row(kPhaseRow, i) = degrees / 360.0f;
}

void Partials::SetPhaseRandom(int i)
{
    Row(kPhaseRow, i) = rndflt();
}

void Partials::MultiplySelectedPhasesWithValue(float factor, bool nudge)
{
    DoForSelected([&](Partial&, int i) {
        float degrees = Row(kPhaseRow, i) * 360.0f * factor;
        if (factor > 1.0f && nudge && degrees == 0.0f)
            degrees = 0.01f;
        if (degrees < 0.0f)
            degrees += 360.0f;
        else if (degrees > 360.0f)
            degrees -= 360.0f;
        if (!std::isfinite(degrees)) {
            degrees = 0.0f;
        } else if (degrees < 0.0f || degrees > 360.0f) {
            // The remainder keeps the sign of a negative value; one more turn
            // brings it into the cycle.
            degrees = std::fmod(degrees, 360.0f);
            if (degrees < 0.0f)
                degrees += 360.0f;
        }
        Row(kPhaseRow, i) = degrees / 360.0f;
    });
}

void Partials::AddPartial(float frequency, float amplitude, float phase, bool noisePartial,
                          bool replaceEqual, bool selected)
{
    // A negative phase is the same phase one cycle on.
    if (phase < 0.0f)
        phase = p_fold_phase_cycles(phase);
    if (replaceEqual) {
        const int i = FindPartialIndex(frequency);
        if (i >= 0) {
            Row(kPhaseRow, i) = phase;
            Row(kAmplitudeRow, i) = amplitude;
            Row(kFrequencyRow, i) = frequency;
            Row(kDeltaPhaseRow, i) = 0.0f;
            Row(kDeltaAmplitudeRow, i) = 0.0f;
            Row(kDeltaFrequencyRow, i) = 0.0f;
            Partial& record = partial_records[i];
            record.noise_partial = noisePartial;
            record.selected = selected;
            return;
        }
    }
    const int i = count;
    const int needed = ((i >> 3) + 1) * kBlockFloats;
    if (simd.CountItems() < needed)
        ResizeStore(simd.CountItems() + kStoreGrowthFloats);
    Row(kPhaseRow, i) = phase;
    Row(kAmplitudeRow, i) = amplitude;
    Row(kDeltaPhaseRow, i) = 0.0f;
    Row(kDeltaAmplitudeRow, i) = 0.0f;
    Row(kDeltaFrequencyRow, i) = 0.0f;
    Row(kFrequencyRow, i) = frequency;
    count++;
    Partial record;
    std::memset(&record, 0, sizeof(record));
    record.noise_partial = noisePartial;
    record.selected = selected;
    // Records normally match the count; a set shrunk by SetPartialCount may
    // still hold records past it, which the new partial takes over.
    if (partial_records.CountItems() >= count)
        partial_records[i] = record;
    else
        partial_records.AddItem(record, -1);
}

void Partials::AddPartialToExisting(float frequency, float amplitude, float phase)
{
    // Editing form writes amplitude -a as amplitude a at half a cycle.
    const int i = FindPartialIndex(frequency);
    if (i >= 0) {
        const float existing =
            Row(kPhaseRow, i) == 0.5f ? -Row(kAmplitudeRow, i) : Row(kAmplitudeRow, i);
        const float added = phase == 0.5f ? -amplitude : amplitude;
        const float sum = existing + added;
        Row(kAmplitudeRow, i) = sum < 0.0f ? -sum : sum;
        Row(kPhaseRow, i) = sum < 0.0f ? 0.5f : 0.0f;
        return;
    }
    if (amplitude < 0.0f && phase == 0.0f)
        AddPartial(frequency, -amplitude, 0.5f);
    else
        AddPartial(frequency, amplitude, phase);
}

void Partials::SetPartialsFromArray(const TArray<freq_ampl_phase>& items, float divisor)
{
    Reset();
    for (const freq_ampl_phase& item : items)
        AddPartial(divisor == 1.0f ? item.frequency : item.frequency / divisor, item.amplitude,
                   item.phase);
    Sort();
}

void Partials::SetPartialsFromArray(const TArray<freq_ampl>& items)
{
    Reset();
    for (const freq_ampl& item : items)
        AddPartial(item.frequency, item.amplitude, item.phase);
    Sort();
}

void Partials::AddPartialsFromArray(const TArray<freq_ampl_phase>& items, bool selected)
{
    for (const freq_ampl_phase& item : items)
        AddPartial(item.frequency, item.amplitude, item.phase, false, false, selected);
    Sort();
}

void Partials::GetSelectedPartials(TArray<freq_ampl_phase>& out, bool deselect)
{
    DoForSelected([&](Partial& record, int i) {
        out.AddItem({Row(kFrequencyRow, i), Row(kAmplitudeRow, i), Row(kPhaseRow, i)});
        if (deselect)
            record.selected = false;
    });
}

int Partials::FindPartialIndex(float frequency) const
{
    for (int i = 0; i < count; i++)
        if (Row(kFrequencyRow, i) == frequency)
            return i;
    return -1;
}

void Partials::RemovePartialFromSIMDArray(int i)
{
    if (i < 0 || i >= count)
        return;
    for (int j = i; j + 1 < count; j++)
        for (int row = 0; row < kRows; row++)
            Row(row, j) = Row(row, j + 1);
    count--;
    // The vacated lane is zeroed here rather than left to the kernels' tail
    // clearing, which is skipped when a stale cleared_count happens to equal
    // the new count.
    for (int row = 0; row < kRows; row++)
        Row(row, count) = 0.0f;
}

void Partials::MovePartial(int from, int to)
{
    for (int row = 0; row < kRows; row++)
        Row(row, to) = Row(row, from);
    partial_records[to] = partial_records[from];
}

void Partials::FinishCompaction(int kept, int before)
{
    if (kept >= before)
        return;
    const int records = partial_records.CountItems();
    const int removed = before - kept;
    // Records past the count (a set shrunk by SetPartialCount) close up
    // behind the kept ones, as one removal at a time would leave them.
    if (records > before) {
        std::memmove(static_cast<void*>(partial_records.Data() + kept),
                     partial_records.Data() + before,
                     sizeof(Partial) * static_cast<size_t>(records - before));
        partial_records.SetCount(records - removed);
    } else {
        partial_records.SetCount(std::min(records, kept));
    }
    count = kept;
    for (int i = kept; i < before; i++)
        for (int row = 0; row < kRows; row++)
            Row(row, i) = 0.0f;
}

void Partials::RemoveSelectedPartials()
{
    const int before = count;
    int kept = 0;
    for (int i = 0; i < before; i++) {
        if (partial_records[i].selected)
            continue;
        if (kept != i)
            MovePartial(i, kept);
        kept++;
    }
    FinishCompaction(kept, before);
}

void Partials::SnapToHarmonics(int i, float step)
{
    if (i < 0 || i >= count)
        return;
    const float f = Row(kFrequencyRow, i);
    float snapped;
    if (step == 1.0f)
        snapped = std::floor(f + 0.5f);
    else if (step == 0.5f)
        snapped = std::floor(2.0f * f + 0.5f) * 0.5f;
    else if (step == 0.25f)
        snapped = std::floor(4.0f * f + 0.5f) * 0.25f;
    else
        return;
    if (snapped > 0.0f)
        Row(kFrequencyRow, i) = snapped;
    else
        Row(kAmplitudeRow, i) = 0.0f;
}

void Partials::OffsetHarmonic(int i, float offset)
{
    if (i < 0 || i >= count)
        return;
    const float f = Row(kFrequencyRow, i) + offset;
    if (f > 0.0f)
        Row(kFrequencyRow, i) = f;
    else
        Row(kAmplitudeRow, i) = 0.0f;
}

void Partials::DeselectAll()
{
    for (int i = 0; i < count; i++)
        partial_records[i].selected = false;
}

void Partials::SelectEvery2nd(int first)
{
    for (int i = std::max(first, 0); i < count; i += 2)
        partial_records[i].selected = true;
}

void Partials::DeselectEvery2nd(int first)
{
    for (int i = std::max(first, 0); i < count; i += 2)
        partial_records[i].selected = false;
}

namespace
{

// 1, 2, 4 ... exactly.
bool IsPowerOfTwoMultiple(float ratio)
{
    if (!(ratio >= 1.0f) || !std::isfinite(ratio))
        return false;
    int exponent = 0;
    return std::frexp(ratio, &exponent) == 0.5f;
}

} // namespace

void Partials::MarkEveryOctave(int first, bool selected)
{
    if (first < 0 || first >= count)
        return;
    const float base = Row(kFrequencyRow, first);
    partial_records[first].selected = selected;
    for (int i = first + 1; i < count; i++)
        if (IsPowerOfTwoMultiple(Row(kFrequencyRow, i) / base))
            partial_records[i].selected = selected;
}

void Partials::SelectEveryOctave(int first)
{
    MarkEveryOctave(first, true);
}

void Partials::DeselectEveryOctave(int first)
{
    MarkEveryOctave(first, false);
}

void Partials::RemovePartial(int i)
{
    if (i >= 0 && i < partial_records.CountItems())
        partial_records.RemoveItem(i);
    RemovePartialFromSIMDArray(i);
}

void Partials::SwapPartials(int a, int b)
{
    for (int row = 0; row < kRows; row++) {
        const float t = Row(row, a);
        Row(row, a) = Row(row, b);
        Row(row, b) = t;
    }
    const Partial t = partial_records[a];
    partial_records[a] = partial_records[b];
    partial_records[b] = t;
}

void Partials::Sort()
{
    if (count > kSelectionSortLimit) {
        SortLarge();
        return;
    }
    // Selection sort: the first of equal frequencies wins, which fixes the
    // order that stored sets come back in. Increments are exchanged as they
    // are (one above the limit keeps its partial silent).
    for (int i = 0; i < count; i++) {
        int best = i;
        for (int j = i + 1; j < count; j++)
            if (Row(kFrequencyRow, best) > Row(kFrequencyRow, j))
                best = j;
        SwapPartials(i, best);
    }
}

void Partials::SortLarge()
{
    // The selection sort above, step for step, with the search for the
    // smallest remaining frequency done by a tournament tree: O(n log n)
    // instead of O(n^2), so a large noise set (or a damaged record asking for
    // one) sorts in milliseconds, and the order, including that of equal
    // frequencies, stays exactly the selection sort's. The partials are
    // exchanged in place as the selection sort exchanges them; the tree is
    // the only scratch memory and is kept for the next sort.
    //
    // The scan at step i keeps position i when its frequency is NaN (nothing
    // compares smaller than it); otherwise it finds the first position of
    // the smallest non-NaN frequency from i on. The tree holds, per node,
    // that position for its range (-1 for none); finished positions and NaN
    // frequencies are absent, so the root answers for [i, count).
    const int n = count;
    const int leaves = SortTreeLeaves(n);
    if (sort_scratch.Capacity() < 2 * leaves)
        ReserveSortScratch(n);
    sort_scratch.SetCount(2 * leaves);
    int32_t* tree = sort_scratch.Data();
    auto frequency = [this](int p) { return Row(kFrequencyRow, p); };
    auto winner = [&](int left, int right) {
        if (left < 0)
            return right;
        if (right < 0)
            return left;
        return frequency(right) < frequency(left) ? right : left;
    };
    auto set = [&](int p, bool present) {
        int node = leaves + p;
        tree[node] = present ? p : -1;
        for (node >>= 1; node >= 1; node >>= 1)
            tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
    };
    for (int p = 0; p < leaves; p++)
        tree[leaves + p] = p < n && !std::isnan(frequency(p)) ? p : -1;
    for (int node = leaves - 1; node >= 1; node--)
        tree[node] = winner(tree[2 * node], tree[2 * node + 1]);

    for (int i = 0; i < n; i++) {
        if (std::isnan(frequency(i)))
            continue; // stays, and was never in the tree
        const int best = tree[1];
        if (best != i) {
            SwapPartials(i, best);
            set(best, !std::isnan(frequency(best)));
        }
        set(i, false);
    }
}

int Partials::SortTreeLeaves(int n)
{
    int leaves = 1;
    while (leaves < n)
        leaves <<= 1;
    return leaves;
}

void Partials::ReserveSortScratch(int n)
{
    const int needed = 2 * SortTreeLeaves(std::max(n, 1));
    if (sort_scratch.Capacity() < needed)
        sort_scratch.setsize(needed);
}

void Partials::CheckConsistency()
{
    // One pass instead of a removal per merged partial: a long run of equal
    // frequencies (a damaged record) would otherwise cost quadratic time.
    // Each partial is compared with the last one kept, which is what the
    // partial before it is after the earlier merges.
    const int before = count;
    if (before < 2)
        return;
    int kept = 1;
    for (int i = 1; i < before; i++) {
        const float f = Row(kFrequencyRow, i);
        if (f != 0.0f && f == Row(kFrequencyRow, kept - 1)) {
            Row(kAmplitudeRow, kept - 1) += Row(kAmplitudeRow, i);
            continue;
        }
        if (kept != i)
            MovePartial(i, kept);
        kept++;
    }
    FinishCompaction(kept, before);
}

void Partials::CopyBasicPropertiesTo(Partials* target) const
{
    if (!target)
        return;
    target->harmonic_mode = harmonic_mode;
    target->noise_set = noise_set;
    target->editor_setting = editor_setting;
    target->base_frequency = base_frequency;
    target->one_per_sum_of_amplitudes = one_per_sum_of_amplitudes;
    target->rate_factor = rate_factor;
    target->one_per_rate = one_per_rate;
    target->seed = seed;
    target->keyframe_flag = keyframe_flag;
}

void Partials::CopyTo(Partials& target, int limitHz, float harmonicFrequency,
                      bool convertPhases) const
{
    if (&target == this)
        return;
    CopyBasicPropertiesTo(&target);
    target.extra_data_users.SetCount(0);
    target.ResizeRecords(partial_records.CountItems());
    if (partial_records.CountItems() > 0)
        std::memcpy(static_cast<void*>(target.partial_records.Data()), partial_records.Data(),
                    sizeof(Partial) * static_cast<size_t>(partial_records.CountItems()));
    target.ResizeStore(simd.CountItems());
    if (simd.CountItems() > 0)
        std::memcpy(target.simd.Data(), simd.Data(), sizeof(float) * static_cast<size_t>(simd.CountItems()));
    target.count = count;
    target.phases_in_table_units = phases_in_table_units;
    target.cleared_count = 0;

    const bool convert = convertPhases && !target.phases_in_table_units;
    if (limitHz <= 0) {
        if (convert)
            target.ConvertPhasesFromEditing();
        return;
    }
    const float limit = static_cast<float>(limitHz);
    const float factor = harmonic_mode ? harmonicFrequency : 1.0f;
    int kept = 0;
    while (kept < target.count && !(target.Row(kFrequencyRow, kept) * factor >= limit)) {
        if (convert)
            target.Row(kPhaseRow, kept) = p_fold_phase_cycles(target.Row(kPhaseRow, kept)) * kTableLength;
        kept++;
    }
    target.count = kept;
    if (convert)
        target.phases_in_table_units = true;
}

void Partials::CopyAllButPhaseTo(Partials& target) const
{
    if (&target == this)
        return;
    if (target.partial_records.CountItems() != partial_records.CountItems()) {
        CopyTo(target, 0, 0.0f, true);
        return;
    }
    CopyBasicPropertiesTo(&target);
    int blocks = target.BlockCount();
    if (blocks > StoreBlocks())
        blocks = StoreBlocks();
    for (int b = 0; b < blocks; b++)
        std::memcpy(target.Block(b) + kLanes, Block(b) + kLanes, sizeof(float) * (kBlockFloats - kLanes));
}

void Partials::CopyNextStateTo(Partials& target) const
{
    if (&target == this)
        return;
    CopyBasicPropertiesTo(&target);
    int blocks = target.BlockCount();
    if (blocks > StoreBlocks())
        blocks = StoreBlocks();
    static constexpr int kRowsCopied[] = {kDeltaPhaseRow, kDeltaAmplitudeRow, kDeltaFrequencyRow,
                                          kNextAmplitudeRow, kNextFrequencyRow};
    for (int b = 0; b < blocks; b++)
        for (int row : kRowsCopied)
            std::memcpy(target.Block(b) + row * kLanes, Block(b) + row * kLanes,
                        sizeof(float) * kLanes);
}

void Partials::CopyAllButPhaseAndAmplitudeAndFreqTo(Partials& target) const
{
    if (&target == this)
        return;
    if (target.partial_records.CountItems() == partial_records.CountItems()) {
        CopyNextStateTo(target);
        return;
    }
    CopyBasicPropertiesTo(&target);
    target.ResizeStore(simd.CountItems());
    if (simd.CountItems() > 0)
        std::memcpy(target.simd.Data(), simd.Data(),
                    sizeof(float) * static_cast<size_t>(simd.CountItems()));
    target.count = count;
    target.cleared_count = 0;
    target.ResizeRecords(partial_records.CountItems());
    for (int i = 0; i < partial_records.CountItems(); i++) {
        Partial& record = target.partial_records.Data()[i];
        record = partial_records.Data()[i];
        std::memset(record.extra_data, 0, sizeof(record.extra_data));
    }
}

void Partials::CopyNoiseTo(Partials& target) const
{
    if (&target == this)
        return;
    target.noise_segments.MakeEmpty();
    for (int n = 0; n < noise_segments.CountItems(); n++)
        if (const NoiseSegment* segment = noise_segments.ItemAt(n))
            target.noise_segments.AddItem(new NoiseSegment(*segment));
}

int Partials::AcquireExtraDataIndex(PartialProcessor* processor, int instance)
{
    bool used[kExtraDataSlots] = {};
    for (const ExtraDataEntry& entry : extra_data_users) {
        if (entry.processor == processor && entry.instance == instance)
            return entry.slot;
        if (entry.slot >= 0 && entry.slot < kExtraDataSlots)
            used[entry.slot] = true;
    }
    for (int slot = 0; slot < kExtraDataSlots; slot++) {
        if (used[slot])
            continue;
        extra_data_users.AddItem({processor, instance, slot});
        ClearExtraData(slot);
        return slot;
    }
    // Every slot is taken. Handing out slot 16 would write past the record.
    return -1;
}

void Partials::ClearExtraData(int slot)
{
    InitializeExtraDataAs(slot, 0.0f);
}

void Partials::InitializeExtraDataAs(int slot, float value)
{
    if (slot < 0 || slot >= kExtraDataSlots)
        return;
    for (Partial& record : partial_records)
        record.extra_data[slot] = value;
}

void Partials::ClearAllExtraData()
{
    for (Partial& record : partial_records)
        std::memset(record.extra_data, 0, sizeof(record.extra_data));
}

void Partials::RemoveProcessorFromExtraDataAccess(PartialProcessor* processor)
{
    if (processor == nullptr) {
        extra_data_users.SetCount(0);
        return;
    }
    int kept = 0;
    for (int k = 0; k < extra_data_users.CountItems(); k++) {
        const ExtraDataEntry entry = extra_data_users.Data()[k];
        if (entry.processor != processor)
            extra_data_users.Data()[kept++] = entry;
    }
    extra_data_users.SetCount(kept);
}

float Partials::GetSumOfAmplitudes() const
{
    float sum = 0.0f;
    for (int i = 0; i < count; i++)
        sum += std::fabs(Row(kAmplitudeRow, i));
    return sum;
}

float Partials::GetSumOfNextAmplitudes() const
{
    float sum = 0.0f;
    for (int i = 0; i < count; i++)
        sum += std::fabs(Row(kNextAmplitudeRow, i));
    return sum;
}

float Partials::GetBiggestAmplitude() const
{
    float biggest = 0.0f;
    for (int i = 0; i < count; i++)
        biggest = std::fmax(biggest, std::fabs(Row(kAmplitudeRow, i)));
    return biggest;
}

void Partials::MultiplySelectedWithValue(float factor, bool nudge)
{
    const bool lift = factor > 1.0f && nudge;
    DoForSelected([&](Partial&, int i) {
        for (int row : {kAmplitudeRow, kNextAmplitudeRow}) {
            float& amplitude = Row(row, i);
            if (lift && amplitude == 0.0f)
                amplitude = 0.01f;
            amplitude *= factor;
        }
    });
}

void Partials::InitializeExtraDataAsPhase(int slot, const FreqEnvelope& curve)
{
    if (slot < 0 || slot >= kExtraDataSlots)
        return;
    const bool harmonic = curve.freq_mapping == FreqMappingHarmonic;
    const bool hertz = curve.freq_mapping == FreqMappingHertz;
    const int n = std::min(count, partial_records.CountItems());
    for (int i = 0; i < n; i++) {
        float value = 0.0f;
        if (harmonic)
            value = curve.GetValue(Row(kFrequencyRow, i));
        else if (hertz)
            value = curve.GetValue(Row(kFrequencyRow, i) * base_frequency);
        partial_records.Data()[i].extra_data[slot] = p_fold_phase_cycles(value);
    }
}
