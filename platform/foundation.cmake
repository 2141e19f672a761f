# Desktop pieces of the foundation: shell open, message boxes, the single
# instance lock, font substitutions, termination signals.
list(APPEND OMBREL_PLATFORM_SOURCES
  DesktopMessageBox.cpp
  DesktopShell.cpp
  QtCorePlatform.cpp
  FontSubstitution.cpp
  SingleInstance.cpp
  TerminationSignals.cpp
)
