# One GoogleTest program per folder of tests/, each file still its own source;
# ctest runs the cases of a file in one process, as the test named after the
# file (tests/qorzen/device/device_open_test.cpp: qorzen_device_device_open_test),
# labelled with the file's name and the program's. The files that
# tests/own-process-tests.txt names have a test per case instead,
# <file name>.<Suite>.<Case>, or, with a number n beside the name, n tests
# <file name>/<k> that share its cases out.

set(PD_DISCOVER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/discover_tests.cmake)

# The test programs precompile the third-party headers most of their files
# include (only those: the project's own headers are parsed as written). Each
# kind of program, with the window's libraries or without, compiles with the
# same flags, so one precompiled header serves all of a kind. It is built by
# a target of its own, so that building one program builds no other.
set(PD_TEST_PCH <algorithm> <atomic> <chrono> <cstdint> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread>
    <utility> <vector> <gtest/gtest.h>)
set(PD_TEST_PCH_GUI <QApplication> <QCheckBox> <QComboBox> <QGroupBox> <QLabel> <QLineEdit>
    <QPointer> <QPushButton> <QStackedWidget> <QTest> <QTimer> <QWidget>)
function(pd_test_precompile program libs)
    if(NOT PD_PCH)
        return()
    endif()
    set(owner pd_test_pch)
    set(headers ${PD_TEST_PCH})
    if(qor_gui IN_LIST libs)
        set(owner pd_test_pch_gui)
        list(APPEND headers ${PD_TEST_PCH_GUI})
    endif()
    if(NOT TARGET ${owner})
        set(source ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// Only its precompiled header is used.\n")
        add_library(${owner} OBJECT ${source})
        target_link_libraries(${owner} PRIVATE ${libs})
        pd_warnings(${owner})
        target_precompile_headers(${owner} PRIVATE ${headers})
    endif()
    target_precompile_headers(${program} REUSE_FROM ${owner})
endfunction()

# tests/<path>/<name>.cpp -> <path>_<name> (the name ctest and tsan-tests.txt use).
function(pd_test_file_name rel out)
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# pd_test_program(<program> ROOT <tests dir> SOURCES <files...> LIBS <targets...>)
# Builds the program, registers its cases with ctest after each build (the
# program lists them with their files), and adds a target named after each
# file that builds the program, so `--target <file name>` keeps working.
function(pd_test_program program)
    cmake_parse_arguments(P "" "ROOT" "SOURCES;LIBS" ${ARGN})
    # The entry point compiles once for every program.
    if(NOT TARGET pd_test_main)
        add_library(pd_test_main OBJECT ${P_ROOT}/test_main.cpp)
        target_link_libraries(pd_test_main PRIVATE GTest::gtest)
        pd_warnings(pd_test_main)
    endif()
    add_executable(${program} ${P_SOURCES})
    target_link_libraries(${program} PRIVATE ${P_LIBS} pd_test_main)
    pd_warnings(${program})
    pd_test_precompile(${program} "${P_LIBS}")
    foreach(src IN LISTS P_SOURCES)
        file(RELATIVE_PATH rel ${P_ROOT} ${src})
        pd_test_file_name(${rel} file_name)
        if(NOT TARGET ${file_name})
            add_custom_target(${file_name} DEPENDS ${program})
        endif()
    endforeach()

    # <file name> alone: a process per case; <file name> <n>: n processes.
    file(STRINGS ${P_ROOT}/own-process-tests.txt lines REGEX "^[^#]")
    set(own_process "")
    set(parts "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "[ \t]*#.*" "" line "${line}")
        string(STRIP "${line}" line)
        if(line MATCHES "^([^ \t]+)[ \t]+([0-9]+)$")
            list(APPEND parts "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
        elseif(line)
            list(APPEND own_process ${line})
        endif()
    endforeach()
    list(JOIN own_process "," own_process)
    list(JOIN parts "," parts)
    # The files whose cases mostly wait run beside the others (see the list).
    file(STRINGS ${P_ROOT}/waiting-tests.txt waiting REGEX "^[^#]")
    list(TRANSFORM waiting REPLACE "[ \t]*#.*" "")
    list(TRANSFORM waiting STRIP)
    list(JOIN waiting "," waiting)
    # A change to the list re-reads it and relinks, which lists the cases again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${P_ROOT}/own-process-tests.txt
        ${P_ROOT}/waiting-tests.txt)
    set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${P_ROOT}/own-process-tests.txt
        ${P_ROOT}/waiting-tests.txt)
    set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_tests.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake)
    add_custom_command(TARGET ${program} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${program}> -D LABEL=${program}
            -D ROOT=${P_ROOT} -D OWN_PROCESS=${own_process} -D PARTS=${parts} -D WAITING=${waiting} -D BUILD_ROOT=${CMAKE_BINARY_DIR} -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D OUTPUT=${tests_file}
            -P ${PD_DISCOVER_SCRIPT}
        BYPRODUCTS ${tests_file}
        VERBATIM)
    file(WRITE ${include_file}
        "if(EXISTS \"${tests_file}\")\n"
        "    include(\"${tests_file}\")\n"
        "else()\n"
        "    add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
