# The log dialogs (Log Viewer), over the log query layer.
kestrel_gui_sources(
  CheckList.cpp CheckList.h
  LogViewerDialog.cpp LogViewerDialog.h
  ProgramLogModel.cpp ProgramLogModel.h)
target_link_libraries(kestrel_gui PUBLIC kestrel::logquery)
