# Shared build settings and helpers of the Kestova Console tree.
include_guard(GLOBAL)

# Found once here, at the top level, so that every folder sees the imported targets (a target imported
# inside one folder is invisible to the folders beside it, and a program links what its libraries use).
find_package(Qt6 6.4 REQUIRED COMPONENTS
    Core Concurrent Gui Network Qml Quick QuickControls2 Svg DBus WebSockets HttpServer Test QuickTest)
find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network WebSockets Qml Quick DBus)
find_package(OpenSSL 3 REQUIRED)
find_package(BZip2 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
pkg_check_modules(LIBFIDO2 REQUIRED IMPORTED_TARGET GLOBAL libfido2)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET GLOBAL gstreamer-1.0 gstreamer-webrtc-1.0 gstreamer-sdp-1.0
                  gstreamer-app-1.0 gstreamer-video-1.0 gstreamer-rtp-1.0)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET GLOBAL opus)
# libtarnivex_h264 (decoder/) decodes with libavcodec.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavutil)
# The shell's window on X11 (app/).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)
# Loaded by name at run time: media/ uses only their headers (PULSE_INCLUDE_DIRS, OPENH264_INCLUDE_DIRS).
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse-simple)
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET GLOBAL openh264)
# moc for every folder's QObjects, whichever way the folder declares its target.
qt_standard_project_setup()
if(KESTOVA_TESTS)
    find_package(GTest REQUIRED)
endif()
if(KESTOVA_BENCH)
    find_package(benchmark REQUIRED)
    # The benchmarks' own pictures are scaled with libswscale.
    pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET GLOBAL libswscale libavutil)
endif()

# The server the console talks to is fixed when it is built, never at run time; the local run and the
# end-to-end tests build against the loopback server double.
set(KESTOVA_SERVER_ORIGIN "https://console.kestova.com" CACHE STRING "Origin of the server the console is built for")
# Where scripts/install-deps.sh installs the console's own GStreamer plugins (the sctp plugin that carries
# data-channel messages over 64 KiB); the console puts it ahead of the system's plugins for itself.
set(KESTOVA_GST_PLUGIN_DIR "/usr/local/lib/kestova/gstreamer-1.0" CACHE PATH "Folder of the console's own GStreamer plugins")
# The update feed is a deployment value fixed at build time; only an absolute https address is used.
set(KESTOVA_UPDATE_FEED_URL "https://download.kestova.com/linux/" CACHE STRING "Update feed of the console (empty: none)")

# The benchmarks' counts of copies and locks on the receive path (transport/rtc/RtcCounters.h); never in a
# console that ships.
option(KESTOVA_BENCH_COUNTERS "Count the receive path's copies and locks for the benchmarks" OFF)
if(KESTOVA_BENCH_COUNTERS)
    set(KESTOVA_BENCH_COUNTERS_VALUE true)
else()
    set(KESTOVA_BENCH_COUNTERS_VALUE false)
endif()

# BuildConfig.h: the origin, the version, the plugin folder and the update feed above, for the code that
# needs them (target tarnivex_build_config; `#include "BuildConfig.h"`).
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
add_library(tarnivex_build_config INTERFACE)
target_include_directories(tarnivex_build_config INTERFACE ${CMAKE_BINARY_DIR}/generated)

# g++ 12 miscompiles coroutines (docs/ARCHITECTURE.md, tests/toolchain): the console is built with clang.
# A g++ below 13 may build only the tests that pin those faults, to show them.
option(KESTOVA_TOOLCHAIN_ONLY "Build only tests/toolchain, the compiler's pinned coroutine faults" OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND NOT KESTOVA_TOOLCHAIN_ONLY)
    message(FATAL_ERROR "g++ ${CMAKE_CXX_COMPILER_VERSION} miscompiles coroutines; configure with "
                        "CC=clang-16 CXX=clang++-16 (scripts/toolchain.sh), or with -DKESTOVA_TOOLCHAIN_ONLY=ON "
                        "to build only the tests that show the faults")
endif()

option(KESTOVA_WERROR "Treat compiler warnings in the project's own code as errors (on in CI)" OFF)
set(KESTOVA_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # C++20 carries the coroutines: qcoro_enable_coroutines() is not needed, and for clang it adds the
    # deprecated -fcoroutines-ts (server/ still calls it).
    list(APPEND KESTOVA_WARNINGS -Wno-deprecated-experimental-coroutine)
endif()
if(KESTOVA_WERROR)
    list(APPEND KESTOVA_WARNINGS -Werror)
endif()

if(KESTOVA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(KESTOVA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KESTOVA_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    # clang 14 cannot emit UBSan's function-type check beside the fuzzer's coverage in coroutines
    # ("Cannot represent a difference across sections"); the sanitizer build keeps that check.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
    set(KESTOVA_TESTS OFF CACHE BOOL "" FORCE)
endif()

# kestova_add_library(<target> [SHARED] [QT] [SOURCES file...] [GLOB dir...] [GLOB_RECURSE] [EXCLUDE file...]
#                     [INCLUDE_DIRS dir...] [PUBLIC lib...] [PRIVATE lib...])
# A library of the project: static unless SHARED (QT: made by qt_add_library, for a QML module or a plugin),
# built with the project's warnings, with the folder above it on its users' include path (they include
# "<folder>/Name.h") and INCLUDE_DIRS beside it. Its sources are SOURCES and the .c, .cpp and .h files of
# each GLOB folder (relative to the current one; GLOB_RECURSE: with their sub-folders, tests/ left out),
# less EXCLUDE.
function(kestova_add_library name)
    cmake_parse_arguments(L "SHARED;QT;GLOB_RECURSE" "" "SOURCES;GLOB;EXCLUDE;INCLUDE_DIRS;PUBLIC;PRIVATE" ${ARGN})
    set(sources ${L_SOURCES})
    set(glob GLOB)
    if(L_GLOB_RECURSE)
        set(glob GLOB_RECURSE)
    endif()
    foreach(dir IN LISTS L_GLOB)
        get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        file(${glob} found CONFIGURE_DEPENDS ${dir}/*.c ${dir}/*.cpp ${dir}/*.h)
        if(L_GLOB_RECURSE)
            list(FILTER found EXCLUDE REGEX "^${dir}/(.*/)?tests/")
        endif()
        list(APPEND sources ${found})
    endforeach()
    foreach(f IN LISTS L_EXCLUDE)
        get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        list(REMOVE_ITEM sources ${f})
    endforeach()
    set(kind STATIC)
    if(L_SHARED)
        set(kind SHARED)
    endif()
    if(L_QT)
        qt_add_library(${name} ${kind} ${sources})
    else()
        add_library(${name} ${kind} ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/.. ${L_INCLUDE_DIRS})
    target_compile_options(${name} PRIVATE ${KESTOVA_WARNINGS})
    target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
endfunction()

# kestova_add_subfolders(dir): adds every dir/<name>/ that has a CMakeLists.txt, in name order.
function(kestova_add_subfolders dir)
    file(GLOB lists RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(l IN LISTS lists)
        get_filename_component(sub ${l} DIRECTORY)
        add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${sub} ${CMAKE_BINARY_DIR}/${dir}/${sub})
    endforeach()
endfunction()

# kestova_add_gtest(NAME <target> LABEL <unit|integration|ui|interop> SOURCES ... LIBS ... [QT] [SERIAL]
#                   [SOUND] [REALTIME] [TIMEOUT s] [ENVIRONMENT ...])
# One GoogleTest executable, registered test by test with CTest under its label.
# QT: uses the shared main that creates a QGuiApplication (offscreen unless a platform is set).
# QT_UI: the same, but on the X display when one is set (view tests that skip without one).
# SERIAL: its tests run alone (for tests that own the shared display's window manager and focus).
# SOUND: its tests play or record through the test services' one sound server, so no two of them (of any
# executable marked so) run at the same time: one test's tone would be heard in another's recording.
# REALTIME: its tests run live media or data channels between real peers (two webrtcbin pipelines, encoders,
# decoders, usrsctp's timers), which fall behind their own protocol timers when ctest -jN gives each of N
# slots to one of them. Each such test takes KESTOVA_REALTIME_PROCESSORS slots instead. A suite that links
# a remote peer of the tests (kestova_raw_webrtc_agent, the agent double's kestova_agent_rtc) and is not
# labelled unit is REALTIME without saying so.
set(KESTOVA_REALTIME_PROCESSORS 3 CACHE STRING "CTest slots taken by each test of a real-time suite")
function(kestova_add_gtest)
    cmake_parse_arguments(T "QT;QT_UI;SERIAL;SOUND;REALTIME" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    if(NOT KESTOVA_TESTS)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_compile_options(${T_NAME} PRIVATE ${KESTOVA_WARNINGS})
    if(T_QT_UI)
        target_link_libraries(${T_NAME} PRIVATE kestova_qt_ui_test_main)
    elseif(T_QT)
        target_link_libraries(${T_NAME} PRIVATE kestova_qt_test_main)
    else()
        target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    endif()
    # Every suite has the shared test helpers (tests/support).
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kestova_test_support GTest::gtest GTest::gmock)
    # An empty value would vanish from the list and shift every later property onto the wrong name.
    set(properties LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
    if(T_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
    if(T_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(T_SOUND)
        list(APPEND properties RESOURCE_LOCK sound-server)
    endif()
    if(NOT T_LABEL STREQUAL "unit" AND ("kestova_raw_webrtc_agent" IN_LIST T_LIBS OR "kestova_agent_rtc" IN_LIST T_LIBS))
        set(T_REALTIME TRUE)
    endif()
    if(T_REALTIME)
        list(APPEND properties PROCESSORS ${KESTOVA_REALTIME_PROCESSORS})
    endif()
    include(GoogleTest)
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# kestova_add_fuzzer(NAME <target> SOURCES ... LIBS ... CORPUS <dir> [SECONDS n] [OPTIONS -flag=value ...])
# A libFuzzer target, and a CTest test (label "fuzz") that runs it for a bounded time on a copy of its
# committed seed corpus, so the committed corpus never changes during a run. OPTIONS go to libFuzzer.
function(kestova_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS" "SOURCES;LIBS;OPTIONS" ${ARGN})
    if(NOT F_SECONDS)
        set(F_SECONDS 30)
    endif()
    add_executable(${F_NAME} EXCLUDE_FROM_ALL ${F_SOURCES})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    add_dependencies(fuzzers ${F_NAME})
    math(EXPR limit "${F_SECONDS} + 120")
    add_test(NAME ${F_NAME}
        COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer.sh $<TARGET_FILE:${F_NAME}> ${F_CORPUS} ${F_SECONDS}
            ${F_OPTIONS})
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()

# kestova_add_view_folder(<target> URI <uri> [PUBLIC ...] [PRIVATE ...] [DEPENDENCIES ...])
# A folder of view models and views: one library that is also the QML module <uri>. Its C++ sources are
# every .cpp and .h of the folder and its sub-folders (tests/ excepted), registered where they are declared
# (QML_ELEMENT); its QML files are qml/*.qml, at the module's root. Each tests/ folder below it that has a
# CMakeLists.txt is added. A folder with no sources yet adds nothing.
function(kestova_add_view_folder name)
    cmake_parse_arguments(V "" "URI" "PUBLIC;PRIVATE;DEPENDENCIES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(.*/)?tests/")
    file(GLOB qml CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml)
    if(NOT sources)
        return()
    endif()
    # A view folder that has no sources yet is no target: its users do without it.
    set(public)
    foreach(l IN LISTS V_PUBLIC)
        if(NOT l MATCHES "^tarnivex_" OR TARGET ${l})
            list(APPEND public ${l})
        endif()
    endforeach()
    foreach(f IN LISTS qml)
        get_filename_component(n ${f} NAME)
        set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${n})
    endforeach()
    # The generated type registration includes the headers by their bare names.
    set(header_dirs)
    foreach(f IN LISTS sources)
        if(f MATCHES "\\.h$")
            get_filename_component(d ${f} DIRECTORY)
            list(APPEND header_dirs ${d})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES header_dirs)
    string(REPLACE "." "/" uri_path ${V_URI})
    qt_add_library(${name} STATIC)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${header_dirs})
    target_compile_options(${name} PRIVATE ${KESTOVA_WARNINGS})
    target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS PRIVATE QT_MESSAGELOGCONTEXT)
    target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 QCoro6::Core
                                         tarnivex_core tarnivex_coreplugin ${public} PRIVATE ${V_PRIVATE})
    qt_add_qml_module(${name}
        URI ${V_URI}
        VERSION 1.0
        SOURCES ${sources}
        QML_FILES ${qml}
        DEPENDENCIES QtQuick Tarnivex.Core ${V_DEPENDENCIES}
        OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${uri_path}
        IMPORT_PATH ${CMAKE_BINARY_DIR})
    if(qml)
        set_property(GLOBAL APPEND PROPERTY KESTOVA_QMLLINT_TARGETS ${name}_qmllint)
    endif()
    if(KESTOVA_TESTS)
        file(GLOB_RECURSE test_lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
             ${CMAKE_CURRENT_SOURCE_DIR}/*CMakeLists.txt)
        list(FILTER test_lists INCLUDE REGEX "(^|/)tests/CMakeLists.txt$")
        list(SORT test_lists)
        foreach(l IN LISTS test_lists)
            get_filename_component(dir ${l} DIRECTORY)
            add_subdirectory(${dir})
        endforeach()
    endif()
endfunction()

# kestova_decoder_beside(<program>...): the decoding library copied into this folder's build folder, beside
# its programs, where the console looks for it first. One copy target a folder, run at every build (a
# rebuilt library replaces the copy even when no program is linked again), since two copies of one file at
# once collide.
function(kestova_decoder_beside)
    if(NOT TARGET tarnivex_h264)
        return()
    endif()
    file(RELATIVE_PATH folder ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    string(MAKE_C_IDENTIFIER "decoder_beside_${folder}" copy)
    if(NOT TARGET ${copy})
        add_custom_target(${copy}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tarnivex_h264> ${CMAKE_CURRENT_BINARY_DIR}
            DEPENDS tarnivex_h264
            VERBATIM)
    endif()
    foreach(program IN LISTS ARGN)
        add_dependencies(${program} ${copy})
    endforeach()
endfunction()
