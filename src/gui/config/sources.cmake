# The configuration dialog: its frame, its pages and the property list control the pages share.
kestrel_gui_sources(
  ConfigurationDialog.cpp ConfigurationDialog.h
  ConfigurationPage.h
  ConnectionTest.cpp ConnectionTest.h
  DateDialog.cpp DateDialog.h
  DiskPage.cpp DiskPage.h
  DiskSources.h
  DvrPage.cpp DvrPage.h
  DvrPageRows.cpp DvrPageRows.h
  OptionPage.cpp OptionPage.h
  ProgramOptions.h
  UserPage.cpp UserPage.h
  PropertyStyle.h
  PropertyListModel.cpp PropertyListModel.h
  PropertyEditors.cpp PropertyEditors.h
  PropertyListDelegate.cpp PropertyListDelegate.h
  PropertyList.cpp PropertyList.h
  WeekdayMarks.cpp WeekdayMarks.h)
