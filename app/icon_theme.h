// The icon theme the window's icons come from, where the desktop names none.
#pragma once

/// The theme Qt looks in for an icon that the desktop's theme lacks, where the desktop names
/// no theme (a plain X session, some window managers): Adwaita, which has "edit-delete". Call
/// once the QApplication exists and before any icon is looked up, as Qt keeps what it found;
/// a desktop that names a theme is left as it is.
void use_fallback_icon_theme();
