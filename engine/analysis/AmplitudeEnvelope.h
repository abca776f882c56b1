#pragma once

#include "framework/UtilityKit/TArray.h"

class FileBuffer;
template <typename T> class TData;

// Sampled amplitude envelopes for the Natural Envelope module: one level per
// step of a fixed length, in playing order, normalised so that the largest
// level is 1. The module's panel makes one from an audio file and refines it.
// Free functions; the caller owns every array and item passed in.

// Replaces `envelope` by the envelope of one channel from `firstSample` on:
// per step of `stepMs` milliseconds at the file's rate in whole frames per
// second (cut to whole samples, at least one, at most the channel),
// half the peak-to-peak value of the step's samples (the last step may be
// shorter), led by a 0 when `startWithZero` is non-zero. Levels are then
// divided by the largest one, and trailing levels below 0.0001 removed. A
// channel index at or past the channel count, or a channel silent from
// `firstSample` on, gives an empty envelope. The last argument has no
// meaning (callers pass 0).
void ConvertFileToEnvelope(const FileBuffer& file, TArray<float>& envelope, int channel,
                           float stepMs, int startWithZero, int firstSample, int unused);

// Three-point moving average (weights 0.333; the first and last levels
// stay), then normalisation to a largest level of 1. An envelope of zeros
// stays zero.
void SmoothEnvelope(TArray<float>& envelope);

// Smooths, keeps the levels of even index (n levels become (n + 1) / 2) and
// doubles the step length; true. When the item has a range (its maximum
// above its minimum) and the doubled length would lie above the maximum or
// is not a number, nothing changes and the answer is false.
[[nodiscard]] bool DownscaleEnvelope(TArray<float>& envelope, TData<float>& stepLength);
