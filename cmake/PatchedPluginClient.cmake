# JUCE 7.0.5's VST3 wrapper trusts the 64-bit size in the private-data trailer that it
# strips from a state before handing the rest to the plug-in: a damaged project state
# makes it pass a wrapped-around size and the plug-in reads far past the host's buffer.
# We compile the VST3 client from a copy of the installed module, made here at configure
# time, with one guard added. Nothing of JUCE's source is kept in the repository.
#
# Must be included after find_package(JUCE) and before juce_add_plugin.

set(_dorneo_client_src "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
if(NOT JUCE_MODULES_DIR)
    get_target_property(_dorneo_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(_dorneo_client_src "${_dorneo_modules}/juce_audio_plugin_client")
endif()
set(_dorneo_client_dst "${CMAKE_BINARY_DIR}/patched_juce/juce_audio_plugin_client")
set(_dorneo_wrapper "VST3/juce_VST3_Wrapper.cpp")

if(NOT EXISTS "${_dorneo_client_src}/${_dorneo_wrapper}")
    message(FATAL_ERROR "PatchedPluginClient: ${_dorneo_client_src}/${_dorneo_wrapper} not found")
endif()

# A fresh copy when JUCE changes, so an upgraded JUCE is never mixed with an old patched
# copy. Otherwise the copy keeps its timestamps and a re-configure rebuilds nothing.
set(_dorneo_stamp "${CMAKE_BINARY_DIR}/patched_juce/source.txt")
set(_dorneo_stamp_text "${_dorneo_client_src} ${JUCE_VERSION}")
if(EXISTS "${_dorneo_stamp}")
    file(READ "${_dorneo_stamp}" _dorneo_old_stamp)
endif()
if(NOT "${_dorneo_old_stamp}" STREQUAL "${_dorneo_stamp_text}")
    file(REMOVE_RECURSE "${_dorneo_client_dst}")
    file(WRITE "${_dorneo_stamp}" "${_dorneo_stamp_text}")
endif()
file(COPY "${_dorneo_client_src}/" DESTINATION "${_dorneo_client_dst}" PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)

file(READ "${_dorneo_client_src}/${_dorneo_wrapper}" _dorneo_text)

# The trailer is only stripped when its size fits inside the data in front of it
# (leading zero word, private data, size word, identifier). A size that does not fit
# marks the trailer as damaged: the whole block goes to the plug-in, whose own reader
# is bounded by the real size.
set(_dorneo_old [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=])
set(_dorneo_new [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Dorneo: a trailer whose size does not fit is damaged; keep the whole block.
                if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64)
                     || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))
                {
                    pluginInstance->setStateInformation (data, sizeAsInt);
                    return;
                }

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=])

# Replaces old by new in the wrapper's text, or stops when this JUCE lacks old.
function(_dorneo_patch what old new)
    string(FIND "${_dorneo_text}" "${old}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "PatchedPluginClient: the expected ${what} code was not found in "
            "${_dorneo_client_src}/${_dorneo_wrapper}; this JUCE version needs the guard re-checked")
    endif()
    string(REPLACE "${old}" "${new}" _text "${_dorneo_text}")
    set(_dorneo_text "${_text}" PARENT_SCOPE)
endfunction()
_dorneo_patch(trailer "${_dorneo_old}" "${_dorneo_new}")

# The wrapper copies each block through buffers sized for the block size the host set up
# (setupProcessing's maxSamplesPerBlock); a host that sends a longer block (some do, and
# validators try it) had it written past their end. A longer block now goes through in
# pieces of the set-up size, along the host's own buffers (pointers on the stack: the
# audio thread allocates nothing). Parameter changes were taken before, for the whole block.
_dorneo_patch("process dispatch" [=[            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);]=]
[=[            if      (processSetup.symbolicSampleSize == Vst::kSample32) processInPieces<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processInPieces<double> (data);]=])
_dorneo_patch("processAudio" [=[    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {]=]
[=[    // Dorneo: a block longer than the set-up size, in pieces of that size.
    template <typename FloatType>
    void processInPieces (Vst::ProcessData& data)
    {
        const auto piece = jmax ((Steinberg::int32) 1, processSetup.maxSamplesPerBlock);
        if (data.numSamples <= piece)
        {
            processAudio<FloatType> (data);
            return;
        }

        constexpr int maxBuses = 8, maxChannels = 32;
        Vst::AudioBusBuffers ins[maxBuses], outs[maxBuses];
        FloatType* inPointers[maxBuses][maxChannels];
        FloatType* outPointers[maxBuses][maxChannels];
        Vst::ProcessData part = data;
        part.numInputs = data.inputs != nullptr ? jmin (data.numInputs, (Steinberg::int32) maxBuses) : 0;
        part.numOutputs = data.outputs != nullptr ? jmin (data.numOutputs, (Steinberg::int32) maxBuses) : 0;
        part.inputs = ins;
        part.outputs = outs;

        const auto along = [] (Vst::AudioBusBuffers* to, FloatType* (*pointers)[maxChannels],
                               Vst::AudioBusBuffers* from, int buses, int offset)
        {
            for (int b = 0; b < buses; ++b)
            {
                to[b] = from[b];
                auto** source = getAudioBusPointer (detail::Tag<FloatType>{}, from[b]);
                if (source == nullptr)
                    continue;
                to[b].numChannels = jmin (from[b].numChannels, (Steinberg::int32) maxChannels);
                for (int ch = 0; ch < to[b].numChannels; ++ch)
                    pointers[b][ch] = source[ch] != nullptr ? source[ch] + offset : nullptr;
                getAudioBusPointer (detail::Tag<FloatType>{}, to[b]) = pointers[b];
            }
        };

        for (Steinberg::int32 offset = 0; offset < data.numSamples; offset += piece)
        {
            part.numSamples = jmin (piece, data.numSamples - offset);
            along (ins, inPointers, data.inputs, part.numInputs, offset);
            along (outs, outPointers, data.outputs, part.numOutputs, offset);
            processAudio<FloatType> (part);
        }
    }

    template <typename FloatType>
    void processAudio (Vst::ProcessData& data)
    {]=])
# The wrapper silences the plug-in's gestures and edits towards the host while it loads a
# state, with one flag per instance; a host that loads the state on a thread of its own
# (several do, and the stress suite's host does) silenced the message thread's gestures
# too, halfway through one: the host saw a begin whose end never came. The flag is now
# per thread, as the wrapper's own inParameterChangedCallback already is.
_dorneo_patch("state flag" [=[    bool inSetState = false;]=]
[=[    // Dorneo: per thread; a state loaded on the host's own thread must not silence
    // the message thread's gestures.
    static inline thread_local bool inSetState = false;]=])

# The wrapper's channel mapping copies each bus's mapping, a std::vector inside, on every
# block: two or more heap allocations per process call on the audio thread. The wrapper
# reads the mapping header from a patched copy beside it that takes a reference instead.
get_filename_component(_dorneo_modules_root "${_dorneo_client_src}" DIRECTORY)
set(_dorneo_common "${_dorneo_modules_root}/juce_audio_processors/format_types/juce_VST3Common.h")
file(READ "${_dorneo_common}" _dorneo_common_text)
set(_dorneo_copy [=[            const auto mapping = map[busIndex];]=])
string(FIND "${_dorneo_common_text}" "${_dorneo_copy}" _dorneo_at)
if(_dorneo_at EQUAL -1)
    message(FATAL_ERROR "PatchedPluginClient: the expected mapping copy was not found in "
        "${_dorneo_common}; this JUCE version needs the guard re-checked")
endif()
string(REPLACE "${_dorneo_copy}" [=[            const auto& mapping = map[busIndex]; // Dorneo: no copy, no allocation]=]
    _dorneo_common_text "${_dorneo_common_text}")
file(WRITE "${CMAKE_BINARY_DIR}/patched_juce/common.h.new" "${_dorneo_common_text}")
file(COPY_FILE "${CMAKE_BINARY_DIR}/patched_juce/common.h.new" "${CMAKE_BINARY_DIR}/patched_juce/juce_VST3Common.h" ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_dorneo_common}")
_dorneo_patch("mapping include" [=[#include <juce_audio_processors/format_types/juce_VST3Common.h>]=]
    [=[#include "../../juce_VST3Common.h"]=])

file(WRITE "${CMAKE_BINARY_DIR}/patched_juce/wrapper.cpp.new" "${_dorneo_text}")
file(COPY_FILE "${CMAKE_BINARY_DIR}/patched_juce/wrapper.cpp.new" "${_dorneo_client_dst}/${_dorneo_wrapper}" ONLY_IF_DIFFERENT)
# Re-run the copy whenever the installed wrapper changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_dorneo_client_src}/${_dorneo_wrapper}")

# Point the VST3 client target at the patched copy.
get_target_property(_dorneo_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set(_dorneo_vst3_cpp "${_dorneo_client_src}/juce_audio_plugin_client_VST3.cpp")
list(FIND _dorneo_sources "${_dorneo_vst3_cpp}" _dorneo_index)
if(_dorneo_index EQUAL -1)
    message(FATAL_ERROR "PatchedPluginClient: juce_audio_plugin_client_VST3 does not list ${_dorneo_vst3_cpp}")
endif()
list(REMOVE_AT _dorneo_sources ${_dorneo_index})
list(INSERT _dorneo_sources ${_dorneo_index} "${_dorneo_client_dst}/juce_audio_plugin_client_VST3.cpp")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${_dorneo_sources}")
