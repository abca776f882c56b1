#pragma once

// Helpers of the vaxo-viewhost suites.

namespace viewhost_test
{

// Whether an executable of that name lies on $PATH.
bool OnPath(const char* program);

} // namespace viewhost_test
