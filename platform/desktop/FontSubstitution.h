#pragma once

// The window layouts name "MS Sans Serif" and "Arial", which Linux desktops lack;
// "Liberation Sans" has the same metrics, so text fits the laid-out boxes.
// Call once after the application object exists and before any window is made.
void InstallFontSubstitutions();
