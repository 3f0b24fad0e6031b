kestrel_gui_sources(AboutUpdateButton.cpp AboutUpdateButton.h UpdateChecker.cpp UpdateChecker.h UpdateDialog.cpp
                    UpdateDialog.h UpdateFlow.cpp UpdateFlow.h)
target_link_libraries(kestrel_gui PUBLIC kestrel::update)
