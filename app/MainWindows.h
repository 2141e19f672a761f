#pragma once

#include <memory>

#include "app/MainWindowHost.h"

// The real windows behind the platform's window services: the main window
// (with the desktop's socket and tray) and the windows it opens.
std::unique_ptr<MainWindowHost> MakeMainWindows();
