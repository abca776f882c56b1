#pragma once

class UIElement;
class UIScrollGroup;

// A settings page shown through a scroll group: the page fills the tab and
// is never made smaller than it needs, so that a page that does not fit the
// window (the editor may be as small as 600 x 400) scrolls to its last
// control instead of being cut off. A bar shows only while the page does
// not fit that way. The group adopts the page (takes ownership); the caller adds
// the group where the page would go.
//
// Threads: built on the thread that builds the page, before it is in a
// window; afterwards the window's, under its view lock.
UIScrollGroup* MakeSettingsPageScroller(UIElement* page);
