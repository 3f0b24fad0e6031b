# The file list on the right of the main window: its model over the engine's snapshots, its view and
# delegate, the hand-over of a backed-up file to the player, its file information and its conversion.
kestrel_gui_sources(
  ConvertDialog.cpp ConvertDialog.h
  FileInformationDialog.cpp FileInformationDialog.h
  FileInformationOpener.cpp FileInformationOpener.h
  FileListDelegate.cpp FileListDelegate.h
  FileListModel.cpp FileListModel.h
  FileListModelRows.cpp
  FileListView.cpp FileListView.h
  PlayLauncher.cpp PlayLauncher.h)
