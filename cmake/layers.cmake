# Warnings for the project's own code (not for generated sources).
function(pd_warnings target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    if(PD_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The standard headers most sources include, precompiled for a layer of
# many sources (PD_PCH).
set(PD_STD_PCH <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <functional>
    <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread> <utility> <vector>)

# pd_add_layer(<target> SOURCES_DIR <dir> [EXCLUDE <regex>...] [DEPS <targets>...]
#              [PRECOMPILE <third-party headers>...])
# Every .cpp below <dir> is part of the layer; a layer with none is an
# interface target so that its dependents link already.
function(pd_add_layer target)
    cmake_parse_arguments(L "" "SOURCES_DIR" "EXCLUDE;DEPS;PRECOMPILE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${L_SOURCES_DIR}/*.cpp" "${L_SOURCES_DIR}/*.c")
    foreach(rx IN LISTS L_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${rx}")
    endforeach()
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${L_DEPS} Threads::Threads)
        pd_warnings(${target})
        if(PD_PCH AND L_PRECOMPILE)
            target_precompile_headers(${target} PRIVATE ${L_PRECOMPILE})
        endif()
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${L_DEPS} Threads::Threads)
    endif()
    set_property(GLOBAL APPEND PROPERTY PD_LAYERS ${target})
endfunction()
