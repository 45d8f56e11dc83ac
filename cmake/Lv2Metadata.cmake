# Corrects the Turtle files that JUCE 7.0.5 writes into the LV2 bundle, so that the
# bundle passes lv2_validate (sord_validate against the LV2 schemas):
#   cmake -DBUNDLE=<Dorneo.lv2> -P Lv2Metadata.cmake
# Run after juce_lv2_helper, which rewrites all three files on every link.
#
# - Parameters (lv2:Parameter, set through patch messages) carry pg:group and
#   lv2:portProperty, which only a port may have, so they go; label, range, default and
#   scale points, what a host such as Ardour reads of a parameter, stay.
# - The plug-in is also a doap:Project (doap:maintainer and doap:release need one), and
#   its maintainer gets no homepage or mailbox: the empty <> JUCE writes for them
#   resolves to dsp.ttl itself.
# - The UI lists ui:noUserResize as extension data and opts:interface as a feature;
#   both lists keep only what the LV2 UI and options schemas allow there (a
#   host asks the UI for its interfaces by URI, whatever the file lists).
# - The "Program" state property of JUCE's preset gets a definition and a label.
#
# Each correction must find the text it corrects: a JUCE whose files differ stops the
# build here rather than installing unchecked metadata.

if(NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "Lv2Metadata: BUNDLE must name the built .lv2 folder")
endif()

set(_marker "# Corrected by Dorneo's Lv2Metadata.cmake for lv2_validate.\n")

function(_dorneo_replace text_var old new what)
    string(FIND "${${text_var}}" "${old}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "Lv2Metadata: ${what}: the text JUCE writes was not found; "
            "this JUCE version needs the corrections re-checked")
    endif()
    string(REPLACE "${old}" "${new}" _out "${${text_var}}")
    set(${text_var} "${_out}" PARENT_SCOPE)
endfunction()

function(_dorneo_correct file)
    set(path "${BUNDLE}/${file}")
    file(READ "${path}" text)
    string(FIND "${text}" "${_marker}" _done)
    if(NOT _done EQUAL -1)
        return() # already corrected since the helper last wrote it
    endif()

    if(file STREQUAL "dsp.ttl")
        # One tab: a parameter's own lines (a port's sit two tabs deep inside lv2:port).
        string(REGEX MATCHALL "\n\tpg:group plug:[A-Za-z0-9_]+ ;" _groups "${text}")
        string(REGEX MATCHALL "\n\tlv2:portProperty lv2:enumeration [^\n]*;" _props "${text}")
        if(NOT _groups AND NOT _props)
            message(FATAL_ERROR "Lv2Metadata: dsp.ttl: no parameter groups or properties found; "
                "this JUCE version needs the corrections re-checked")
        endif()
        string(REGEX REPLACE "\n\tpg:group plug:[A-Za-z0-9_]+ ;" "" text "${text}")
        string(REGEX REPLACE "\n\tlv2:portProperty lv2:enumeration [^\n]*;" "" text "${text}")
        _dorneo_replace(text "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , doap:Project ;\n" "plug-in type")
        _dorneo_replace(text "\t\tfoaf:homepage <> ;\n\t\tfoaf:mbox <> ;\n" "" "empty maintainer links")
    elseif(file STREQUAL "ui.ttl")
        _dorneo_replace(text "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;" "UI extension data")
        _dorneo_replace(text "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" "UI features")
    elseif(file STREQUAL "manifest.ttl")
        string(FIND "${text}" ":Program> \"" _uses_program)
        if(NOT _uses_program EQUAL -1)
            string(REGEX MATCH "<([^>]+:Program)>" _program "${text}")
            string(APPEND text
                "<${CMAKE_MATCH_1}>\n"
                "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                "\t<http://www.w3.org/2000/01/rdf-schema#label> \"Program\" ;\n"
                "\t<http://www.w3.org/2000/01/rdf-schema#comment> \"The index of the program a preset selects.\" ;\n"
                "\t<http://www.w3.org/2000/01/rdf-schema#range> <http://www.w3.org/2001/XMLSchema#int> .\n")
        endif()
    endif()

    file(WRITE "${path}.new" "${_marker}${text}")
    file(RENAME "${path}.new" "${path}")
endfunction()

foreach(f manifest.ttl dsp.ttl ui.ttl)
    _dorneo_correct(${f})
endforeach()
