/*
 * Joins the claimed and remaining counts into one phrase, without comparing them.
 */
#include "tools/VaxoHost/ClaimText.h"

std::string ClaimText(const std::string& what, std::uint64_t claimed, std::size_t left,
                      const std::string& unit)
{
    // A given unit is appended as is, so it brings its own leading space.
    const std::string text = what + " claims " + std::to_string(claimed) +
                             (unit.empty() ? (claimed == 1 ? " byte" : " bytes") : unit);
    if (left == 0)
        return text + " but none follow";
    return text + " but only " + std::to_string(left) + (left == 1 ? " follows" : " follow");
}
