#pragma once

// Keys act on their release in this program (letters in the main window, Esc
// and Enter in the accounts manager, the drop-down keys), while menus, message
// boxes and the input box act on the press and then close. The release of
// such a key reaches whichever window has the keyboard next: "o" chosen in the
// tray menu would open the main window and then, on its release, the options.
//
// The guard lets a key release through only to the window that saw the key
// pressed; any other window never receives it. One guard for the whole
// program; every window calls this when it opens, after installing any
// application-wide filter of its own, since the guard must come first.
void GuardKeyReleases();
