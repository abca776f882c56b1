/*
 * Each builder keeps one message and one label buffer, rewrites them for each entry and hands them
 * to AddValueItem, which sets the value and marks the item. The default entry carries 0 and comes
 * before the separator; the table's values follow in table order. The two menus differ in how they
 * treat a current value outside the table: the rate menu then marks nothing, while the buffer menu
 * may insert an entry for it.
 */
#include "editor/settings/AudioSettingsMenus.h"

#include "framework/ApplicationKit/PMessage.h"
#include "ui/widgets/UIPopUp.h"

#include <cstdio>

namespace
{

constexpr int kSampleRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kBufferMilliseconds[] = {2,  3,  4,  5,  6,  7,  8,  9,  10,  12,  14, 16,
                                       18, 20, 25, 30, 35, 40, 45, 50, 100, 150, 200};
// Lengths below this have no entry of their own: no device buffers that
// little.
constexpr int kShortestBufferMilliseconds = 2;

// No shortcut; the flags of an ordinary item.
constexpr unsigned kAudioItemFlags = 4;

void AddValueItem(UIPopUp* menu, const char* label, PMessage& message, const char* field, int value,
                  bool marked)
{
    // The field is replaced, not added, so the message must already hold it: both builders add it
    // once, with 0, before their first item.
    message.ReplaceInt32(field, value);
    UIMenuItem* item = menu->AddItem(new UIMenuItem(label, &message, 0, kAudioItemFlags));
    if (item != nullptr && marked)
        item->SetMarked(true);
}

} // namespace

void BuildSampleRateMenu(UIPopUp* menu, int current, int defaultRate)
{
    if (menu == nullptr)
        return;
    PMessage message(kSampleRateMessage);
    message.AddInt32("rate", 0);
    char label[64];
    if (defaultRate != 0)
        std::snprintf(label, sizeof label, "Default (%d Hz)", defaultRate);
    else
        std::snprintf(label, sizeof label, "Default");
    AddValueItem(menu, label, message, "rate", 0, current == 0);
    menu->AddSeparatorItem();
    for (int rate : kSampleRates) {
        std::snprintf(label, sizeof label, "%d Hz", rate);
        AddValueItem(menu, label, message, "rate", rate, rate == current);
    }
}

void BuildFramesPerBufferMenu(UIPopUp* menu, int currentMs, int defaultMs, int defaultSamples)
{
    if (menu == nullptr)
        return;
    PMessage message(kFramesPerBufferMessage);
    message.AddInt32("fpb", 0);
    char label[64];
    if (defaultMs != 0)
        std::snprintf(label, sizeof label, "Default (%d msec, %d smpl)", defaultMs, defaultSamples);
    else
        std::snprintf(label, sizeof label, "Default");
    AddValueItem(menu, label, message, "fpb", 0, currentMs == 0);
    menu->AddSeparatorItem();

    // A current length the list lacks goes in after the largest listed one
    // below it (the list is ascending).
    bool listed = false;
    for (int ms : kBufferMilliseconds)
        listed = listed || ms == currentMs;
    // For 11 ms the extra entry goes in when the loop reaches 12, between 10 and 12. A length of 1
    // or below zero gets none and leaves the menu without a mark; 0 has marked the default entry
    // already.
    bool extraPending = !listed && currentMs >= kShortestBufferMilliseconds;
    for (int ms : kBufferMilliseconds) {
        if (extraPending && ms > currentMs) {
            std::snprintf(label, sizeof label, "%d msec", currentMs);
            AddValueItem(menu, label, message, "fpb", currentMs, true);
            extraPending = false;
        }
        std::snprintf(label, sizeof label, "%d msec", ms);
        AddValueItem(menu, label, message, "fpb", ms, ms == currentMs);
    }
    // Still pending only when the current length exceeds the last listed one: 250 ms goes in after
    // 200.
    if (extraPending) {
        std::snprintf(label, sizeof label, "%d msec", currentMs);
        AddValueItem(menu, label, message, "fpb", currentMs, true);
    }
}
