#include "presets/HardwareID.h"

#include "framework/ApplicationKit/PApplication.h"
#include "platform/PlatformIdentifier.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace
{

constexpr char const* kMachineNumberSetting = "machine_number";

std::atomic<std::uint32_t> sMachineNumber{0};
// Serialises the first computation, so that two threads asking at once do
// not both store a different random number in the settings.
std::mutex sMachineNumberMutex;

std::uint32_t RandomNonZero()
{
    std::uint32_t value = 0;
    while (value == 0)
        p_platform_random_bytes(&value, sizeof value);
    return value;
}

std::uint32_t StoredMachineNumber(PApplication* application)
{
    PMessage* settings = application->Settings();
    std::int32_t stored = 0;
    if (settings->FindInt32(kMachineNumberSetting, &stored) == 0 && stored != 0)
        return static_cast<std::uint32_t>(stored);

    const std::uint32_t value = RandomNonZero();
    settings->RemoveName(kMachineNumberSetting);
    settings->AddInt32(kMachineNumberSetting, static_cast<std::int32_t>(value));
    // Saved at once, so that a crash before the instance saves its settings
    // cannot hand out ids under a number the next run forgets. Without a
    // settings file (none read yet) there is nowhere to save, and the failure
    // alert would only confuse; the number is stored with the next save.
    if (!application->SettingsPath().IsEmpty())
        (void)application->SaveSettings();
    return value;
}

} // namespace

std::uint32_t p_machine_number_from_identifier(char const* text)
{
    if (text == nullptr)
        return 1;
    const std::size_t length = std::strlen(text);
    char const* digits = length >= 8 ? text + length - 8 : text;
    // Read as strtoul would with base 16, up to the first character that is
    // not a digit; eight digits at most, so nothing overflows.
    std::uint32_t value = 0;
    for (; *digits != '\0'; ++digits) {
        const int digit = p_hex_digit_value(*digits);
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value != 0 ? value : 1;
}

std::uint32_t p_machine_number_for_identifier_text(char const* text)
{
    if (text != nullptr && text[0] != '\0')
        return p_machine_number_from_identifier(text);
    if (p_app != nullptr)
        return StoredMachineNumber(p_app);
    return RandomNonZero();
}

std::uint32_t GetVaxoHardwareID()
{
    const std::uint32_t kept = sMachineNumber.load(std::memory_order_acquire);
    if (kept != 0)
        return kept;
    std::lock_guard<std::mutex> guard(sMachineNumberMutex);
    const std::uint32_t again = sMachineNumber.load(std::memory_order_relaxed);
    if (again != 0)
        return again;
    const std::string identifier = p_platform_identifier_text();
    const std::uint32_t value = p_machine_number_for_identifier_text(identifier.c_str());
    sMachineNumber.store(value, std::memory_order_release);
    return value;
}
