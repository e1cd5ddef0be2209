# Installs a build as `make install` does with PREFIX /usr/local, into a fresh DESTDIR, and checks
# what lands there: exactly the program, its desktop entry and its icon at every size of the icon
# theme; the program is bound at start with read-only relocations; the entry names the program in
# Turkish, starts it on the file it is given and passes desktop-file-validate; each icon is a PNG
# of its folder's size.
# Run as: cmake -DBUILD=<build dir> -DDESTDIR=<empty folder to be> -DSIZES=<list> -P CheckInstall.cmake
foreach(var BUILD DESTDIR SIZES)
  if(NOT ${var})
    message(FATAL_ERROR "CheckInstall: pass -D${var}=...")
  endif()
endforeach()

set(faults)
file(REMOVE_RECURSE "${DESTDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${DESTDIR}
                  ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr/local
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "CheckInstall: the install failed (${installed})")
endif()
set(prefix "${DESTDIR}/usr/local")

# Exactly these files, nothing beside them.
set(expected bin/ombrix share/applications/ombrix.desktop)
foreach(size IN LISTS SIZES)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/ombrix.png)
endforeach()
file(GLOB_RECURSE landed RELATIVE "${DESTDIR}" "${DESTDIR}/*")
list(TRANSFORM expected PREPEND "usr/local/")
list(SORT expected)
list(SORT landed)
if(NOT landed STREQUAL expected)
  list(APPEND faults "installed: ${landed}; expected: ${expected}")
endif()

execute_process(COMMAND test -x "${prefix}/bin/ombrix" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  list(APPEND faults "bin/ombrix is not an executable file")
endif()

# Bound at start (a lazily bound call saves the vector registers, which may hold secrets, on the
# stack), with its relocated data read-only.
find_program(READELF readelf)
if(NOT READELF)
  list(APPEND faults "readelf is missing (scripts/install-deps installs binutils)")
elseif(EXISTS "${prefix}/bin/ombrix")
  execute_process(COMMAND ${READELF} --dynamic --program-headers --wide "${prefix}/bin/ombrix"
                  RESULT_VARIABLE read OUTPUT_VARIABLE elf ERROR_VARIABLE elf)
  if(NOT read EQUAL 0)
    list(APPEND faults "readelf cannot read bin/ombrix: ${elf}")
  else()
    # Either flag makes the dynamic linker bind every symbol at start.
    if(NOT elf MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT elf MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
      list(APPEND faults "bin/ombrix is bound lazily (readelf shows neither FLAGS BIND_NOW nor FLAGS_1 NOW)")
    endif()
    if(NOT elf MATCHES "GNU_RELRO")
      list(APPEND faults "bin/ombrix has no read-only relocations (GNU_RELRO)")
    endif()
  endif()
endif()

# The entry as the desktop's menus read it.
set(entry "${prefix}/share/applications/ombrix.desktop")
if(EXISTS "${entry}")
  file(STRINGS "${entry}" lines ENCODING UTF-8)
  foreach(line "[Desktop Entry]" "Type=Application" "Name=Ombrix" "GenericName=Parola yöneticisi"
               "Comment=Parolaların yerel, şifreli ve sende." "Exec=ombrix %f" "Icon=ombrix"
               "Categories=Utility;Security;Qt;")
    list(FIND lines "${line}" at)
    if(at LESS 0)
      list(APPEND faults "the desktop entry lacks the line \"${line}\"")
    endif()
  endforeach()
  find_program(VALIDATE desktop-file-validate)
  if(NOT VALIDATE)
    list(APPEND faults "desktop-file-validate is missing (scripts/install-deps installs desktop-file-utils)")
  else()
    execute_process(COMMAND ${VALIDATE} "${entry}" RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
    # Hints are suggestions; errors and warnings are faults.
    if(NOT valid EQUAL 0 OR said MATCHES "(error|warning):")
      list(APPEND faults "desktop-file-validate: ${said}")
    endif()
  endif()
endif()

# Each icon is a PNG as large as its folder says (the width and height of its IHDR chunk).
foreach(size IN LISTS SIZES)
  set(icon "${prefix}/share/icons/hicolor/${size}x${size}/apps/ombrix.png")
  if(NOT EXISTS "${icon}")
    continue()
  endif()
  file(READ "${icon}" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width)
  string(SUBSTRING "${head}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    list(APPEND faults "${size}x${size}/apps/ombrix.png is not a ${size} × ${size} PNG (${width} × ${height})")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "CheckInstall:\n  ${text}")
endif()
message(STATUS "CheckInstall: installed as expected into ${DESTDIR}")
