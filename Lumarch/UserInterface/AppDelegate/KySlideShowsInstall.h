#pragma once
#include <functional>

// The slide shows at launch: the play-style list becomes the host of its downloaded pack, the pages that play a
// selection (folder grid, day page, group photos) open the plain slide-show window once a player page is built, and
// the memory albums open the editor window (their play buttons show once the editor page is built). Main thread.
void KySlideShowsInstall();
// At the program's end, before its windows and display go: closes the slide-show window and waits until its
// player has let its threads go. Main thread.
void KySlideShowsUninstall();
// The user's quit: the slide-show window closes first (the editor may ask whether to keep its changes), then
// `quit` runs. Main thread.
void KySlideShowsCloseThen(std::function<void()> quit);
