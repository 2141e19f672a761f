# Sources of ui/controls, relative to ui/.
list(APPEND OMBREL_UI_SOURCES
)
