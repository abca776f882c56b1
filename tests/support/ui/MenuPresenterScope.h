#pragma once

#include "ui/widgets/UIMenuPresenter.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support
{

// Installs a menu presenter process-wide for a test's scope; the drawn menu
// comes back at its end.
class PresenterScope
{
public:
    explicit PresenterScope(std::shared_ptr<UIMenuPresenter> presenter)
    {
        UISetMenuPresenter(std::move(presenter));
    }
    ~PresenterScope() { UISetMenuPresenter(nullptr); }
    PresenterScope(const PresenterScope&) = delete;
    PresenterScope& operator=(const PresenterScope&) = delete;
};

// Answers the top-level entry whose title it was given (none, or a title
// not shown: dismissed); keeps the titles of its last showing and counts
// its showings. Called on the thread of the press.
class TitlePresenter : public UIMenuPresenter
{
public:
    std::vector<int> Present(UIWindowBase*, PPoint,
                             const std::vector<UIMenuEntry>& entries) override
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fShown.clear();
        for (const UIMenuEntry& entry : entries)
            fShown.push_back(entry.title.String());
        fCalls++;
        for (std::size_t i = 0; i < entries.size(); i++)
            if (fAnswer == entries[i].title.String())
                return {int(i)};
        return {};
    }
    void Answer(std::string title)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fAnswer = std::move(title);
    }
    int Calls()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fCalls;
    }
    std::vector<std::string> Shown()
    {
        std::lock_guard<std::mutex> guard(fMutex);
        return fShown;
    }

private:
    std::mutex fMutex;
    std::string fAnswer;
    std::vector<std::string> fShown;
    int fCalls = 0;
};

// Answers the same path at every showing (empty: dismissed) and counts its
// showings; `onShow`, when set before the first, runs while the menu is
// shown, to change what lies under the open menu.
class PathPresenter : public UIMenuPresenter
{
public:
    explicit PathPresenter(std::vector<int> path) : fPath(std::move(path)) {}
    std::vector<int> Present(UIWindowBase*, PPoint, const std::vector<UIMenuEntry>&) override
    {
        calls++;
        if (onShow)
            onShow();
        return fPath;
    }

    std::atomic<int> calls{0};
    std::function<void()> onShow;

private:
    std::vector<int> fPath;
};

} // namespace test_support
