# The accounts manager's toolbar images. Drawn by tools/make_dialogs_images.py;
# rerun it after changing a picture.
list(APPEND OMBREL_RESOURCE_FILES dialogs.qrc)
