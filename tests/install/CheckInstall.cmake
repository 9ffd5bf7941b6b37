# cmake -DBUILD_DIR=... -DPREFIX=... -DHOME_DIR=... -P CheckInstall.cmake
foreach(var BUILD_DIR PREFIX HOME_DIR)
    if(NOT ${var})
        message(FATAL_ERROR "give -D${var}=...")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}" "${HOME_DIR}")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${code}):\n${out}\n${err}")
endif()

set(failures "")
macro(fail text)
    string(APPEND failures "  ${text}\n")
endmacro()

foreach(file bin/ferrolink bin/ferroterm libexec/ferrolink/start-desktop)
    if(NOT EXISTS "${PREFIX}/${file}" OR IS_DIRECTORY "${PREFIX}/${file}")
        string(APPEND failures "  ${file} missing\n")
    else()
        execute_process(COMMAND test -x "${PREFIX}/${file}" RESULT_VARIABLE notExecutable)
        if(NOT notExecutable EQUAL 0)
            fail("${file} is not executable")
        endif()
    endif()
endforeach()
foreach(file share/ferrolink/Resource.mst share/applications/ferrolink.desktop
             share/icons/hicolor/scalable/apps/ferrolink.svg lib/systemd/system/ferrolink.service)
    if(NOT EXISTS "${PREFIX}/${file}")
        fail("${file} missing")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "installed files:\n${failures}")
endif()

file(READ "${BUILD_DIR}/bin/Resource.mst" built)
file(READ "${PREFIX}/share/ferrolink/Resource.mst" installed)
if(NOT built STREQUAL installed)
    fail("Resource.mst differs from the program's")
endif()

file(READ "${PREFIX}/lib/systemd/system/ferrolink.service" unit)
foreach(line
        "ExecStart=${PREFIX}/bin/ferrolink serve --dir /var/lib/ferrolink"
        "Type=notify"
        "WatchdogSec="
        "ReadWritePaths=/var/lib/ferrolink"
        "StateDirectory=ferrolink"
        "DynamicUser=yes"
        "cp ${PREFIX}/share/ferrolink/Resource.mst ."
        "WantedBy=multi-user.target")
    string(FIND "${unit}" "${line}" at)
    if(at EQUAL -1)
        fail("ferrolink.service lacks: ${line}")
    endif()
endforeach()
string(FIND "${unit}" "@FERRO_" placeholder)
if(NOT placeholder EQUAL -1)
    fail("ferrolink.service keeps a placeholder")
endif()

# systemd's own check of the unit, where systemd is at hand.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
    execute_process(COMMAND "${SYSTEMD_ANALYZE}" verify "${PREFIX}/lib/systemd/system/ferrolink.service"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
        fail("systemd-analyze verify ferrolink.service: ${out}${err}")
    endif()
    # Its hardening, as systemd rates it: "OK" or better.
    execute_process(COMMAND "${SYSTEMD_ANALYZE}" security --offline=true "${PREFIX}/lib/systemd/system/ferrolink.service"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT "${out}" MATCHES "Overall exposure level for ferrolink.service: ([0-9.]+) (SAFE|OK)")
        fail("systemd-analyze security rates ferrolink.service worse than OK: ${out}${err}")
    else()
        message(STATUS "systemd-analyze security: ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
endif()

file(READ "${PREFIX}/share/applications/ferrolink.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Exec=${PREFIX}/libexec/ferrolink/start-desktop %f" "Icon=ferrolink")
    string(FIND "${entry}" "${line}" at)
    if(at EQUAL -1)
        fail("ferrolink.desktop lacks: ${line}")
    endif()
endforeach()

file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/ferrolink.svg" icon)
string(FIND "${icon}" "<svg" svg)
if(svg EQUAL -1)
    fail("ferrolink.svg is no SVG image")
endif()

# The installed program runs from its own folder.
execute_process(COMMAND "${PREFIX}/bin/ferrolink" --version RESULT_VARIABLE code OUTPUT_VARIABLE version)
if(NOT code EQUAL 0 OR NOT version MATCHES "^[0-9]+\\.[0-9][0-9]\\.[0-9][0-9]")
    fail("installed ferrolink --version ended with ${code}: ${version}")
endif()
execute_process(COMMAND "${PREFIX}/bin/ferroterm" --help RESULT_VARIABLE code OUTPUT_VARIABLE help)
if(NOT code EQUAL 0 OR NOT help MATCHES "^usage: ferroterm")
    fail("installed ferroterm --help ended with ${code}")
endif()

# The starter makes the user's program folder with its interface texts, then runs the program there.
execute_process(COMMAND env -u XDG_DATA_HOME "HOME=${HOME_DIR}" "${PREFIX}/libexec/ferrolink/start-desktop" --version
                RESULT_VARIABLE code OUTPUT_VARIABLE started ERROR_VARIABLE startErr)
if(NOT code EQUAL 0 OR NOT started STREQUAL version)
    fail("start-desktop --version ended with ${code} and printed '${started}': ${startErr}")
endif()
if(NOT EXISTS "${HOME_DIR}/.local/share/ferrolink/Resource.mst")
    fail("start-desktop did not make the program folder with its Resource.mst")
endif()

if(failures)
    message(FATAL_ERROR "installation:\n${failures}")
endif()
message(STATUS "installed and checked in ${PREFIX}")
