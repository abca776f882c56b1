#pragma once

// Start-up and clean-up of the toolkit's process-wide state: the cursor
// cache (UICursor.h) and the icon source of styled texts.
//
// Threads: the host's main thread, outside every window lock. Both may be
// called any number of times: each empties the cursor cache, freeing its
// SDL cursors once; the next cursor request makes its cursor anew. Clean-up
// belongs before SDL_Quit (which frees the cursors itself; after it the cache
// is only forgotten).

// Answers 0.
int InitializeInterfaceKit();
void CleanupInterfaceKit();
