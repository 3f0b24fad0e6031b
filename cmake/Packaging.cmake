# Installation and the Debian packages (CPack): `kestrelpro2` (the programs, desktop and service
# integration) and `larkspire-sim` (the DVR simulator, for test rigs). scripts/package.sh builds
# them; docs in README.md, "Install".
include(GNUInstallDirs)
# Installing (and packaging) does not build the whole tree first: scripts/package.sh builds
# everything before, and the test suite's package check runs after everything is built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KESTREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KESTREL_MAN_DIR ${CMAKE_BINARY_DIR}/man)

# kestrel_man_page(<target> <summary>): <target>.1.gz from the program's --help, at build time.
function(kestrel_man_page target summary component)
  set(out ${KESTREL_MAN_DIR}/${target}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${target} "-DSUMMARY=${summary}"
            -DVERSION=${PROJECT_VERSION} -DOUTPUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    COMMENT "Man page of ${target}" VERBATIM)
  add_custom_target(man-${target} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

set(programs kestrelpro2 kestrel-update kestrel-dvr kestrel-jet-reader)
if(TARGET kestrel-player)
  list(APPEND programs kestrel-player)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kestrelpro2)
install(TARGETS larkspire-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT larkspire-sim)

kestrel_man_page(kestrelpro2 "back up recordings and logs of networked DVRs" kestrelpro2)
kestrel_man_page(kestrel-dvr "command-line client for one DVR" kestrelpro2)
kestrel_man_page(kestrel-jet-reader "read a Jet 4 database for the imports of kestrelpro2" kestrelpro2)
if(TARGET kestrel-player)
  kestrel_man_page(kestrel-player "play a backed-up DVR recording" kestrelpro2)
endif()
kestrel_man_page(larkspire-sim "simulated Larkspire DVRs for tests" larkspire-sim)
# kestrel-update answers no --help (any other argument changes nothing): its page is written by hand.
add_custom_command(OUTPUT ${KESTREL_MAN_DIR}/kestrel-update.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTREL_MAN_DIR}
  COMMAND gzip -9nc ${KESTREL_PACKAGING_DIR}/kestrel-update.1 > ${KESTREL_MAN_DIR}/kestrel-update.1.gz
  DEPENDS ${KESTREL_PACKAGING_DIR}/kestrel-update.1)
add_custom_target(man-kestrel-update ALL DEPENDS ${KESTREL_MAN_DIR}/kestrel-update.1.gz)
install(FILES ${KESTREL_MAN_DIR}/kestrel-update.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kestrelpro2)

# The shipped language files, when the tree has them.
if(EXISTS ${PROJECT_SOURCE_DIR}/Language)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/Language/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrelpro2/Language
          COMPONENT kestrelpro2)
endif()

install(FILES ${KESTREL_PACKAGING_DIR}/kestrelpro2.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT kestrelpro2)
install(FILES ${KESTREL_PACKAGING_DIR}/kestrelpro2.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT kestrelpro2)
install(FILES ${KESTREL_PACKAGING_DIR}/org.quorint.KestrelPRO2.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT kestrelpro2)
# Debian 12 keeps the units of packages in /lib/systemd/system.
install(FILES ${KESTREL_PACKAGING_DIR}/kestrelpro2.service DESTINATION /lib/systemd/system COMPONENT kestrelpro2)
install(FILES ${KESTREL_PACKAGING_DIR}/kestrelpro2.sysusers DESTINATION lib/sysusers.d RENAME kestrelpro2.conf
        COMPONENT kestrelpro2)
foreach(component kestrelpro2 larkspire-sim)
  install(FILES ${KESTREL_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component}
          COMPONENT ${component})
  set(changelog ${CMAKE_BINARY_DIR}/changelog-${component}/changelog.Debian.gz)
  # The text is written at configure time into src/; the build compresses a copy of it, so that the
  # rule's input is still there for the next build.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/changelog-${component}/src)
  file(WRITE ${CMAKE_BINARY_DIR}/changelog-${component}/src/changelog.Debian
"${component} (${PROJECT_VERSION}-${KESTREL_BUILD_NUMBER}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}, build ${KESTREL_BUILD_NUMBER}.

 -- Quorint <support@quorint.example>  Sun, 13 Dec 2026 12:00:00 +0000
")
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/changelog-${component}/src/changelog.Debian
            ${CMAKE_BINARY_DIR}/changelog-${component}/changelog.Debian
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/changelog-${component}/changelog.Debian
    DEPENDS ${CMAKE_BINARY_DIR}/changelog-${component}/src/changelog.Debian)
  add_custom_target(changelog-${component} ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${component} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrelpro2)
set(CPACK_PACKAGE_VENDOR Quorint)
set(CPACK_PACKAGE_CONTACT "Quorint <support@quorint.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTREL_BUILD_NUMBER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kestrelpro2 larkspire-sim)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.larkspire-dvr.net/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_KESTRELPRO2_PACKAGE_NAME kestrelpro2)
set(CPACK_DEBIAN_KESTRELPRO2_PACKAGE_RECOMMENDS "systemd")
# Loaded at run time, so the linked libraries do not name it: the window's SVG icons and pictures.
set(CPACK_DEBIAN_KESTRELPRO2_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_KESTRELPRO2_PACKAGE_CONTROL_EXTRA
    ${KESTREL_PACKAGING_DIR}/postinst ${KESTREL_PACKAGING_DIR}/prerm ${KESTREL_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_KESTRELPRO2_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_KESTRELPRO2_DESCRIPTION "backup client for networked Larkspire DVRs
KestrelPRO2 keeps a directory of networked digital video recorders of the
Larkspire family, copies their recordings to backup disks on command or by
per-recorder rules, downloads their system and event logs and keeps an
audit log. It runs with a window, or headless as the system service
kestrelpro2.service.")
set(CPACK_DEBIAN_LARKSPIRE-SIM_PACKAGE_NAME larkspire-sim)
set(CPACK_DEBIAN_LARKSPIRE-SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_LARKSPIRE-SIM_DESCRIPTION "simulated Larkspire DVRs for test rigs
larkspire-sim plays one or many Larkspire DVRs on local TCP ports, serves
generated recordings and logs and injects faults. It is meant for test
rigs of KestrelPRO2, not for production sites.")
include(CPack)
