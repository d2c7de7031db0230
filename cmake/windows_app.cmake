# The converter program: a GUI-subsystem exe with its resources. The .rc
# files are compiled by windres directly: the project's compile options are
# for the C and C++ compilers and windres refuses them.
set(APP_DIR ${CMAKE_SOURCE_DIR}/source/winxx/exporter/fbxtotorvex)
if(EXISTS ${APP_DIR}/fbxtotorvex.cpp)
  file(GLOB APP_RC CONFIGURE_DEPENDS ${APP_DIR}/*.rc)
  file(GLOB APP_RC_INPUTS CONFIGURE_DEPENDS ${APP_DIR}/*.ico ${APP_DIR}/*.manifest ${APP_DIR}/fbx_torvex_resources.h)
  set(APP_RESOURCES "")
  foreach(rc ${APP_RC})
    get_filename_component(rc_name ${rc} NAME_WE)
    set(rc_object ${CMAKE_BINARY_DIR}/${rc_name}.res.o)
    add_custom_command(OUTPUT ${rc_object}
      COMMAND ${CMAKE_RC_COMPILER} -I${APP_DIR} -O coff ${rc} ${rc_object}
      DEPENDS ${rc} ${APP_RC_INPUTS} VERBATIM)
    list(APPEND APP_RESOURCES ${rc_object})
  endforeach()
  add_executable(fbxtotorvex WIN32 ${APP_DIR}/fbxtotorvex.cpp ${APP_RESOURCES})
  target_link_libraries(fbxtotorvex PRIVATE torvex)
endif()
