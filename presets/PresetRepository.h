#pragma once

#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"
#include "presets/PresetDB.h"

#include <atomic>
#include <cstddef>

// The preset repository over HTTP (the server is tools/PresetRepository):
//   fetch    GET  <address>/presets                 -> a 'B100' container
//   publish  POST <address>/presets?id=<ID>&nm=<author>, body a 'B100'
//            container; an empty one withdraws the machine's publication
// <address> is the user's setting "preset_repository_url" (http:// or
// https://; a trailing '/' is dropped). The author travels percent-encoded.
//
// Limits: a reply is preset records, refused above kMaxRepositoryReplyBytes;
// a fetch gives up after kRepositoryFetchTimeout, a publication after
// kRepositoryPublishTimeout; HTTPS peers are verified against the system's
// certificates. Without libcurl every exchange fails with
// kRepositoryNoLibrary and nothing else happens.

inline constexpr std::size_t kMaxRepositoryReplyBytes = 32u * 1024u * 1024u;
inline constexpr long kRepositoryFetchTimeout = 15000;   // milliseconds
inline constexpr long kRepositoryPublishTimeout = 10000; // milliseconds

// Statuses besides 0.
inline constexpr int kRepositoryNoLibrary = -1;
inline constexpr int kRepositoryBadAddress = -2;
inline constexpr int kRepositoryFailed = -3; // no answer, timeout, HTTP error
inline constexpr int kRepositoryCancelled = -4;
inline constexpr int kRepositoryTooLarge = -5;
inline constexpr int kRepositoryBadRequest = -6; // unknown request code or query

// Whether the setting's text names a repository this client can reach.
bool IsPresetRepositoryAddress(PString const& address);

// One exchange with the repository at `address`, as PresetDB::Transport asks
// (request 100 or 101, the buffer, the query text "id=%X&nm=%s").
int PresetRepositoryExchange(PString const& address, signed char request, PBuffer& buffer,
                             char const* query, std::atomic<bool> const* cancel,
                             long timeoutMilliseconds = 0);

// A transport bound to the address; an empty transport for an address that
// is empty or not one IsPresetRepositoryAddress takes.
PresetDB::Transport MakePresetRepositoryTransport(PString const& address);
