# The direction of dependencies, checked on the code and on what is linked:
# no file of the libraries below the windows includes a Qt Widgets header,
# nothing below the windows pumps the event loop,
# the band-set rule no Qt header at all, the zip reading neither Qt nor
# another library, and the headless commands load no Qt Widgets library.
# Run as: cmake -DSOURCE_DIR=... -DCOMMANDS="path;path" -P this
if(NOT SOURCE_DIR OR NOT COMMANDS)
  message(FATAL_ERROR "SOURCE_DIR and COMMANDS are needed")
endif()

# Fails when a file of the `folders` of support/ includes a header that
# matches `pattern`.
function(forbid_includes pattern what)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/support/${folder}/*")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^#include [<\"](${pattern})")
      if(includes)
        message(SEND_ERROR "${source} includes ${what}: ${includes}")
      endif()
    endforeach()
  endforeach()
endfunction()

forbid_includes("QtWidgets|QWidget|QApplication|QDialog|QLabel|QPushButton|QMessageBox|QAbstractButton|QLayout|controls/"
                "a widget header" core settings image jobs)
# The band-set rule is plain C++: no Qt at all.
forbid_includes("Q" "a Qt header" bands)
# Reading zips is plain C++ below every other library.
forbid_includes("Q|core/|settings/|image/|bands/|controls/" "a Qt or another library's header" archive)
# Cloud masks are processing too: no Qt at all.
forbid_includes("Q" "a Qt header" masks)
# Map positions are processing: no Qt at all, and GDAL stays inside them.
forbid_includes("Q" "a Qt header" geo)
set(gdal_headers "gdal|cpl_|ogr_|geotiff|xtiffio|geo_|geovalues")
forbid_includes("${gdal_headers}" "a GDAL header" core settings image bands masks jobs controls)
# Nor do the windows include GDAL.
file(GLOB_RECURSE windows "${SOURCE_DIR}/orbicast/window/*.cpp" "${SOURCE_DIR}/orbicast/window/*.h"
                          "${SOURCE_DIR}/trimerge/window/*.cpp" "${SOURCE_DIR}/trimerge/window/*.h")
foreach(source IN LISTS windows)
  file(STRINGS "${source}" includes REGEX "^#include [<\"](${gdal_headers})")
  if(includes)
    message(SEND_ERROR "${source} includes a GDAL header: ${includes}")
  endif()
endforeach()

# The rooms of the program folders. Includes name their room, and point one
# way: settings <- conversion (merge) <- command, window.
function(room_rule rule pattern)
  set(sources)
  foreach(room IN LISTS ARGN)
    file(GLOB_RECURSE found "${SOURCE_DIR}/${room}/*.cpp" "${SOURCE_DIR}/${room}/*.h")
    list(APPEND sources ${found})
  endforeach()
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include [<\"](${pattern})")
    if(includes)
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
      message(SEND_ERROR "Rule \"${rule}\" broken: ${shown} has ${includes}")
    endif()
  endforeach()
endfunction()

room_rule("includes inside a program folder name their room" "[^/<>\"]+\"" orbicast trimerge)
room_rule("settings/ includes nothing from conversion/, command/ or window/" "conversion/|command/|window/"
          orbicast/settings)
room_rule("conversion/ and merge/ include nothing from command/ or window/" "command/|window/"
          orbicast/conversion trimerge/merge)
room_rule("command/ includes nothing from window/" "window/" orbicast/command trimerge/command)
room_rule("window/ includes nothing from command/" "command/" orbicast/window trimerge/window)
set(widget_headers "QtWidgets|QWidget|QApplication|QDialog|QLabel|QPushButton|QMessageBox|QAbstractButton|QLayout")
room_rule("nothing outside window/ includes a window header, controls/ or Qt Widgets"
          "window/|controls/|${widget_headers}"
          orbicast/settings orbicast/conversion orbicast/command trimerge/merge trimerge/command)

# A run never pumps the window's events: it runs on a worker thread and
# reports through its progress interface.
file(GLOB_RECURSE production "${SOURCE_DIR}/support/*" "${SOURCE_DIR}/orbicast/*" "${SOURCE_DIR}/trimerge/*")
foreach(source IN LISTS production)
  file(STRINGS "${source}" pumps REGEX "processEvents|KeepResponsive")
  if(pumps)
    message(SEND_ERROR "${source} pumps events: ${pumps}")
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
