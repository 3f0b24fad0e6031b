kestrel_gui_sources(
  LoginDialog.cpp LoginDialog.h
  LogoutDialog.cpp LogoutDialog.h
  OperatorIcons.cpp OperatorIcons.h
  OperatorIds.h
  OperatorSession.cpp OperatorSession.h
  PasswordChangeDialog.cpp PasswordChangeDialog.h)
# The account checks and the login bookkeeping live in the engine library kestrel::users.
target_link_libraries(kestrel_gui PUBLIC kestrel::users)
