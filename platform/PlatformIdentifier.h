#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The platform identifier of this computer as UUID text
// ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case hexadecimal), or an
// empty text when the machine has none.
//
// The raw machine id is never handed out: the text is an application-
// specific keyed hash, as systemd derives its app-specific machine ids:
// HMAC-SHA-256 keyed with the 16 bytes of the machine id over a fixed
// 16-byte application id of this instrument, the first 16 bytes of the MAC
// marked as a version-4 UUID. The machine id is read from `machineIdPath`,
// or from /etc/machine-id and then /var/lib/dbus/machine-id when the path
// is null. Only a file that holds 32 hexadecimal digits (and an optional
// line break), not all zero, counts.
std::string p_platform_identifier_text(char const* machineIdPath = nullptr);

// Fills `length` bytes with random bytes from the kernel (getrandom). Where
// the kernel gives none, the bytes come from the clock, a counter and the
// process id, which still differ between calls and processes. Unlike
// std::random_device, whose default source in this C++ runtime is glibc
// 2.36's arc4random, it needs no newer C library than the bundle promises.
void p_platform_random_bytes(void* buffer, std::size_t length);

// SHA-256 (FIPS 180-4) of `length` bytes at `data`.
constexpr std::size_t kSHA256DigestLength = 32;
void p_sha256(void const* data, std::size_t length, std::uint8_t (&digest)[kSHA256DigestLength]);
// HMAC-SHA-256 (RFC 2104) of the message under the key; keys longer than
// the 64-byte block are hashed first.
void p_hmac_sha256(void const* key, std::size_t keyLength, void const* message,
                   std::size_t messageLength, std::uint8_t (&mac)[kSHA256DigestLength]);

// The value of one hexadecimal digit (either case), or -1 for any other
// character.
int p_hex_digit_value(char c);
