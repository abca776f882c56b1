#pragma once

// Makes the icon provider the styled texts' icon source (PTextEmbeds.h), so
// that "['info']" in a text draws the 'info' icon in the run's colour at the
// run's height. The toolkit's start-up calls it once; until then texts
// reserve the icons' space and draw nothing there.
void p_install_text_icon_source();
