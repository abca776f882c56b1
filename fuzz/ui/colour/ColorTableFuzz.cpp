#include "ui/colour/UIColorManager.h"
#include "ui/colour/UIColorThemes.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

// Feeds arbitrary bytes to the colour table reader on a fresh manager, with
// and without leave to add entries, then resolves every token with every
// modifier: a hostile table may hold cycles of indirections, tokens of entry
// number 0 and tokens above 0xFFFFFF. A table that passes the theme files'
// check must be applied whole.
namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void ResolveEverything(UIColorManager const& manager)
{
    for (std::uint32_t number = 0; number <= 0xFF; number++) {
        for (std::uint32_t modifier = 0; modifier <= 0xF; modifier++)
            (void)manager.GetRGBColor(number << 16 | modifier << 8 | 0x80);
        (void)manager.GetRGBColor(number << 16 | 0xFFFF);
    }
    for (ui_color_entry const* entry : manager) {
        if (entry != nullptr) {
            (void)manager.GetRGBColor(entry->token);
            (void)manager.GetRGBColor(entry->value);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so reads past the end are caught.
    const std::vector<std::uint8_t> input(data, data + size);
    const int length = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);

    for (const bool onlyExisting : {true, false}) {
        UIColorManager manager(nullptr, nullptr);
        const int before = manager.CountColors();
        manager.UnflattenMem(input.data(), length, onlyExisting);
        if (onlyExisting)
            Check(manager.CountColors() == before);
        ResolveEverything(manager);

        if (!onlyExisting && ui_color_table_is_theme(input.data(), input.size())) {
            // The last pair of a token wins, and every token has an entry.
            std::map<std::uint32_t, std::uint32_t> last;
            for (size_t at = kColorTableHeaderBytes; at < input.size(); at += kColorTablePairBytes)
                last[ui_color_table_word(&input[at])] = ui_color_table_word(&input[at + 4]);
            for (auto const& [token, value] : last) {
                bool found = false;
                for (ui_color_entry const* entry : manager) {
                    if (entry != nullptr && entry->token == token) {
                        Check(entry->value == value);
                        found = true;
                        break;
                    }
                }
                Check(found);
            }
        }

        // What the manager writes is a table it reads back unchanged.
        std::vector<std::uint8_t> flat(static_cast<size_t>(manager.FlattenedSize()));
        Check(manager.FlattenMem(flat.data(), static_cast<int>(flat.size())) ==
              static_cast<int>(flat.size()));
        manager.UnflattenMem(flat.data(), static_cast<int>(flat.size()), true);
        std::vector<std::uint8_t> again(flat.size());
        Check(manager.FlattenMem(again.data(), static_cast<int>(again.size())) ==
              static_cast<int>(again.size()));
        Check(again == flat);
    }
    return 0;
}
