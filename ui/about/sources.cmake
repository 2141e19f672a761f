# Sources of ui/about, relative to ui/.
list(APPEND OMBREL_UI_SOURCES
)
