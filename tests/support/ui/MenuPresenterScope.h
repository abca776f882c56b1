#pragma once

#include "ui/widgets/UIMenuPresenter.h"

#include <memory>
#include <utility>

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

} // namespace test_support
