# Source sets. Every .cpp below source/ and platform/ is portable unless its
# name starts with winxx_ (needs the Windows API) or native_ (the native
# build's no-op side of a window interface); the program entry
# fbxtotorvex.cpp goes into the exe only.
file(GLOB_RECURSE TORVEX_ALL_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/source/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.c)
set(TORVEX_SOURCES "")
foreach(f ${TORVEX_ALL_SOURCES})
  get_filename_component(name ${f} NAME)
  if(name STREQUAL "fbxtotorvex.cpp")
    continue()
  endif()
  if(name MATCHES "^winxx_" AND NOT WIN32)
    continue()
  endif()
  if(name MATCHES "^native_" AND WIN32)
    continue()
  endif()
  list(APPEND TORVEX_SOURCES ${f})
endforeach()

set(TORVEX_INCLUDE_DIRS
  ${CMAKE_SOURCE_DIR}/source
  ${CMAKE_SOURCE_DIR}/source/winxx
  ${CMAKE_SOURCE_DIR}/source/winxx/exporter
  ${CMAKE_SOURCE_DIR}/source/winxx/exporter/fbxtotorvex
  ${CMAKE_SOURCE_DIR}/platform/fbxsdk
  /usr/include/stb)

if(WIN32)
  set(TORVEX_SYSTEM_LIBS z comctl32 comdlg32 shell32 shlwapi gdi32 user32 advapi32 ole32)
else()
  find_package(Threads REQUIRED)
  set(TORVEX_SYSTEM_LIBS z Threads::Threads m)
endif()
