#pragma once
// The main window's size: the smallest it may be made, and the size it opens at for a new user (the start-up
// bench opens its bare anchor window at the same size, so both first paints fill the same area).
inline constexpr int kKyMainWindowMinimumWidth = 1080;
inline constexpr int kKyMainWindowMinimumHeight = 690;
inline constexpr int kKyMainWindowInitialWidth = 1200;
inline constexpr int kKyMainWindowInitialHeight = 800;
