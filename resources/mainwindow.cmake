# The tray icons, the program icon and the toolbar images of the main window.
# Drawn by tools/make_mainwindow_images.py; rerun it after changing a picture.
list(APPEND OMBREL_RESOURCE_FILES mainwindow.qrc)
