#pragma once

#include "framework/ApplicationKit/Object.h"
#include "framework/UtilityKit/PBuffer.h"
#include "framework/UtilityKit/PString.h"

#include <cstdint>

struct PresetNode;

// One whole-sound preset: the descriptive fields, the flattened sound
// ('Pres' record, stored and copied without looking into it) and the
// property list that the fields are copied into when the preset is stored.
// Items of other names in the property list survive a read and a store.
//
// A plain record: the database creates and owns the presets of its list;
// `folder` is never owned.
struct SynthPreset {
    static constexpr std::uint32_t kFlagFavourite = 0x1;
    // The user publishes this preset to the preset repository.
    static constexpr std::uint32_t kFlagShared = 0x2;
    // The preset came from the preset repository.
    static constexpr std::uint32_t kFlagOnline = 0x4;
    static constexpr std::uint32_t kFlagUser = 0x8;
    static constexpr std::uint32_t kFlagFactory = 0x10;
    // Hidden by the browser's current filter; kept in memory only.
    static constexpr std::uint32_t kFlagHidden = 0x1000;

    // Versions pack major.minor.patch as bits 8-15, 4-7 and 0-3.
    static constexpr std::uint16_t kVersionNew = 0x100;    // 1.0.0
    static constexpr std::uint16_t kVersionStored = 340;   // 1.5.4, written by every store

    // Bit 63 of the tag mask drops a preset when it is read.
    static constexpr std::uint64_t kTagDropped = 0x8000000000000000ull;

    SynthPreset() = default;
    // Copies every field; the copy owns a duplicate of the data bytes and a
    // property list holding copies of the other's items. `folder` is shared.
    SynthPreset(SynthPreset const& other);
    SynthPreset& operator=(SynthPreset const& other);
    ~SynthPreset() = default;

    PString name;
    PString author;
    PString notes;
    std::uint64_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t instrument_type = 0; // one bit of the instrument types, 0 for none
    std::uint64_t tags = 0;            // bits of the attribute tags
    std::uint16_t version = kVersionNew;
    PBuffer data;    // the flattened sound
    Object metadata; // property list of data items
    PString file_name; // name of the file in its folder ("<name>.vaxo"); empty without a file
    PresetNode* folder = nullptr; // folder holding the file; null without a file
};

// Gives `target` held copies of every data item of `source`, under the same
// names and in the same order: an item of a name `target` already has
// replaces it in place, other items of `target` stay. Bound items are copied
// as held items of their current value, so that the copy never points into
// the source's owner.
void p_merge_property_list(Object const& source, Object& target);
// Removes every data item of the object.
void p_clear_property_list(Object& object);
