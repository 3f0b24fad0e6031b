kestrel_gui_sources(UpdateChecker.cpp UpdateChecker.h UpdateDialog.cpp UpdateDialog.h)
target_link_libraries(kestrel_gui PUBLIC kestrel::update)
