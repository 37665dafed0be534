# cmake -DLIBRARY=<file> -DNM=<nm> -DREADELF=<readelf> -P ExportedSymbols.cmake
# Fails unless the library exports exactly its six functions, under the soname the console loads, with
# symbolic and immediate binding.
set(expected
    tarnivex_h264_create tarnivex_h264_destroy tarnivex_h264_flush tarnivex_h264_receive tarnivex_h264_send
    tarnivex_h264_version)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
    list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
foreach(entry "\\(SONAME\\)[^\n]*\\[libtarnivex_h264\\.so\\]" "\\(SYMBOLIC\\)|\\(FLAGS\\)[^\n]*SYMBOLIC"
              "\\(FLAGS\\)[^\n]*BIND_NOW|\\(FLAGS_1\\)[^\n]*NOW")
    if(NOT dynamic MATCHES "${entry}")
        message(FATAL_ERROR "dynamic section lacks ${entry}:\n${dynamic}")
    endif()
endforeach()
message(STATUS "exported: ${names}")
