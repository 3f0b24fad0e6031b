# The main window: the disk and DVR tree, the bottom list, their delegates and the frame.
kestrel_gui_sources(
  AboutDialog.cpp AboutDialog.h
  BackgroundImageList.cpp BackgroundImageList.h
  BottomListDelegate.cpp BottomListDelegate.h
  BottomListModel.cpp BottomListModel.h
  ColourList.cpp ColourList.h
  CommandRules.cpp CommandRules.h
  DvrTooltip.cpp DvrTooltip.h
  DvrTreeModel.cpp DvrTreeModel.h
  IconSet.cpp IconSet.h
  LoginState.h
  MainWindow.cpp MainWindow.h
  MainWindowTree.cpp
  PercentageBar.cpp PercentageBar.h
  TreeNode.h
  WindowPlacement.cpp WindowPlacement.h
  main.qrc)
set_property(TARGET kestrel_gui PROPERTY AUTORCC ON)
