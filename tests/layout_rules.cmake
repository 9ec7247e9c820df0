# Fails when a room reaches into one it must not know:
#   cmake -DSOURCE_DIR=<repo> -P layout_rules.cmake
# text/ is the engine alone; files/ knows no widget; platform/ and pane/
# know no window of the program; above the pane, nothing touches the store
# or the rows except through RichEdit. The program calls the system itself
# in two places only: files/posix/ (files) and text/pagememory.cpp (the
# slab's memory); the desktop's own libraries (X11's xcb, libjpeg, CUPS) only
# platform/ uses. tests/ and bench/ may call the system: they set up what
# they check or measure.
set(allowed_text_qt "QtGlobal|QtTypes")
set(widget_headers "QtWidgets|QtGui|QWidget|QApplication|QPainter|QFont|QPixmap|QImage|QPrinter")

set(failures "")
macro(check_room room forbidden_quoted forbidden_angled)
  check_files("${SOURCE_DIR}/${room}" GLOB_RECURSE "${forbidden_quoted}" "${forbidden_angled}")
endmacro()
macro(check_files folder glob forbidden_quoted forbidden_angled)
  file(${glob} sources "${folder}/*.h" "${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" target "${line}")
      if(NOT "${forbidden_quoted}" STREQUAL "" AND target MATCHES "^\"(${forbidden_quoted})")
        list(APPEND failures "${source}: ${target}")
      endif()
      if(NOT "${forbidden_angled}" STREQUAL "" AND target MATCHES "^<(${forbidden_angled})")
        list(APPEND failures "${source}: ${target}")
      endif()
    endforeach()
  endforeach()
endmacro()

# The engine includes only itself and the standard library.
check_room(text "files/|pane/|platform/|mainwindow/|dialogs/|app/" "Q(.*)>")
list(FILTER failures EXCLUDE REGEX "<(${allowed_text_qt})>$")
check_room(files "pane/|platform/|mainwindow/|dialogs/|app/" "${widget_headers}")
check_files("${SOURCE_DIR}/files" GLOB "files/posix/" "")
check_room(platform "pane/|mainwindow/|dialogs/|app/" "")
check_room(pane "mainwindow/|dialogs/|app/" "")
# Inside the pane the calls run one way, from the widget to its parts: only
# the widget itself and its face for screen readers know RichEdit.
file(GLOB pane_parts "${SOURCE_DIR}/pane/*.h" "${SOURCE_DIR}/pane/*.cpp")
list(FILTER pane_parts EXCLUDE REGEX "/pane/richedit(accessible)?\\.(h|cpp)$")
foreach(source ${pane_parts})
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"pane/richedit\\.h\"")
  if(includes)
    list(APPEND failures "${source}: \"pane/richedit.h\"")
  endif()
endforeach()
# The program above the pane: the pane's door and the code page, no more.
set(below_the_door "text/textstore|text/editlog|pane/(document|selection|unitdrag|wordstops|paneview|paneinput|textlayout|rowindex|metrics|rowbreaker|rowpainter|linewidths|textunits|printout|richeditaccessible)")
foreach(room app mainwindow dialogs)
  check_room(${room} "${below_the_door}" "")
endforeach()

# The system's headers and the desktop's libraries, in every room of the program.
set(system_headers "unistd\\.h|fcntl\\.h|sys/|linux/|asm/|poll\\.h|pwd\\.h|grp\\.h|dirent\\.h|dlfcn\\.h|signal\\.h|pthread\\.h|termios\\.h|spawn\\.h|errno\\.h|syscall\\.h")
set(system_allowed "^(files/posix/|text/pagememory\\.cpp$)")
set(library_headers "xcb/|X11/|wayland-|jpeglib\\.h|cups/")
set(library_allowed "^platform/")
foreach(room text files platform pane mainwindow dialogs app)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${room}/*.h" "${SOURCE_DIR}/${room}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" target "${line}")
      if((target MATCHES "^<(${system_headers})" AND NOT source MATCHES "${system_allowed}")
          OR (target MATCHES "^<(${library_headers})" AND NOT source MATCHES "${library_allowed}"))
        list(APPEND failures "${SOURCE_DIR}/${source}: ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " listed)
  message(FATAL_ERROR "includes across the layout's rules:\n  ${listed}")
endif()
message(STATUS "every room keeps to its rules")
