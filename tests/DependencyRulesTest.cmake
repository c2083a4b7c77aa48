# The direction of dependencies, checked on the code and on what is linked:
# no file of the libraries below the windows includes a Qt Widgets header,
# nothing below the windows pumps the event loop,
# the band-set rule no Qt header at all, the zip reading neither Qt nor
# another library, and the headless commands load no Qt Widgets library.
# Run as: cmake -DSOURCE_DIR=... -DCOMMANDS="path;path" -P this
if(NOT SOURCE_DIR OR NOT COMMANDS)
  message(FATAL_ERROR "SOURCE_DIR and COMMANDS are needed")
endif()

# Fails, naming `rule`, when a source file below one of the folders given
# (relative to SOURCE_DIR) includes a header that matches `pattern`.
function(forbid_includes rule pattern)
  set(sources)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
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

set(widget_headers "QtWidgets|QWidget|QApplication|QDialog|QLabel|QPushButton|QMessageBox|QAbstractButton|QLayout")
forbid_includes("the libraries below the windows include no widget header" "${widget_headers}|controls/"
                support/core support/settings support/image support/jobs)
# The band-set rule, cloud masks and map positions are plain processing: no Qt at all.
forbid_includes("bands/, masks/ and geo/ include no Qt header" "Q" support/bands support/masks support/geo)
# Reading zips is plain C++ below every other library.
forbid_includes("archive/ includes neither Qt nor another library" "Q|core/|settings/|image/|bands/|controls/"
                support/archive)
# GDAL stays inside geo/ (map positions, GeoTIFF bands) and sources/ (its remote-file plugin); the
# windows do not include it either.
set(gdal_headers "gdal|cpl_|ogr_|geotiff|xtiffio|geo_|geovalues")
forbid_includes("only geo/ and sources/ include GDAL" "${gdal_headers}"
                support/core support/settings support/image support/bands support/masks support/jobs
                support/controls orbicast/window trimerge/window)

# The rooms of the program folders. Includes name their room, and point one
# way: settings <- conversion (merge) <- command, window.
forbid_includes("includes inside a program folder name their room" "[^/<>\"]+\"" orbicast trimerge)
forbid_includes("settings/ includes nothing from conversion/, command/ or window/" "conversion/|command/|window/"
                orbicast/settings)
forbid_includes("conversion/ and merge/ include nothing from command/ or window/" "command/|window/"
                orbicast/conversion trimerge/merge)
forbid_includes("command/ includes nothing from window/" "window/" orbicast/command trimerge/command)
forbid_includes("window/ includes nothing from command/" "command/" orbicast/window trimerge/window)
forbid_includes("nothing outside window/ includes a window header, controls/ or Qt Widgets"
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
