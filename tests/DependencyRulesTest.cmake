# The direction of dependencies, checked on the code and on what is linked:
# no file of the libraries below the windows includes a Qt Widgets header,
# and the headless commands load no Qt Widgets library.
# Run as: cmake -DSOURCE_DIR=... -DCOMMANDS="path;path" -P this
if(NOT SOURCE_DIR OR NOT COMMANDS)
  message(FATAL_ERROR "SOURCE_DIR and COMMANDS are needed")
endif()

file(GLOB_RECURSE sources
     "${SOURCE_DIR}/support/core/*" "${SOURCE_DIR}/support/settings/*" "${SOURCE_DIR}/support/image/*")
set(widget_headers "QtWidgets|QWidget|QApplication|QDialog|QLabel|QPushButton|QMessageBox|QAbstractButton|QLayout|controls/")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^#include [<\"](${widget_headers})")
  if(includes)
    message(SEND_ERROR "${source} includes a widget header: ${includes}")
  endif()
endforeach()

foreach(command IN LISTS COMMANDS)
  execute_process(COMMAND ldd "${command}" OUTPUT_VARIABLE linked RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd ${command} failed")
  endif()
  if(linked MATCHES "Qt6Widgets")
    message(SEND_ERROR "${command} links Qt Widgets")
  endif()
endforeach()
