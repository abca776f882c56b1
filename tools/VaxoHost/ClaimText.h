#pragma once

// The wording the host's readers (the MIDI file, a saved state) share for a
// length field that claims more than its input still holds.

#include <cstddef>
#include <cstdint>
#include <string>

// "<what> claims 9 bytes but only 2 follow" ("... but none follow");
// `unit` names what is claimed when it is not bytes (" parameter values").
std::string ClaimText(const std::string& what, std::uint64_t claimed, std::size_t left,
                      const std::string& unit = {});
