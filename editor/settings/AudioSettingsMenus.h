#pragma once

// Menus for choosing an audio device's sample rate and buffer length. Each
// fills a pop-up (appending to what it holds) with a "Default" entry, a
// separator and the usual values, marking the current one. The items carry
// a message the caller's handler reads: 'Srat' with "rate" in Hz, 'Abuf'
// with "fpb" in milliseconds; 0 in either stands for the default.
//
// Threads: those of the pop-up (any, before it is shown).

#include <cstdint>

class UIPopUp;

inline constexpr std::uint32_t kSampleRateMessage = 0x53726174;      // 'Srat'
inline constexpr std::uint32_t kFramesPerBufferMessage = 0x41627566; // 'Abuf'

// `current` 0 marks the default entry, which shows `defaultRate` when it is
// not 0. A null pop-up is left alone.
void BuildSampleRateMenu(UIPopUp* menu, int current, int defaultRate);
// `currentMs` 0 marks the default entry, which shows both defaults when
// `defaultMs` is not 0. A current length of 2 ms or more that is not among
// the listed ones gets a marked entry of its own in its sorted place.
void BuildFramesPerBufferMenu(UIPopUp* menu, int currentMs, int defaultMs, int defaultSamples);
