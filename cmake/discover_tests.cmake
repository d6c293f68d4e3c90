# Run after a test program is built: writes one ctest test per test file,
# named after the file and labelled with the file's name and the program's.
# The test runs the file's cases in one process: starting a sanitized program
# costs about a second of CPU, more than most cases take. The files OWN_PROCESS
# names (comma-separated) get a test per case, <file name>.<Suite>.<Case>; the
# files PARTS names (<file name>=<n>, comma-separated) get n tests, <file
# name>/1 to /<n>, the file's cases dealt out in turn, each case to one.
# Each test takes one of ctest's "cores" (tools/test gives it as many as it
# runs jobs); the tests of the files WAITING names (comma-separated), which
# mostly wait, take one of its "waits" instead and run beside those.
#   -D PROGRAM= LABEL= ROOT= OWN_PROCESS= PARTS= WAITING= BUILD_ROOT= WORKING_DIR= OUTPUT=
# Sources are named as the compiler saw them: relative to the build's root
# when the compiler cache rewrote them.
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${PROGRAM} --pd_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors
    TIMEOUT 60)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "${PROGRAM} --pd_list_tests failed (${result}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" own_process "${OWN_PROCESS}")
string(REPLACE "," ";" parts "${PARTS}")
string(REPLACE "," ";" waiting "${WAITING}")
function(resource_of file)
    if(file IN_LIST waiting)
        set(resource " RESOURCE_GROUPS waits:1" PARENT_SCOPE)
    else()
        set(resource " RESOURCE_GROUPS cores:1" PARENT_SCOPE)
    endif()
endfunction()
foreach(entry IN LISTS parts)
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 name)
    list(GET entry 1 parts_${name})
endforeach()
set(script "")
set(names "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^\t]+)\t(.+)$")
        continue()
    endif()
    set(file ${CMAKE_MATCH_1})
    set(test ${CMAKE_MATCH_2})
    # A fixture shared by two files and instantiated in both runs the cases
    # of each twice, under one name.
    if(DEFINED "seen_${test}")
        file(REMOVE ${OUTPUT})
        message(FATAL_ERROR "${PROGRAM}: ${test} is registered twice "
            "(a suite instantiated in more than one file)")
    endif()
    set("seen_${test}" TRUE)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${BUILD_ROOT})
    file(RELATIVE_PATH rel ${ROOT} ${file})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    # Started first: the long cases are why most of these files are listed.
    if(name IN_LIST own_process)
        set(disabled FALSE)
        if(test MATCHES "(^|\\.)DISABLED_")
            set(disabled TRUE)
        endif()
        resource_of(${name})
        string(APPEND script
            "add_test([==[${name}.${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${test}]==])\n"
            "set_tests_properties([==[${name}.${test}]==] PROPERTIES"
            " LABELS [==[${name};${LABEL}]==] WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
            " ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300 COST 1000 DISABLED ${disabled}${resource})\n")
        continue()
    endif()
    if(NOT name IN_LIST names)
        list(APPEND names ${name})
        set(cases_${name} "")
        set(count_${name} 0)
    endif()
    # GoogleTest leaves disabled cases out unless asked.
    if(NOT test MATCHES "(^|\\.)DISABLED_")
        string(APPEND cases_${name} ":${test}")
        math(EXPR count_${name} "${count_${name}} + 1")
    endif()
endforeach()
foreach(name IN LISTS names)
    if(NOT DEFINED parts_${name})
        continue()
    endif()
    # Long files: each part starts before the whole files.
    string(SUBSTRING "${cases_${name}}" 1 -1 cases)
    string(REPLACE ":" ";" cases "${cases}")
    set(index 0)
    foreach(test IN LISTS cases)
        math(EXPR part "${index} % ${parts_${name}} + 1")
        string(APPEND part_${name}_${part} ":${test}")
        math(EXPR index "${index} + 1")
    endforeach()
    foreach(part RANGE 1 ${parts_${name}})
        if(NOT DEFINED part_${name}_${part})
            continue()
        endif()
        string(SUBSTRING "${part_${name}_${part}}" 1 -1 filter)
        string(REGEX MATCHALL ":" count ":${filter}")
        list(LENGTH count count)
        math(EXPR timeout "300 + 60 * ${count}")
        resource_of(${name})
        string(APPEND script
            "add_test([==[${name}/${part}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
            "set_tests_properties([==[${name}/${part}]==] PROPERTIES"
            " LABELS [==[${name};${LABEL}]==] WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
            " ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${timeout} COST 2000${resource})\n")
    endforeach()
endforeach()
foreach(name IN LISTS names)
    if(DEFINED parts_${name})
        continue()
    endif()
    set(count ${count_${name}})
    if(count EQUAL 0)
        set(disabled TRUE)
    else()
        set(disabled FALSE)
    endif()
    string(SUBSTRING "${cases_${name}}" 1 -1 filter)
    # A hung case still ends the run; the limit grows with the file.
    math(EXPR timeout "300 + 60 * ${count}")
    # Without timings from an earlier run ctest starts the costliest first.
    resource_of(${name})
    string(APPEND script
        "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES"
        " LABELS [==[${name};${LABEL}]==] WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
        " ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${timeout} COST ${count} DISABLED ${disabled}${resource})\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
