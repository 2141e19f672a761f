# Sources of ui/dialogs, relative to ui/.
list(APPEND OMBREL_UI_SOURCES
  dialogs/DialogParts.cpp
  dialogs/FInputBox.cpp
  dialogs/MCDialog.cpp
  dialogs/FAccountEdit.cpp
  dialogs/FAccounts.cpp
  dialogs/FOptions.cpp
)
