/*
 * Creates the locale in a function-local static, so concurrent first calls share one handle.
 */
#include "framework/UtilityKit/PCLocale.h"

locale_t p_c_locale()
{
    static const locale_t sLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return sLocale;
}
