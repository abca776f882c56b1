// The embedding's checks that need no X server: ids that cannot be windows
// are refused before any connection, and without a display every request
// fails with a status rather than ending the process.

#include "ui/sdl/X11Embed.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

TEST(X11Embed, RefusesIdsThatCannotBeWindows)
{
    // XIDs have their top three bits clear; these are refused before the
    // connection is used, so a stand-in pointer serves.
    int stand_in = 0;
    void* display = &stand_in;
    const PX11Window ids[] = {0, 0x20000000u, 0xFFFFFFFFu, PX11Window(-1)};
    for (PX11Window id : ids) {
        SCOPED_TRACE(id);
        PX11Window child = 123;
        EXPECT_EQ(p_x11_embed_create_child(display, id, 100, 100, &child), kX11EmbedBadWindow);
        EXPECT_EQ(child, 0u);
        EXPECT_EQ(p_x11_embed_map(display, id), kX11EmbedBadWindow);
        EXPECT_EQ(p_x11_embed_select_input(display, id), kX11EmbedBadWindow);
        int x = 7, y = 7;
        EXPECT_EQ(p_x11_embed_root_origin(display, id, &x, &y), kX11EmbedBadWindow);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        p_x11_embed_destroy(display, id);
    }
}

TEST(X11Embed, WithoutAConnectionEveryRequestFailsWithAStatus)
{
    PX11Window child = 123;
    EXPECT_EQ(p_x11_embed_create_child(nullptr, 0x400001u, 100, 100, &child), kX11EmbedNoDisplay);
    EXPECT_EQ(child, 0u);
    EXPECT_EQ(p_x11_embed_map(nullptr, 0x400001u), kX11EmbedNoDisplay);
    EXPECT_EQ(p_x11_embed_select_input(nullptr, 0x400001u), kX11EmbedNoDisplay);
    int x = 7, y = 7;
    EXPECT_EQ(p_x11_embed_root_origin(nullptr, 0x400001u, &x, &y), kX11EmbedNoDisplay);
    EXPECT_EQ(p_x11_embed_root_origin(nullptr, 0x400001u, nullptr, &y), kX11EmbedFailed);
    EXPECT_EQ(p_x11_connection_number(nullptr), -1);
    EXPECT_FALSE(p_x11_embed_has_window_manager(nullptr));
    p_x11_embed_destroy(nullptr, 0x400001u);
    EXPECT_STREQ(p_x11_embed_status_text(kX11EmbedNoDisplay), "no X display");
}

} // namespace
