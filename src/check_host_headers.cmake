# The build step that keeps the host behind the platform layer: every file that SOURCES lists
# (one path relative to SOURCE_DIR a line: the files of src/ outside platform/ and testaids/)
# may include the C++ standard library's headers (<vector>, <cstdio>) and the headers of src/
# ("screen/edit_field.h"), and nothing else: no <unistd.h>, <sys/stat.h>, <getopt.h> or
# <curses.h>, no header of another library. Each include that breaks the rule is reported as
# "FILE:LINE: error: ..." and the step fails; when none does, it touches STAMP.
#
#   cmake -DSOURCE_DIR=src -DSOURCES=list -DSTAMP=file -P check_host_headers.cmake
cmake_minimum_required(VERSION 3.20)

# The headers of the C++ standard library, including its <cxxx> forms of the C headers.
set(standard_headers
    algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex
    concepts condition_variable coroutine deque exception execution expected filesystem
    flat_map flat_set format forward_list fstream functional future generator initializer_list
    iomanip ios iosfwd iostream istream iterator latch limits list locale map mdspan memory
    memory_resource mutex new numbers numeric optional ostream print queue random ranges ratio
    regex scoped_allocator semaphore set shared_mutex source_location span spanstream sstream
    stack stacktrace stdexcept stdfloat stop_token streambuf string string_view syncstream
    system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
    utility valarray variant vector version
    cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
    cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype)

set(rule "only src/platform/ (and src/testaids/) may include the host's headers; the rest of \
src/ reaches the host through the platform layer")

file(REAL_PATH "${SOURCE_DIR}" source_root)
file(STRINGS "${SOURCES}" files)
set(refused 0)
foreach(file IN LISTS files)
    file(READ "${SOURCE_DIR}/${file}" content)
    get_filename_component(folder "${source_root}/${file}" DIRECTORY)
    # Each directive in turn with the newline before it (the text starts with one), its line
    # counted from the newlines that come before.
    set(rest "\n${content}")
    set(line 0)
    while(rest MATCHES "\n[ \t]*#[ \t]*include[^\n]*")
        set(directive "${CMAKE_MATCH_0}")
        string(FIND "${rest}" "${directive}" at)
        string(SUBSTRING "${rest}" 0 ${at} before)
        string(REGEX MATCHALL "\n" newlines "${before}")
        list(LENGTH newlines count)
        math(EXPR line "${line} + ${count} + 1")
        string(LENGTH "${directive}" length)
        math(EXPR after "${at} + ${length}")
        string(SUBSTRING "${rest}" ${after} -1 rest)

        set(problem "")
        if(directive MATCHES "include[ \t]*<([^>]*)>")
            set(name "${CMAKE_MATCH_1}")
            if(NOT name IN_LIST standard_headers)
                set(problem "<${name}> is not a header of the C++ standard library")
            endif()
        elseif(directive MATCHES "include[ \t]*\"([^\"]*)\"")
            # A header of src/, by its path below src/ or beside the file, and inside src/.
            set(name "${CMAKE_MATCH_1}")
            set(found "")
            foreach(candidate "${source_root}/${name}" "${folder}/${name}")
                if(NOT found AND EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
                    file(REAL_PATH "${candidate}" found)
                endif()
            endforeach()
            string(FIND "${found}" "${source_root}/" inside)
            if(NOT inside EQUAL 0)
                set(problem "\"${name}\" is not a header of src/")
            endif()
        else()
            set(problem "the include names no header")
        endif()
        if(problem)
            message(NOTICE "src/${file}:${line}: error: ${problem}: ${rule}")
            math(EXPR refused "${refused} + 1")
        endif()
    endwhile()
endforeach()

if(refused GREATER 0)
    file(REMOVE "${STAMP}")
    message(FATAL_ERROR "${refused} include(s) of headers that only src/platform/ may include")
endif()
file(TOUCH "${STAMP}")
