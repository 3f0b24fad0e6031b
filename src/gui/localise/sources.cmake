kestrel_gui_sources(
  Localiser.cpp Localiser.h
  TextCatalogue.cpp TextCatalogue.h)
