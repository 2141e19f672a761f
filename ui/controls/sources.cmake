# Sources of ui/controls, relative to ui/.
list(APPEND OMBREL_UI_SOURCES
  controls/OleColor.cpp
  controls/ControlError.cpp
  controls/PropertyBag.cpp
  controls/MouseArgs.cpp
  controls/Titlebar.cpp
  controls/ControlFrame.cpp
  controls/Hyperlink.cpp
  controls/ComboBoxEx.cpp
  controls/Systray.cpp
)
