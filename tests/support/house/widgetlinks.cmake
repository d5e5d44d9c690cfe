# Configures the small house of widgetlinks/ with each way a logic library may
# reach Qt Widgets, and a view that links the program, and once clean: only the
# clean house may configure.
#   cmake -DDORVANIK_ROOT=<source> -DWORK=<scratch folder> -DQt5_DIR=<Qt5 config> -P widgetlinks.cmake
set(_fixture ${CMAKE_CURRENT_LIST_DIR}/widgetlinks)
function(configure_house name links expect_ok)
  cmake_parse_arguments(ARG "" "UI_LINKS;EXPECT" "" ${ARGN})
  if(NOT ARG_EXPECT)
    set(ARG_EXPECT "these logic targets do: dorvanik_logic")
  endif()
  set(_bin ${WORK}/${name})
  file(REMOVE_RECURSE ${_bin})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${_fixture} -B ${_bin} -DDORVANIK_ROOT=${DORVANIK_ROOT} -DQt5_DIR=${Qt5_DIR}
                          "-DLOGIC_LINKS=${links}" "-DUI_LINKS=${ARG_UI_LINKS}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(expect_ok AND NOT _rc EQUAL 0)
    message(FATAL_ERROR "${name}: the clean house did not configure:\n${_err}")
  endif()
  if(NOT expect_ok)
    if(_rc EQUAL 0)
      message(FATAL_ERROR "${name}: a library breaking the layers was let through")
    endif()
    if(NOT _err MATCHES "${ARG_EXPECT}")
      message(FATAL_ERROR "${name}: failed for another reason:\n${_err}")
    endif()
  endif()
endfunction()

configure_house(clean "" TRUE)
configure_house(direct "Qt5::Widgets" FALSE)
configure_house(through_a_view "dorvanik_logic_ui" FALSE)
configure_house(through_shared_widgets "dorvanik_widgets" FALSE)
configure_house(view_links_program "" FALSE UI_LINKS dorvanik_app_parts
                EXPECT "these targets do:[ \n]+dorvanik_logic_ui")
file(REMOVE_RECURSE ${WORK})
