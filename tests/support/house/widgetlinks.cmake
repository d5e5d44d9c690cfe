# Configures the small house of widgetlinks/ with each way a logic library may
# reach Qt Widgets, and once without: only the clean house may configure.
#   cmake -DDORVANIK_ROOT=<source> -DWORK=<scratch folder> -DQt5_DIR=<Qt5 config> -P widgetlinks.cmake
set(_fixture ${CMAKE_CURRENT_LIST_DIR}/widgetlinks)
function(configure_house name links expect_ok)
  set(_bin ${WORK}/${name})
  file(REMOVE_RECURSE ${_bin})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${_fixture} -B ${_bin} -DDORVANIK_ROOT=${DORVANIK_ROOT} -DQt5_DIR=${Qt5_DIR}
                          "-DLOGIC_LINKS=${links}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(expect_ok AND NOT _rc EQUAL 0)
    message(FATAL_ERROR "${name}: the clean house did not configure:\n${_err}")
  endif()
  if(NOT expect_ok)
    if(_rc EQUAL 0)
      message(FATAL_ERROR "${name}: a logic library linking Widgets was let through")
    endif()
    if(NOT _err MATCHES "these logic targets do: dorvanik_logic")
      message(FATAL_ERROR "${name}: failed for another reason:\n${_err}")
    endif()
  endif()
endfunction()

configure_house(clean "" TRUE)
configure_house(direct "Qt5::Widgets" FALSE)
configure_house(through_a_view "dorvanik_logic_ui" FALSE)
configure_house(through_shared_widgets "dorvanik_widgets" FALSE)
file(REMOVE_RECURSE ${WORK})
