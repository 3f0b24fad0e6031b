# Build policy shared by every target, and helpers that keep the layering visible.

add_library(kestrel_common INTERFACE)
target_compile_features(kestrel_common INTERFACE cxx_std_20)
target_compile_options(kestrel_common INTERFACE -Wall -Wextra)
if(KESTREL_WERROR)
  target_compile_options(kestrel_common INTERFACE -Werror)
endif()
target_compile_definitions(kestrel_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS
  QT_NO_CONTEXTLESS_CONNECT
  KESTREL_VERSION_TEXT="${PROJECT_VERSION}"
  KESTREL_BUILD_NUMBER=${KESTREL_BUILD_NUMBER}
  KESTREL_UPDATE_SWITCH=${KESTREL_UPDATE_SWITCH})
if(KESTREL_TSAN)
  target_compile_options(kestrel_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kestrel_common INTERFACE -fsanitize=thread)
endif()
if(KESTREL_SANITIZE)
  target_compile_options(kestrel_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(kestrel_common INTERFACE -fsanitize=address,undefined)
endif()

set_property(GLOBAL PROPERTY KESTREL_ENGINE_LIBRARIES "")

# Several people add files to the tree at once; a source listed before it is written would stop
# everyone's configure. Outside CI such sources are skipped with a warning; CI is strict.
option(KESTREL_STRICT_SOURCES "Fail on listed source files that do not exist" OFF)
function(kestrel_existing_sources out)
  set(result "")
  foreach(src IN LISTS ARGN)
    if(IS_ABSOLUTE "${src}" OR src MATCHES "^\\$<")
      list(APPEND result "${src}")
    elseif(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${src}" OR KESTREL_STRICT_SOURCES)
      list(APPEND result "${src}")
    else()
      message(WARNING "skipping missing source ${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# kestrel_engine_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library of the engine, reachable as kestrel::<name>. Engine libraries must never link
# Qt Widgets, so that the same engine runs headless; kestrel_check_engine_layering() enforces it.
function(kestrel_engine_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  kestrel_existing_sources(sources ${ARG_SOURCES})
  add_library(kestrel_${name} STATIC ${sources})
  add_library(kestrel::${name} ALIAS kestrel_${name})
  target_include_directories(kestrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kestrel_${name} PUBLIC kestrel_common ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY KESTREL_ENGINE_LIBRARIES kestrel_${name})
endfunction()

# Fails the configure step when an engine library reaches Qt Widgets, directly or through
# another target it links.
function(kestrel_check_engine_layering)
  get_property(libs GLOBAL PROPERTY KESTREL_ENGINE_LIBRARIES)
  foreach(lib IN LISTS libs)
    set(seen "")
    set(queue ${lib})
    while(queue)
      list(POP_FRONT queue current)
      if(current IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${current})
      if(current MATCHES "^Qt6?::Widgets$|^Qt6?::Gui$|^kestrel_gui$|^kestrel::gui$")
        message(FATAL_ERROR "engine library ${lib} links ${current}; the engine must run without a display")
      endif()
      if(TARGET ${current})
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
          list(APPEND queue ${aliased})
          continue()
        endif()
        get_target_property(type ${current} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
          get_target_property(deps ${current} INTERFACE_LINK_LIBRARIES)
        else()
          get_target_property(deps ${current} LINK_LIBRARIES)
        endif()
        if(deps)
          foreach(dep IN LISTS deps)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
            list(APPEND queue ${dep})
          endforeach()
        endif()
      endif()
    endwhile()
  endforeach()
endfunction()

# kestrel_add_test(<name> SOURCES ... LIBS ...): one GoogleTest program, its tests discovered by CTest.
function(kestrel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  kestrel_existing_sources(sources ${ARG_SOURCES})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE kestrel_common kestrel::testsupport ${ARG_LIBS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}" TIMEOUT 300)
endfunction()

# Adds every subdirectory of the current source directory that has a CMakeLists.txt, those named
# in the project's dependency order first, the rest after them in name order.
function(kestrel_add_subdirectories)
  set(ordered core jet store lang logs files dvr directory users backup engine update gui app support
      kestrelpro2 kestrel-dvr larkspire-sim kestrel-update kestrel-player)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  set(added "")
  foreach(child IN LISTS ordered children)
    if(NOT child IN_LIST added AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
      list(APPEND added ${child})
    endif()
  endforeach()
endfunction()
