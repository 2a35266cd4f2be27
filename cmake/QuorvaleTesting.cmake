# quorvale_add_test(NAME LABELS label... [TIMEOUT seconds]
#                   [SOURCES source... [LIBRARIES library...]] | [COMMAND command...])
#
# The one way a test is registered. With SOURCES, builds a Qt Test program of
# that name and runs it; with COMMAND, runs the command. Every test carries at
# least one label, so that a part of the suite can be run alone:
#   unit    the data layer, the lookups, the loader (seconds, no windows)
#   gui     widgets and windows, offscreen
#   faults  several processes, killed saves, full disks, hostile files
#   app     the real program under a virtual X server
#   data    the default database and the tools that build it
#   bench   the benchmark's quick run
#   install the installed tree and the Debian package
#   server  the server engine and its tools, on a throw-away PostgreSQL server
# Qt runs offscreen unless a test says otherwise, and the user's own settings
# (a server named in quorvale.conf) are out of the tests' way. On Windows Qt
# runs on its own platform, whose fonts measure text as a desk's do (its
# offscreen platform has none); cross-built, the tests run through Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), under the X server that tools/windows-test.sh
# starts.
if(WIN32)
    set(QUORVALE_TEST_PLATFORM windows)
else()
    set(QUORVALE_TEST_PLATFORM offscreen)
endif()
function(quorvale_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBRARIES;COMMAND" ${ARGN})
    if(NOT ARG_LABELS)
        message(FATAL_ERROR "quorvale_add_test(${name}): give it at least one label")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 60)
    endif()
    if(ARG_SOURCES)
        add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
        set(command ${name})
        # Under Wine nothing that a Windows program writes to its standard
        # output reaches ctest's pipe: QTest writes into NAME.txt beside it,
        # which tools/windows-test.sh shows for a test that failed.
        if(WIN32)
            list(APPEND command -o ${name}.txt,txt)
        endif()
    elseif(ARG_COMMAND)
        set(command ${ARG_COMMAND})
    else()
        message(FATAL_ERROR "quorvale_add_test(${name}): give SOURCES or a COMMAND")
    endif()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABELS}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=${QUORVALE_TEST_PLATFORM};XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/config")
endfunction()
