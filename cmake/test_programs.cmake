# One GoogleTest program per folder of tests/, each file still its own source;
# ctest still runs every test case as a process of its own, named after its
# file: tests/qorzen/device/device_open_test.cpp's cases are
# qorzen_device_device_open_test.<Suite>.<Case>, labelled with the file's
# name and the program's.

set(PD_DISCOVER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/discover_tests.cmake)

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
    add_executable(${program} ${P_SOURCES} ${P_ROOT}/test_main.cpp)
    target_link_libraries(${program} PRIVATE ${P_LIBS})
    pd_warnings(${program})
    foreach(src IN LISTS P_SOURCES)
        file(RELATIVE_PATH rel ${P_ROOT} ${src})
        pd_test_file_name(${rel} file_name)
        if(NOT TARGET ${file_name})
            add_custom_target(${file_name} DEPENDS ${program})
        endif()
    endforeach()

    set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_tests.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake)
    add_custom_command(TARGET ${program} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${program}> -D LABEL=${program}
            -D ROOT=${P_ROOT} -D BUILD_ROOT=${CMAKE_BINARY_DIR} -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D OUTPUT=${tests_file}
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
