/*
 * Turns a plug-in's state into a line of hexadecimal text and back, and words the replies to both
 * commands. SetStateReply decodes the digits through StateLineBytes and calls the applier only
 * when that yields bytes, so malformed text never reaches the plug-in.
 */
#include "tools/VaxoHost/StateLine.h"

#include "tools/VaxoHost/HostSession.h"

std::string StateLine(HostSession& session)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (session.GetState(bytes, error) != 0)
        return "state: none (" + error + ")";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line = "state: ";
    line.reserve(line.size() + 2 * bytes.size());
    for (std::uint8_t byte : bytes) {
        // High half first: byte 0xA7 is printed as "a7".
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0xF];
    }
    return line;
}

std::vector<std::uint8_t> StateLineBytes(const std::string& digits)
{
    auto value = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        // Only lower-case letters count, as StateLine prints them; "A7" is refused.
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    if (digits.size() % 2 != 0)
        return bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = value(digits[i]);
        const int low = value(digits[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes.push_back(std::uint8_t(high << 4 | low));
    }
    return bytes;
}

std::string SetStateReply(const std::string& digits, const StateApplier& apply)
{
    if (digits.empty())
        return "setstate: refused (no digits: give the state as \"state\" prints it)";
    const std::vector<std::uint8_t> bytes = StateLineBytes(digits);
    // Empty digits were answered above, so no bytes here can only mean malformed text.
    if (bytes.empty())
        return "setstate: refused (not the state line's digits: two per byte, 0-9 and a-f)";
    std::string error;
    // An unset applier is not called and leaves the error empty, which gives "no instance".
    if (!apply || apply(bytes, error) != 0)
        return "setstate: refused (" + (error.empty() ? std::string("no instance") : error) + ")";
    return "setstate: ok";
}
