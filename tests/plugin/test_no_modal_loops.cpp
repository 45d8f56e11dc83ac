// A plug-in that nests an event loop inside the host's can freeze the host. JUCE is built
// with modal loops permitted (the tests and tools use them), so the compiler does not stop
// such a call in the plug-in's own code: this test does.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace
{
// The code without comments and string literals, so that a word in either does not count.
std::string codeOnly (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare (i, 2, "//") == 0)
            i = std::min (text.find ('\n', i), text.size()) - 1;
        else if (text.compare (i, 2, "/*") == 0)
            i = std::min (text.find ("*/", i + 2), text.size() - 2) + 1;
        else if (text[i] == '"')
        {
            out += "\"\"";
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        }
        else
            out += text[i];
    }
    return out;
}

// The number of top-level arguments of the call whose "(" is at open, or -1 when unclosed.
int argumentCount (const std::string& code, size_t open)
{
    int depth = 0, commas = 0;
    bool any = false;
    for (size_t i = open; i < code.size(); ++i)
    {
        const char c = code[i];
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
        {
            if (--depth == 0)
                return any ? commas + 1 : 0;
        }
        else if (c == ',' && depth == 1)
            ++commas;
        else if (depth >= 1 && ! std::isspace (static_cast<unsigned char> (c)))
            any = true;
    }
    return -1;
}

// Each synchronous modal call in code, as "name at offset".
std::vector<std::string> modalCalls (const std::string& text)
{
    const auto code = codeOnly (text);
    std::vector<std::string> found;
    // Always synchronous.
    static const std::regex always (R"(\b(runModalLoop|browseForFileToOpen|browseForFileToSave|browseForMultipleFilesToOpen|browseForDirectory|browseForMultipleFilesOrDirectories|showMessageBox|showNativeDialogBox|showYesNoBox)\s*\()");
    for (std::sregex_iterator it (code.begin(), code.end(), always), end; it != end; ++it)
        found.push_back ((*it)[1].str() + " at " + std::to_string (it->position()));
    // A menu's or a window's show(), which waits for the answer.
    static const std::regex show (R"((\.|->|::)\s*(show|showAt)\s*\()");
    for (std::sregex_iterator it (code.begin(), code.end(), show), end; it != end; ++it)
        found.push_back ((*it)[2].str() + " at " + std::to_string (it->position()));
    // Asynchronous only when given a callback: the 7th argument of an OK/cancel box, the 8th
    // of a yes/no/cancel box.
    static const std::regex box (R"(\b(showOkCancelBox|showYesNoCancelBox)\s*\()");
    for (std::sregex_iterator it (code.begin(), code.end(), box), end; it != end; ++it)
    {
        const int needed = (*it)[1].str() == "showOkCancelBox" ? 7 : 8;
        const size_t open = static_cast<size_t> (it->position() + it->length() - 1);
        if (argumentCount (code, open) < needed)
            found.push_back ((*it)[1].str() + " without a callback at " + std::to_string (it->position()));
    }
    return found;
}
} // namespace

TEST (NoModalLoops, TheCheckTellsSynchronousCallsFromAsynchronousOnes)
{
    struct Case { const char* code; bool modal; };
    const Case cases[] = {
        { "menu.show();", true },
        { "m.showAt (&button);", true },
        { "juce::PopupMenu::show ();", true },
        { "menu.showMenuAsync (juce::PopupMenu::Options(), cb);", false },
        { "box->runModalLoop();", true },
        { "chooser.browseForFileToSave (true);", true },
        { "chooser.launchAsync (flags, cb);", false },
        { "juce::AlertWindow::showMessageBox (icon, t, m);", true },
        { "juce::AlertWindow::showMessageBoxAsync (icon, t, m, \"OK\", this);", false },
        { "AlertWindow::showOkCancelBox (icon, t, m, a, b, this);", true },
        { "AlertWindow::showOkCancelBox (icon, t, m, a, b, this, ModalCallbackFunction::create ([] (int) {}));", false },
        { "AlertWindow::showOkCancelBox (icon, t, m, f (a, b), b, nullptr, cb);", false },
        { "AlertWindow::showYesNoCancelBox (icon, t, m, a, b, c, this);", true },
        { "AlertWindow::showYesNoCancelBox (icon, t, m, a, b, c, this, cb);", false },
        { "AlertWindow::showAsync (options, cb);", false },
        { "// menu.show();\n/* box->runModalLoop(); */ x = \"menu.show()\";", false },
        { "setVisible (true); showAbout(); showThemeMenu();", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (! modalCalls (c.code).empty(), c.modal) << c.code;
}

TEST (NoModalLoops, PluginSourcesCallNoSynchronousModalApi)
{
    const juce::File src (DORNEO_SOURCE_DIR "/src");
    ASSERT_TRUE (src.isDirectory());
    int scanned = 0;
    for (const auto& f : src.findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
    {
        ++scanned;
        for (const auto& call : modalCalls (f.loadFileAsString().toStdString()))
            ADD_FAILURE() << f.getRelativePathFrom (src) << ": " << call;
    }
    EXPECT_GT (scanned, 20) << "the sources were not found";
}
