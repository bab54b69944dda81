# cmake/check_layers.cmake - the layer rule, checked on every source file of the program, its
# tests and its fuzz targets.
#
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_layers.cmake
#
cmake_minimum_required(VERSION 3.20)

# Fails, naming the file and the line, when a file includes a header of a folder its folder may
# not use, when a source file lies in a folder the table does not know, or when a program file
# outside host/ includes a system header for files, terminals, signals or processes. Runs with
# every build (the target destain_layer_rule), so CI fails on a broken rule.

# The rule table: a folder, then the folders whose headers it may include besides its own. A
# folder's rule covers the files directly in it; host/'s rooms have rules of their own.
set(layer_rules
  "app             filter control console files platform host"
  "filter          control console files platform"
  "control         console files platform"
  "console         platform"
  "files           platform"
  "platform"
  # The host: the rooms below its top, which joins them. A room uses only the rooms below it.
  "host            host/files host/terminal host/keyboard host/posix platform"
  "host/files      host/posix platform"
  "host/terminal   host/posix platform"
  "host/keyboard   host/posix platform"
  "host/posix      platform"
  # A test program includes its own layer and what that layer may, and the test support; the files
  # and filter tests also put the host's real files behind their layer.
  "tests/platform  platform"
  "tests/files     files platform host host/files host/posix support"
  "tests/console   console platform support"
  "tests/control   control console files platform support"
  "tests/filter    filter control console files platform support"
  "tests/host      host host/files host/terminal host/keyboard host/posix platform support"
  "tests/system    support"
  "tests/support   support host host/files host/posix platform"
  "fuzz            filter control console files platform host/keyboard support"
)

# The program's folders that may include the headers of the host's operating system.
set(system_folders host host/files host/terminal host/keyboard host/posix)

# Headers of the host's operating system and C library that reach files, terminals, signals or
# processes; in the program only host/ includes them.
set(host_only_headers
  "unistd\\.h" "fcntl\\.h" "sys/[a-z_]+\\.h" "termios\\.h" "signal\\.h" "csignal" "dirent\\.h"
  "poll\\.h" "pty\\.h" "spawn\\.h" "term\\.h" "curses\\.h" "langinfo\\.h" "iconv\\.h" "cstdio"
  "stdio\\.h" "fstream" "filesystem" "cerrno" "errno\\.h" "cstdlib" "stdlib\\.h" "ctime"
  "time\\.h" "chrono" "thread")
list(JOIN host_only_headers "|" host_only_pattern)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: set SOURCE_DIR to the source tree")
endif()

set(broken "")
set(known_folders "")
foreach(rule IN LISTS layer_rules)
  string(REGEX MATCHALL "[a-z_/]+" words "${rule}")
  list(POP_FRONT words folder)
  list(APPEND known_folders ${folder})
  set(allowed ${folder} ${words})
  string(REGEX MATCH "^(tests|fuzz)" outside_program "${folder}")
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_0-9/]+)/[A-Za-z_0-9.]+\"")
        if(NOT CMAKE_MATCH_1 IN_LIST allowed)
          list(APPEND broken "${name}: ${line}  (${folder}/ may not include ${CMAKE_MATCH_1}/)")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*\"")
        list(APPEND broken "${name}: ${line}  (name the header's folder)")
      elseif(NOT outside_program AND NOT folder IN_LIST system_folders
             AND line MATCHES "#[ \t]*include[ \t]*<(${host_only_pattern})>")
        list(APPEND broken "${name}: ${line}  (only host/ talks to the operating system)")
      endif()
    endforeach()
  endforeach()
endforeach()

# Every source file lies in a folder of the table, so a new folder cannot escape the rule.
foreach(root app filter control console files platform host tests fuzz)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${root}/*.h" "${SOURCE_DIR}/${root}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
    get_filename_component(folder "${name}" DIRECTORY)
    if(NOT folder IN_LIST known_folders)
      list(APPEND broken "${name}: its folder ${folder}/ has no rule")
    endif()
  endforeach()
endforeach()

if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "The layer rule is broken:\n  ${text}")
endif()
message(STATUS "The layer rule holds.")
