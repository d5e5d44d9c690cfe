# One static library per subsystem folder; every .cpp in the folder (and in the
# SUBDIRS it names) belongs to it, so adding a source file needs no edit here.
#
# With DORVANIK_UNITY (the test command's fresh trees) a library compiles its
# sources eight to a translation unit: each compile pays for starting the
# compiler and loading the precompiled headers, and on a fresh build of two
# trees that is a good part of the whole. OWN_UNIT names the sources whose
# file-local names (one table per register file, one statement set per table)
# would meet another file's; they keep a translation unit of their own.
function(dorvanik_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;SUBDIRS;OWN_UNIT" ${ARGN})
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
    dorvanik_use_pch(${name} src)
    dorvanik_unity(${name} ${ARG_OWN_UNIT})
  else()
    # A folder whose sources are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

option(DORVANIK_UNITY "Compile the sources of each library several to a translation unit" OFF)
function(dorvanik_unity target)
  if(DORVANIK_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    if(ARGN)
      set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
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
    dorvanik_single_file_moc(${_target} ${_file})
    target_link_libraries(${_target} PRIVATE ${ARG_LIBS} dorvanik_testsupport Qt5::Test)
    dorvanik_use_pch(${_target} tests)
    dorvanik_add_test(${_target} ${_target})
  endforeach()
endfunction()

# A program of one source file (a test, a benchmark, a tool) needs moc at most
# for the classes in that file, whose output the file includes as <name>.moc.
# AUTOMOC would give moc every include folder of the target, and moc would then
# read all of Qt's headers: over a second per program, on every fresh build of
# each tree. Our own headers are all it needs to read (for the metatypes they
# declare; moc knows Qt's own types), so the file is run through moc with those
# alone.
function(dorvanik_single_file_moc target source)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  get_filename_component(_name ${source} NAME_WE)
  file(STRINGS ${source} _includes_moc REGEX "^#include \"${_name}\\.moc\"")
  if(NOT _includes_moc)
    return()
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set(_out ${_dir}/${_name}.moc)
  set(_defs "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  add_custom_command(OUTPUT ${_out}
    COMMAND Qt5::moc "$<$<BOOL:${_defs}>:-D$<JOIN:${_defs},;-D>>"
            -I${PROJECT_SOURCE_DIR}/src -I${PROJECT_SOURCE_DIR}/tests
            --output-dep-file --dep-file-path ${_out}.d -o ${_out} ${source}
    DEPFILE ${_out}.d
    DEPENDS ${source}
    COMMENT "moc ${_name}.cpp"
    COMMAND_EXPAND_LISTS VERBATIM)
  target_sources(${target} PRIVATE ${_out})
  set_source_files_properties(${_out} PROPERTIES HEADER_FILE_ONLY ON)
  target_include_directories(${target} PRIVATE ${_dir})
endfunction()

# The program runs under tools/keep-test-output, which keeps its whole output in
# test-output/<test>.log under the build folder when it fails, aborts or hangs.
# A proxy of the machine the tests run on never carries their requests: the
# tests that are about proxies set their own.
set(_dorvanik_no_proxy "http_proxy=;https_proxy=;no_proxy=;all_proxy=;HTTP_PROXY=;HTTPS_PROXY=;NO_PROXY=;ALL_PROXY=")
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
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${_env}/home;XDG_CONFIG_HOME=${_env}/config;XDG_RUNTIME_DIR=${_env}/runtime;DORVANIK_SERVER_URL=http://127.0.0.1:9/;DORVANIK_Q44_ADDRESS=127.0.0.1;${_dorvanik_no_proxy}")
  if(DEFINED DORVANIK_TEST_COST_${testname})
    set_tests_properties(${testname} PROPERTIES COST ${DORVANIK_TEST_COST_${testname}})
  endif()
endfunction()

# Precompiled Qt headers (DORVANIK_PCH): one per kind of target and set of Qt
# modules, built once by a host target and reused by every target of that kind.
# The kinds: "src" (the Qt classes the libraries use most) and "tests" (<QtTest>,
# which is all of QtCore, and the widgets the GUI tests drive). <QtTest> reads
# which Qt modules the target links (QT_GUI_LIB, QT_WIDGETS_LIB, QT_NETWORK_LIB),
# so the host links the same modules as its users; a header built with other
# macros would be skipped without a word, and -Winvalid-pch says so instead.
set(_dorvanik_pch_src_core
    <QtCore/QByteArray> <QtCore/QDataStream> <QtCore/QDateTime> <QtCore/QDebug> <QtCore/QDir>
    <QtCore/QElapsedTimer> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QList> <QtCore/QMap>
    <QtCore/QMutex> <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer>
    <QtCore/QVector>)
set(_dorvanik_pch_widgets
    <QtWidgets/QApplication> <QtWidgets/QCheckBox> <QtWidgets/QComboBox> <QtWidgets/QDialog>
    <QtWidgets/QDialogButtonBox> <QtWidgets/QGridLayout> <QtWidgets/QGroupBox> <QtWidgets/QLabel>
    <QtWidgets/QLineEdit> <QtWidgets/QMessageBox> <QtWidgets/QProgressBar> <QtWidgets/QPushButton>
    <QtWidgets/QSpinBox> <QtWidgets/QVBoxLayout> <QtWidgets/QWidget>)
set(_dorvanik_pch_tests <QtTest/QtTest>)

# Which host a target shares depends on everything it links, and a CMakeLists
# may add links after creating the target: the choice is made once the whole
# project is read.
function(dorvanik_use_pch target kind)
  if(NOT DORVANIK_PCH)
    return()
  endif()
  get_property(_pending GLOBAL PROPERTY DORVANIK_PCH_TARGETS)
  if(NOT _pending)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL dorvanik_apply_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY DORVANIK_PCH_TARGETS "${target}:${kind}")
endfunction()

function(dorvanik_apply_pch)
  get_property(_pending GLOBAL PROPERTY DORVANIK_PCH_TARGETS)
  foreach(_entry ${_pending})
    string(REPLACE ":" ";" _entry "${_entry}")
    list(GET _entry 0 _target)
    list(GET _entry 1 _kind)
    dorvanik_pch_host(${_target} ${_kind} _host)
    target_precompile_headers(${_target} REUSE_FROM ${_host})
    target_compile_options(${_target} PRIVATE -Winvalid-pch -Wno-error=invalid-pch)
    # A moc collection is all but empty where the moc output is included by the
    # sources themselves, and loading a header of a hundred and more megabytes
    # costs it seconds instead of a tenth of one. (Programs of one source file
    # have none: see dorvanik_single_file_moc.)
    get_target_property(_bin ${_target} BINARY_DIR)
    set_source_files_properties(${_bin}/${_target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${_target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()

function(dorvanik_pch_host target kind out)
  dorvanik_link_closure(${target} _closure)
  set(_modules)
  foreach(_m Gui Widgets Network)
    if("Qt5::${_m}" IN_LIST _closure)
      list(APPEND _modules ${_m})
    endif()
  endforeach()
  if(kind STREQUAL "src")
    # Of these headers only the widgets care which modules are linked.
    set(_headers ${_dorvanik_pch_src_core})
    if("Widgets" IN_LIST _modules)
      list(APPEND _headers ${_dorvanik_pch_widgets})
      set(_modules Widgets)
    else()
      set(_modules)
    endif()
  else()
    set(_headers ${_dorvanik_pch_tests})
    if("Widgets" IN_LIST _modules)
      list(APPEND _headers ${_dorvanik_pch_widgets})
    endif()
  endif()
  string(REPLACE ";" "_" _key "${kind};${_modules}")
  string(REGEX REPLACE "_$" "" _key "${_key}")
  string(TOLOWER "dorvanik_pch_${_key}" _host)
  if(NOT TARGET ${_host})
    set(_stub ${CMAKE_BINARY_DIR}/pch/${_host}.cpp)
    file(CONFIGURE OUTPUT ${_stub} CONTENT "// Builds the precompiled headers that ${_host} shares.\n")
    add_library(${_host} OBJECT ${_stub})
    set(_libs Qt5::Core)
    if(kind STREQUAL "tests")
      list(APPEND _libs Qt5::Test)
    endif()
    foreach(_m ${_modules})
      list(APPEND _libs Qt5::${_m})
    endforeach()
    target_link_libraries(${_host} PRIVATE ${_libs})
    set_target_properties(${_host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_precompile_headers(${_host} PRIVATE ${_headers})
  endif()
  set(${out} ${_host} PARENT_SCOPE)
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
