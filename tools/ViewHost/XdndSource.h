#pragma once

// vaxo-viewhost --xdnd-drop X,Y URI: a minimal XDND drag source, as a file
// manager is one, for dropping a file onto whatever window lies at (X, Y) of
// the screen. It owns the XdndSelection, sends XdndEnter, XdndPosition and
// XdndDrop to the deepest window there that carries XdndAware, answers the
// target's SelectionRequest with "URI\r\n" as text/uri-list and waits for
// XdndFinished. Every wait is bounded.
//
// Its events go, as every XDND source sends them, to the client that created
// the target window; with `toSelectingClients` to the clients that selected
// structure events on it instead (for a window whose creator is not the
// client that reads its events).
//
// Prints one fact a line on standard output ("xdnd: ..."). Exit status: 0
// the drop finished, 1 it did not (the line before says where it stopped).
int p_run_xdnd_source(int x, int y, const char* uri, bool toSelectingClients);
