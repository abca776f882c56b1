#pragma once

#include <locale.h>

// The C locale, for reading and writing the numbers of files: a host may
// have set a locale whose decimal separator is a comma, which no file
// format of ours uses. Made once for the process; null when it cannot be
// made, in which case callers fall back on the process's locale.
//
// Threads: any.
locale_t p_c_locale();
