#include "ui/widgets/UITypedEntry.h"

#include "framework/UtilityKit/PString.h"
#include "ui/window/UIWindowBase.h"

#include <mutex>
#include <utility>

struct UITypedEntry::Record {
    std::mutex mutex;
    // The window and the closed flag of the latest entry: the flag is set
    // once its end has been handled, or once the entry was dropped.
    UIWindowBase* window = nullptr;
    std::shared_ptr<bool> closed;
};

UITypedEntry::UITypedEntry() : fRecord(std::make_shared<Record>()) {}

UITypedEntry::~UITypedEntry() = default;

void UITypedEntry::Start(UIWindowBase* window, PRect rect, const char* text, int options,
                         EndFunction end)
{
    auto closed = std::make_shared<bool>(false);
    const std::shared_ptr<Record> record = fRecord;
    {
        std::lock_guard<std::mutex> guard(record->mutex);
        record->window = window;
        record->closed = closed;
    }
    window->StartEditing(
        rect, text,
        [record, closed, end = std::move(end)](const PString& typed, bool accepted) {
            {
                std::lock_guard<std::mutex> guard(record->mutex);
                if (*closed)
                    return;
                *closed = true;
            }
            end(typed, accepted);
        },
        [](const PString&, char) {}, false, nullptr, true, options);
}

void UITypedEntry::Drop()
{
    UIWindowBase* window = nullptr;
    {
        std::lock_guard<std::mutex> guard(fRecord->mutex);
        if (fRecord->closed != nullptr && !*fRecord->closed) {
            *fRecord->closed = true;
            window = fRecord->window;
        }
        fRecord->closed.reset();
        fRecord->window = nullptr;
    }
    // Outside the mutex, which is a leaf.
    if (window != nullptr)
        window->EndEditingAsync();
}
