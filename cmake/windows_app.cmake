# The converter program: a GUI-subsystem exe with its resources.
set(APP_DIR ${CMAKE_SOURCE_DIR}/source/winxx/exporter/fbxtotorvex)
if(EXISTS ${APP_DIR}/fbxtotorvex.cpp)
  enable_language(RC)
  file(GLOB APP_RC ${APP_DIR}/*.rc)
  add_executable(fbxtotorvex WIN32 ${APP_DIR}/fbxtotorvex.cpp ${APP_RC})
  target_link_libraries(fbxtotorvex PRIVATE torvex)
endif()
