# The about window's logo. Drawn by tools/make_about_logo.py; rerun it after
# changing the picture.
list(APPEND OMBREL_RESOURCE_FILES about.qrc)
