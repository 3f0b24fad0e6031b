# The file list on the right of the main window: its model over the engine's snapshots, its view and
# delegate, and the hand-over of a backed-up file to the player.
kestrel_gui_sources(
  FileListDelegate.cpp FileListDelegate.h
  FileListModel.cpp FileListModel.h
  FileListModelRows.cpp
  FileListView.cpp FileListView.h
  PlayLauncher.cpp PlayLauncher.h)
