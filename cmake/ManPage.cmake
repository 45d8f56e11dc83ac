# A tool's manual page, made by help2man from the tool's own --help, so that the page
# lists exactly the options the tool takes:
#   cmake -DTOOL=<path> -DVERSION=<x.y.z> -DHELP2MAN=<path> -DOUT=<name.1.gz> [-DEPOCH=<s>] -P ManPage.cmake
# The first line of --help (CLI11's description) is the page's NAME line; every
# subcommand listed under "Subcommands:" gets its own options in a COMMANDS section.
# EPOCH (the changelog's date) dates the page, so rebuilding gives the same bytes.

foreach(v TOOL VERSION HELP2MAN OUT)
    if(NOT ${v})
        message(FATAL_ERROR "ManPage: ${v} is not set")
    endif()
endforeach()
get_filename_component(_name "${TOOL}" NAME)
get_filename_component(_dir "${OUT}" DIRECTORY)
if(EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
endif()
# The tools' texts are English whatever the build machine's locale.
set(ENV{LC_ALL} C.UTF-8)

execute_process(COMMAND "${TOOL}" --help OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "ManPage: ${_name} --help failed (${_rc})")
endif()
string(REGEX MATCH "^[^\n]+" _summary "${_help}")
string(REGEX REPLACE "\\.$" "" _summary "${_summary}")
string(SUBSTRING "${_summary}" 0 1 _first)
string(SUBSTRING "${_summary}" 1 -1 _rest)
string(TOLOWER "${_first}" _first)
set(_summary "${_first}${_rest}")

set(_help2man "${HELP2MAN}" --no-info --no-discard-stderr --section=1 "--version-string=${VERSION}"
    "--source=Vendrastolio Dorneo ${VERSION}" "--manual=User Commands")

# Each subcommand's options, as help2man renders them, under one COMMANDS section.
set(_include "")
string(FIND "${_help}" "\nSubcommands:\n" _at)
if(NOT _at EQUAL -1)
    string(SUBSTRING "${_help}" ${_at} -1 _subs)
    string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" _subs "${_subs}")
    set(_section "[COMMANDS]\n")
    foreach(_sub ${_subs})
        string(STRIP "${_sub}" _sub)
        execute_process(COMMAND ${_help2man} "--help-option=${_sub} --help" "--name=${_sub}" "${TOOL}"
            OUTPUT_VARIABLE _page RESULT_VARIABLE _rc)
        if(NOT _rc EQUAL 0)
            message(FATAL_ERROR "ManPage: help2man on ${_name} ${_sub} failed (${_rc})")
        endif()
        # From the description on; the subcommand's usage becomes the subsection title.
        execute_process(COMMAND "${TOOL}" ${_sub} --help OUTPUT_VARIABLE _subhelp)
        string(REGEX MATCH "Usage: [^\n]+" _usage "${_subhelp}")
        string(REPLACE "Usage: " "" _usage "${_usage}")
        string(FIND "${_page}" ".SH DESCRIPTION\n" _from)
        if(_from EQUAL -1)
            message(FATAL_ERROR "ManPage: no description in the page of ${_name} ${_sub}")
        endif()
        math(EXPR _from "${_from} + 16")
        string(SUBSTRING "${_page}" ${_from} -1 _body)
        string(REGEX REPLACE "\n\\.S[HS] [^\n]*" "" _body "${_body}")
        string(APPEND _section ".SS \"${_usage}\"\n${_body}")
    endforeach()
    file(WRITE "${_dir}/${_name}.h2m" "${_section}")
    set(_include "--include=${_dir}/${_name}.h2m")
endif()

execute_process(COMMAND ${_help2man} "--name=${_summary}" ${_include} "${TOOL}"
    OUTPUT_FILE "${_dir}/${_name}.1" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "ManPage: help2man on ${_name} failed (${_rc})")
endif()
# gzip -n: no name or time stamp inside, as Debian's tools compress pages.
execute_process(COMMAND gzip -9nf "${_dir}/${_name}.1" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT EXISTS "${OUT}")
    message(FATAL_ERROR "ManPage: could not compress ${_dir}/${_name}.1 into ${OUT}")
endif()
