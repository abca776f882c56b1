#pragma once

#include <string>

// The platform identifier of this computer as UUID text
// ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case hexadecimal), or an
// empty text when the machine has none.
//
// The raw machine id is never handed out: the text is an application-
// specific keyed hash (HMAC-SHA-256 under a fixed key of this instrument) of
// the machine id read from `machineIdPath`, or from /etc/machine-id and then
// /var/lib/dbus/machine-id when the path is null. Only a file that holds 32
// hexadecimal digits (and an optional line break) counts.
std::string p_platform_identifier_text(char const* machineIdPath = nullptr);
