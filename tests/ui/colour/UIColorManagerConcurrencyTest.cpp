#include "ui/colour/UIColorManager.h"

#include "framework/RenderingKit/PColorResolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{

constexpr const char* kNoTheme = "no such theme";

// Drawing threads resolve tokens, through the manager and through the
// drawing code's resolver, while another thread registers and removes
// entries (moving the list's storage as it grows past its inline slots and
// its heap capacity) and recolours "Window background". Every answer must be
// one the table held at some moment; under ThreadSanitizer any unguarded
// access is reported.
TEST(UIColorManagerConcurrencyTest, LookupsStayConsistentWhileTheTableChanges)
{
    UIColorManager::Acquire(nullptr, kNoTheme);
    UIColorManager* manager = ui_color_manager;
    ASSERT_NE(manager, nullptr);

    constexpr int kReaders = 3;
    constexpr int kRounds = 30;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<long> lookups{0};
    std::atomic<int> started{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; t++) {
        readers.emplace_back([&, t] {
            long count = 0;
            while (!done.load(std::memory_order_acquire)) {
                // Window background alternates between 0x1F and 0x20 grey;
                // darkened by 0x4E these give 0x15 and 0x16.
                const std::uint32_t list =
                    t == 0 ? p_resolve_color(0xF60000) : manager->GetRGBColor(0xF60000);
                if (list != 0xFF1F1F1F && list != 0xFF202020)
                    wrong++;
                const std::uint32_t tab = manager->GetRGBColor(0xE00000);
                if (tab != 0xFF151515 && tab != 0xFF161616)
                    wrong++;
                if (manager->GetRGBColor(0xB30180) != 4)
                    wrong++;
                // Entries 0x10 to 0x3A come and go: absent, each resolves to
                // itself; present, to its own grey.
                const std::uint32_t number = 0x10 + static_cast<std::uint32_t>(count % 0x2B);
                const std::uint32_t churned = manager->GetRGBColor(number << 16);
                if (churned != number << 16 && churned != (0xFF000000 | number))
                    wrong++;
                char name[UIColorManager::kNameSize];
                std::uint32_t token = 0;
                manager->ColorAt(static_cast<int>(count % 80), name, &token);
                if (manager->IsTokenAnIndirectionOf(0xF60000) != 0xF00000)
                    wrong++;
                if (count++ == 0)
                    started++;
            }
            lookups += count;
        });
    }

    std::thread writer([&] {
        // On a busy machine the writer could finish before a reader looked
        // anything up: the changes only start once every reader runs.
        while (started.load() < kReaders)
            std::this_thread::yield();
        for (int round = 0; round < kRounds; round++) {
            manager->SetRGBColor(0xF00000, round % 2 == 0 ? 0xFF202020 : 0xFF1F1F1F);
            for (std::uint32_t n = 0x10; n < 0x3B; n++)
                manager->RegisterRGBColor(n << 16, 0xFF000000 | n, "churn");
            // Nameless tokens above the colour range: invalid, never looked
            // up, and enough of them to move the list's storage.
            for (std::uint32_t n = 0x200; n < 0x240; n++)
                manager->RegisterRGBColor(n << 16, 0xFF000000, "");
            manager->RemoveInvalidColors();
            manager->RemoveRGBColors(0x100000, 0x3A0000);
            manager->BuildColorCache();
        }
        manager->SetRGBColor(0xF00000, 0xFF1F1F1F);
        done.store(true, std::memory_order_release);
    });

    writer.join();
    for (std::thread& reader : readers)
        reader.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(lookups.load(), 0);
    EXPECT_EQ(manager->CountColors(), 67);
    UIColorManager::Release(nullptr);
    EXPECT_EQ(ui_color_manager, nullptr);
}

} // namespace
