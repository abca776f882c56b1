// Every test of the toolkit's programs starts without a colour table. Code
// that draws with the default table (UIColorManager::Default) makes it on
// first use and keeps it for the process, so a test that ran such code
// would otherwise hand its table to every test after it, and what a test
// sees would depend on the order the tests run in.

#include "ui/colour/UIColorManager.h"

#include <gtest/gtest.h>

namespace
{

class ColourTableReset : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Only a table nobody acquired: one a test acquired and kept is
        // that test's fault, reported by the tests that then fail.
        if (ui_color_manager != nullptr && colormanager_reference_count.load() == 0) {
            UIColorManager::Acquire(nullptr, nullptr);
            UIColorManager::Release(nullptr);
        }
    }
};

const bool sColourTableResetRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ColourTableReset);
    return true;
}();

} // namespace
