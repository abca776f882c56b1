#pragma once

#include "framework/UtilityKit/TList.h"

#include <cstdint>

class FileBuffer;
class PeakList;

// Analysis of a whole audio file into peak lists: a window of four periods
// of the lowest frequency walks through one channel, and every position
// gives a PeakList of the spectral peaks found there, until the sound fades
// below a stop level or the channel ends. The instrument model builds its
// notes from these lists.
//
// Threads: no shared state. Any number of analyses may run at once, each
// appending to its own list, also over one FileBuffer that no one changes
// meanwhile.

// How far the window moves after each analysis. The timed strategies move
// by T milliseconds, R x T / 1000 samples at the rate R; "first second"
// means positions below R, "second second" positions from R to below 2R.
enum SamplingStrategy : int32_t {
    kSamplingFixedStep = 0,               // the fixed step of the analysis
    kSamplingEvery50ms = 1,               //
    kSamplingEvery100ms = 2,              //
    kSamplingEvery200ms = 3,              //
    kSamplingEvery300ms = 4,              //
    kSamplingEvery400ms = 5,              //
    kSamplingEvery500ms = 6,              //
    kSampling50msThen100ms = 10,          // 50 in the first second, then 100
    kSampling50msThen100msThen200ms = 11, // 50, 100 in the second second, then 200
    kSampling100msThen200ms = 12,         // 100 in the first second, then 200
    kSampling100msThen200msThen300ms = 13 // 100, 200 in the second second, then 300
};

// The window and steps of an analysis at one sampling rate.
struct AudioFileAnalysisPlan {
    // W = floor(4 x rate / lowest frequency) samples: four periods.
    int windowLength = 0;
    // N = 2^(floor(log2 W) + 2): a power of two above 2W and at most 4W.
    int transformSize = 0;
    // floor(rate x step seconds) for a step above 0, else half a period of
    // the lowest frequency; strategy 0 moves by it. 0 when under one sample.
    int fixedStep = 0;
};

// The plan for a rate, lowest frequency and step in seconds. False, with
// the plan untouched, when no analysis can run: a rate or lowest frequency
// that is not a positive number, a window under 2 samples (no transform
// bins to find peaks in) or over AudioSpectrum::kMaxTransformSize / 2 - 1
// (its transform would not fit).
[[nodiscard]] bool PlanAudioFileAnalysis(float rate, float lowestFrequency, float stepSeconds,
                                         AudioFileAnalysisPlan& plan);

// Analyses one channel of the file. Per window position p, from 0 while
// p < (samples of the channel) - W: the samples p .. p + W - 1 with a
// Blackman-Harris window, zero-padded to N; when the largest absolute
// sample is below dBToGain(stopLevelDb) the analysis ends there. Otherwise
// a new PeakList with time p / rate is appended to `lists` (which the
// caller owns, with everything in it), holding the peaks between 30 and
// 2,000 Hz above minimumPeakDb, levels relative to the loudest bin
// (FindPeaksQ, logarithmic and strict), their frequencies divided by
// frequencyDivisor unless that is 1 (or 0, or not a number).
//
// 0 when the analysis ran, even if it appended nothing (a channel shorter
// than W + 1 samples, a first window below the stop level). -1 with
// nothing appended when it cannot run: a channel index at or past the
// channel count (a negative one reads channel 0), a strategy not listed in
// SamplingStrategy, no plan (PlanAudioFileAnalysis), or a step under one
// sample (which would analyse one window for ever).
[[nodiscard]] int AnalyseAudioFile(const FileBuffer& file, TList<PeakList*>& lists, int channel,
                                   float stepSeconds, float lowestFrequency,
                                   SamplingStrategy strategy, float frequencyDivisor,
                                   float minimumPeakDb, float stopLevelDb);
