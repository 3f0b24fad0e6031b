# The log dialogs (Log Viewer, Log Search), over the log query layer.
kestrel_gui_sources(
  CheckList.cpp CheckList.h
  DvrLogModel.cpp DvrLogModel.h
  EventRecording.cpp EventRecording.h
  LogRowWindows.h
  LogSaveRun.cpp LogSaveRun.h
  LogSearchDialog.cpp LogSearchDialog.h
  LogSearchPage.cpp LogSearchPage.h
  LogSearchWord.cpp LogSearchWord.h
  LogViewerDialog.cpp LogViewerDialog.h
  PlaybackStart.h
  ProgramLogModel.cpp ProgramLogModel.h
  logs.qrc)
target_link_libraries(kestrel_gui PUBLIC kestrel::logquery)
