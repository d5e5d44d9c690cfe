# One static library per subsystem folder; every .cpp in the folder (and in the
# SUBDIRS it names) belongs to it, so adding a source file needs no edit here.
function(dorvanik_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;SUBDIRS" ${ARGN})
  set(_globs)
  foreach(_d . ${ARG_SUBDIRS})
    list(APPEND _globs ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.h
                       ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/*.qrc)
  endforeach()
  file(GLOB _src CONFIGURE_DEPENDS ${_globs})
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    # A folder whose sources are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# Every tests/<folder>/tst_*.cpp is one test program and one CTest test; its
# test class is named Test<Name> (tst_mainwindow.cpp holds TestMainwindow).
# Each test gets its own HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR under the build
# folder, so QSettings and the data folder never touch the real user's.
function(dorvanik_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(_file ${_tests})
    get_filename_component(_name ${_file} NAME_WE)
    set(_target ${folder}_${_name})
    add_executable(${_target} ${_file})
    target_link_libraries(${_target} PRIVATE ${ARG_LIBS} dorvanik_testsupport Qt5::Test)
    dorvanik_add_test(${_target} ${_target})
  endforeach()
endfunction()

# The program runs under tools/keep-test-output, which keeps its whole output in
# test-output/<test>.log under the build folder when it fails, aborts or hangs.
function(dorvanik_add_test testname target)
  set(_env ${CMAKE_BINARY_DIR}/testenv/${testname})
  file(MAKE_DIRECTORY ${_env}/home ${_env}/config ${_env}/runtime)
  file(CHMOD ${_env}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  add_test(NAME ${testname}
           COMMAND ${PROJECT_SOURCE_DIR}/tools/keep-test-output ${CMAKE_BINARY_DIR}/test-output/${testname}.log
                   $<TARGET_FILE:${target}> ${ARGN})
  # The race detector makes a program several times slower.
  set(_timeout 300)
  if(DORVANIK_TSAN)
    set(_timeout 900)
  endif()
  set_tests_properties(${testname} PROPERTIES
    TIMEOUT ${_timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${_env}/home;XDG_CONFIG_HOME=${_env}/config;XDG_RUNTIME_DIR=${_env}/runtime;DORVANIK_SERVER_URL=http://127.0.0.1:9/;DORVANIK_Q44_ADDRESS=127.0.0.1")
endfunction()

# Only the views link Qt Widgets: the ui libraries of the folders
# (dorvanik_<folder>_ui), the shared widgets (dorvanik_widgets) and what src/app
# builds. A logic library that reaches Qt5::Widgets, directly or through another
# library, stops the configuration, so a widget can never slip into a layer that
# the tests and the workers use without a window.
function(dorvanik_collect_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    dorvanik_collect_targets(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Every library target reaches through its link libraries, itself excluded.
function(dorvanik_link_closure target out)
  set(_seen)
  set(_todo ${target})
  while(_todo)
    list(POP_FRONT _todo _t)
    if(NOT TARGET ${_t})
      continue()
    endif()
    get_target_property(_type ${_t} TYPE)
    set(_libs)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_l ${_t} LINK_LIBRARIES)
      if(_l)
        list(APPEND _libs ${_l})
      endif()
    endif()
    get_target_property(_il ${_t} INTERFACE_LINK_LIBRARIES)
    if(_il)
      list(APPEND _libs ${_il})
    endif()
    foreach(_lib ${_libs})
      if(NOT _lib IN_LIST _seen)
        list(APPEND _seen ${_lib})
        list(APPEND _todo ${_lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(dorvanik_check_widget_links src_dir)
  dorvanik_collect_targets(${src_dir} _targets)
  set(_wrong)
  foreach(_t ${_targets})
    get_target_property(_dir ${_t} SOURCE_DIR)
    string(FIND "${_dir}/" "${src_dir}/app/" _in_app)
    if(_t MATCHES "^dorvanik_.*_ui$" OR _t STREQUAL "dorvanik_widgets" OR _in_app EQUAL 0)
      continue()
    endif()
    dorvanik_link_closure(${_t} _closure)
    if("Qt5::Widgets" IN_LIST _closure)
      list(APPEND _wrong ${_t})
    endif()
  endforeach()
  if(_wrong)
    message(FATAL_ERROR "Only ui libraries, dorvanik_widgets and src/app may link Qt5::Widgets; "
                        "these logic targets do: ${_wrong}")
  endif()
  dorvanik_check_top_floor(${src_dir} "${_targets}")
endfunction()

# src/app is the top floor: what it builds ties the program together, so no
# library below it may link one of its targets, directly or through another.
function(dorvanik_check_top_floor src_dir targets)
  set(_top)
  set(_below)
  foreach(_t ${targets})
    get_target_property(_dir ${_t} SOURCE_DIR)
    string(FIND "${_dir}/" "${src_dir}/app/" _in_app)
    if(_in_app EQUAL 0)
      list(APPEND _top ${_t})
    else()
      list(APPEND _below ${_t})
    endif()
  endforeach()
  set(_wrong)
  foreach(_t ${_below})
    dorvanik_link_closure(${_t} _closure)
    foreach(_a ${_top})
      if(_a IN_LIST _closure)
        list(APPEND _wrong ${_t})
        break()
      endif()
    endforeach()
  endforeach()
  if(_wrong)
    message(FATAL_ERROR "Nothing below src/app may link what src/app builds; "
                        "these targets do: ${_wrong}")
  endif()
endfunction()
