# Run after a test program is built: writes one ctest test per test case,
# named <file name>.<Suite>.<Case> and labelled with the file's name and the
# program's.  -D PROGRAM= LABEL= ROOT= BUILD_ROOT= WORKING_DIR= OUTPUT=
# Sources are named as the compiler saw them: relative to the build's root
# when the compiler cache rewrote them.
execute_process(COMMAND ${PROGRAM} --pd_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors
    TIMEOUT 60)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${PROGRAM} --pd_list_tests failed (${result}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^\t]+)\t(.+)$")
        continue()
    endif()
    set(file ${CMAKE_MATCH_1})
    set(test ${CMAKE_MATCH_2})
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${BUILD_ROOT})
    file(RELATIVE_PATH rel ${ROOT} ${file})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    set(disabled FALSE)
    if(test MATCHES "(^|\\.)DISABLED_")
        set(disabled TRUE)
    endif()
    string(APPEND script
        "add_test([==[${name}.${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${test}]==])\n"
        "set_tests_properties([==[${name}.${test}]==] PROPERTIES"
        " LABELS [==[${name};${LABEL}]==] WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
        " ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300 DISABLED ${disabled}"
        " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
