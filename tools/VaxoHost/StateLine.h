#pragma once

// The "state" command of vaxo-host's served editor: the instance's state
// chunk as a DAW saving its project reads it (IComponent::getState, on the
// host's main thread while the instance plays), printed as one line of
// hexadecimal digits, so that a driver can read what the plug-in would
// store (its sound and the current preset's description).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class HostSession;

// "state: <hex digits>", or "state: none (<why>)" when the plug-in gave no
// state.
std::string StateLine(HostSession& session);

// The bytes of a line's hexadecimal digits; empty for any other text.
std::vector<std::uint8_t> StateLineBytes(const std::string& digits);

// The "setstate HEX" command: the state chunk given as the digits "state"
// prints, restored as a DAW restoring a project does (HostSession::SetState:
// IComponent::setState, then IEditController::setComponentState with the
// same bytes). `apply` restores the bytes: 0, or -1 with the plug-in's
// refusal. The reply is "setstate: ok", or "setstate: refused (<why>)" for
// digits that are not the state line's (nothing applied) or the plug-in's
// refusal.
using StateApplier = std::function<int(const std::vector<std::uint8_t>& bytes, std::string& error)>;
std::string SetStateReply(const std::string& digits, const StateApplier& apply);
