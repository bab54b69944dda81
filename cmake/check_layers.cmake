# cmake/check_layers.cmake - the layer rule, checked on every source file of the program.
#
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_layers.cmake
#
cmake_minimum_required(VERSION 3.20)

# Fails, naming the file and the line, when a file includes a header of a folder its folder may
# not use, or when a file outside host/ includes a system header for files, terminals, signals or
# processes. Runs with every build (the target destain_layer_rule), so CI fails on a broken rule.

# The rule table: a folder, then the folders whose headers it may include besides its own.
set(layer_rules
  "app      filter control console files platform host"
  "filter   control console files platform"
  "control  console files platform"
  "console  files platform"
  "files    platform"
  "host     platform"
  "platform"
)

# Headers of the host's operating system and C library that reach files, terminals, signals or
# processes; only host/ includes them.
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
foreach(rule IN LISTS layer_rules)
  string(REGEX MATCHALL "[a-z]+" words "${rule}")
  list(POP_FRONT words folder)
  set(allowed ${folder} ${words})
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*\"([a-z_]+)/")
        if(NOT CMAKE_MATCH_1 IN_LIST allowed)
          list(APPEND broken "${name}: ${line}  (${folder}/ may not include ${CMAKE_MATCH_1}/)")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*\"")
        list(APPEND broken "${name}: ${line}  (name the header's folder)")
      elseif(NOT folder STREQUAL "host" AND line MATCHES "#[ \t]*include[ \t]*<(${host_only_pattern})>")
        list(APPEND broken "${name}: ${line}  (only host/ talks to the operating system)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken)
  list(JOIN broken "\n  " text)
  message(FATAL_ERROR "The layer rule is broken:\n  ${text}")
endif()
message(STATUS "The layer rule holds.")
