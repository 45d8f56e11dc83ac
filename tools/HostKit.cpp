/*
 * Turns a VST3 bundle path into a plug-in instance: check the path, have JUCE's VST3 format list
 * its classes, instantiate the first. Failures come back as text in error.
 */
#include "HostKit.h"

namespace hostkit
{
Loaded loadVst3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    Loaded result;
    if (! bundle.exists())
    {
        result.error = "no plug-in at " + bundle.getFullPathName();
        return result;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        result.error = "not a loadable VST3 bundle: " + bundle.getFullPathName();
        return result;
    }

    result.description = *found.getFirst();
    result.instance = format.createInstanceFromDescription (result.description, sampleRate, blockSize, result.error);
    // Guarantees callers always have a message to print when instance is null.
    if (result.instance == nullptr && result.error.isEmpty())
        result.error = "the plug-in could not be instantiated";
    return result;
}
} // namespace hostkit
