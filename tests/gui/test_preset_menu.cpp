// The preset menu, its handlers and the save dialog, driven through stand-ins for zenity
// and xdg-open.
#include "MenuTestUtil.h"

#include "look/MenuTexts.h"
#include "state/Presets.h"

using namespace guitest;

namespace
{
using Lines = std::vector<std::string>;

// touch makes an empty file in the preset folder, creating the folder first so that a case can
// start from a deleted folder. presetName reads the name the processor keeps as a live property.
class PresetMenu : public MenuTest
{
protected:
    juce::File touch (const juce::String& name)
    {
        presetFolder().createDirectory();
        const auto f = presetFolder().getChildFile (name);
        f.create();
        return f;
    }
    juce::String presetName() { return processor.liveProperty ("presetName").toString(); }
};
} // namespace

TEST_F (PresetMenu, ContentsAndOrderInBothLanguages)
{
    // Each expected line is an item ID and its text as describe prints them, with --- for
    // separators, brackets for section headers and (disabled) for inactive items. ID 1 is Init, 2
    // the empty placeholder, 3 Save, 4 Open folder, and files are numbered from 1000.
    struct Case { const char* what; std::vector<const char*> files; bool en; Lines expected; };
    // In the third case, X.DNPRESET, notes.txt and .#a.dnpreset are dropped. That leaves Warm, Zed
    // and a, numbered 1000 to 1002 in that order.
    const Case cases[] = {
        { "no folder", {}, true,
          { "1 Init (default settings)", "---", "[My presets]", "2 (none yet) (disabled)", "---", "3 Save preset...", "4 Open the presets folder" } },
        { "no folder", {}, false,
          { "1 Init (valores por defecto)", "---", "[Mis presets]", "2 (todav\xc3\xad" "a no hay ninguno) (disabled)", "---", "3 Guardar preset...",
            "4 Abrir la carpeta de presets" } },
        // Code-point order: capitals first. Only the exact lower-case extension, no hidden files.
        { "files", { "a.dnpreset", "Zed.dnpreset", "X.DNPRESET", "notes.txt", ".#a.dnpreset", "Warm.dnpreset" }, true,
          { "1 Init (default settings)", "---", "[My presets]", "1000 Warm", "1001 Zed", "1002 a", "---", "3 Save preset...",
            "4 Open the presets folder" } },
        { "files", { "a.dnpreset", "Zed.dnpreset" }, false,
          { "1 Init (valores por defecto)", "---", "[Mis presets]", "1000 Zed", "1001 a", "---", "3 Guardar preset...",
            "4 Abrir la carpeta de presets" } },
    };
    for (const auto& c : cases)
    {
        // Each case rebuilds the folder from nothing, so files from one case never reach the next.
        presetFolder().deleteRecursively();
        for (const auto* f : c.files)
            touch (f);
        EXPECT_EQ (describe (DorneoContent::buildPresetMenu (presets::listPresets (presetFolder()), c.en)), c.expected)
            << c.what << (c.en ? " en" : " es");
    }
    // An empty folder is like a missing one.
    presetFolder().deleteRecursively();
    presetFolder().createDirectory();
    // Index 3 is the first line after Init, the separator and the header.
    EXPECT_EQ (describe (DorneoContent::buildPresetMenu (presets::listPresets (presetFolder()), true))[3], "2 (none yet) (disabled)");
}

TEST_F (PresetMenu, ThousandsOfFilesStayAUsableMenu)
{
    // This creates 3000 empty files named P0000 to P2999.
    for (int i = 0; i < 3000; ++i)
        touch (juce::String::formatted ("P%04d.dnpreset", i));
    const auto lines = describe (DorneoContent::buildPresetMenu (presets::listPresets (presetFolder()), true));
    // kMaxPresetItems file lines plus seven others: Init, the header, the More line, two
    // separators, Save and Open.
    ASSERT_EQ (lines.size(), static_cast<size_t> (DorneoContent::kMaxPresetItems + 7));
    EXPECT_EQ (lines[3], "1000 P0000");
    // File lines run from index 3 to 2 + kMaxPresetItems. Having P0499 (ID 1499) at the end means
    // 500 items are listed, leaving 3000 - 500 = 2500 for the More line.
    EXPECT_EQ (lines[static_cast<size_t> (2 + DorneoContent::kMaxPresetItems)], "1499 P0499");
    EXPECT_EQ (lines[static_cast<size_t> (3 + DorneoContent::kMaxPresetItems)], "5 More in the presets folder: 2500 (disabled)");
    EXPECT_EQ (lines.back(), "4 Open the presets folder");
}

TEST_F (PresetMenu, ChosenThroughTheShownMenu)
{
    set ("mix", 40.0f);
    content().presetButton.triggerClick();
    // The button opens the menu asynchronously, so the test pumps messages until its window
    // exists.
    ASSERT_TRUE (pumpUntil ([] { return openMenuWindow() != nullptr; }));
    auto* menu = openMenuWindow();
    // Down highlights the first item, Init, and Return picks it.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([this] { return value ("mix") != 40.0f; })) << "Init was not applied";
    // Init puts mix back to its default, converted from the parameter's normalised default into
    // its own units.
    EXPECT_FLOAT_EQ (value ("mix"), processor.apvts.getParameter ("mix")->convertFrom0to1 (processor.apvts.getParameter ("mix")->getDefaultValue()));
}

// The host may close the editor between the menu's answer and its callback.
TEST_F (PresetMenu, EditorClosedBeforeTheMenuAnswers)
{
    set ("mix", 40.0f);
    content().showPresetMenu();
    ASSERT_TRUE (pumpUntil ([] { return openMenuWindow() != nullptr; }));
    auto* menu = openMenuWindow();
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The editor is destroyed after the menu has answered but before the answer is delivered; the
    // two pumps give the callback its chance to run.
    editor.reset();
    pump();
    pump();
    EXPECT_FLOAT_EQ (value ("mix"), 40.0f) << "the answer reached a closed editor";
}

TEST_F (PresetMenu, InitLoadAndStaleChoices)
{
    set ("mix", 40.0f);
    presets::savePreset (processor, presetFolder().getChildFile ("Forty.dnpreset"));
    set ("mix", 70.0f);
    processor.setLiveProperty ("presetName", "Before");
    auto files = presets::listPresets (presetFolder());
    ASSERT_EQ (files.size(), 1);

    content().handlePresetChoice (1001, files, presetFolder()); // past the list
    content().handlePresetChoice (0, files, presetFolder());    // dismissed
    content().handlePresetChoice (2, files, presetFolder());    // "(none yet)"
    // None of the three out-of-range or inactive choices changes a value or the shown name.
    EXPECT_FLOAT_EQ (value ("mix"), 70.0f);
    EXPECT_EQ (presetName(), "Before");

    // 1000 is the first and only file, Forty.
    content().handlePresetChoice (1000, files, presetFolder());
    EXPECT_FLOAT_EQ (value ("mix"), 40.0f);
    EXPECT_EQ (presetName(), "Forty");

    // Deleted between the menu and the choice: nothing.
    set ("mix", 70.0f);
    processor.copyLiveState(); // as the release of the mouse does
    // The file is deleted while the old list still names it.
    files.getReference (0).deleteFile();
    content().handlePresetChoice (1000, files, presetFolder());
    EXPECT_FLOAT_EQ (value ("mix"), 70.0f);
    EXPECT_EQ (presetName(), "Forty");

    // Init clears the shown preset name.
    content().handlePresetChoice (1, files, presetFolder());
    EXPECT_NE (value ("mix"), 70.0f);
    EXPECT_EQ (presetName(), "");
    // A single undo step reverts the whole Init.
    processor.undoStep (false);
    EXPECT_FLOAT_EQ (value ("mix"), 70.0f) << "one undo takes Init back";
}

TEST_F (PresetMenu, SaveThroughTheDialog)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The dialog will answer with Warm.txt; the save must turn this into Warm.dnpreset.
    ScopedEnv answer ("ZENITY_ANSWER", presetFolder().getChildFile ("Warm.txt").getFullPathName().toRawUTF8());
    set ("mix", 33.0f);
    // Choice 3 is Save, and it needs no file list.
    content().handlePresetChoice (3, {}, presetFolder());
    const auto warm = presetFolder().getChildFile ("Warm.dnpreset");
    ASSERT_TRUE (pumpUntil ([&] { return warm.existsAsFile(); })) << "nothing saved";
    EXPECT_FALSE (presetFolder().getChildFile ("Warm.txt").exists());
    EXPECT_TRUE (pumpUntil ([this] { return presetName() == "Warm"; }));

    const auto call = stubs.zenityCall();
    // The first recorded entry is the folder the dialog was started in, while the test process's
    // own working folder must stay as it was.
    EXPECT_EQ (call[0], presetFolder().getFullPathName()) << "zenity starts in the preset folder";
    EXPECT_TRUE (call.contains ("--save"));
    EXPECT_TRUE (call.contains ("--title=Save preset"));
    EXPECT_TRUE (call.contains ("--filename=Preset.dnpreset")) << call.joinIntoString (" ");
    EXPECT_FALSE (call.contains ("--confirm-overwrite")) << "refused by some zenity releases";
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), cwd) << "the host's working folder changed";

    // The next save proposes the name shown; the same file again is asked about first.
    stubs.zenityLog.deleteFile();
    set ("mix", 44.0f);
    content().handlePresetChoice (3, {}, presetFolder());
    // The answer still names Warm, which now matches the existing Warm.dnpreset, so a question
    // must come before any write.
    ASSERT_TRUE (pumpUntil ([] { return modalAlert() != nullptr; })) << "no question before replacing";
    EXPECT_TRUE (stubs.zenityCall().contains ("--filename=Warm.dnpreset"));
    auto* question = modalAlert();
    EXPECT_TRUE (question->getDescription().contains ("Warm.dnpreset"));
    EXPECT_EQ (dominantColour (*question).toString(), ui::panel.toString()) << "the question in the theme's colours";
    ASSERT_NE (buttonIn (*question, "Cancel"), nullptr);
    buttonIn (*question, "Cancel")->triggerClick();
    pumpUntil ([] { return modalAlert() == nullptr; });
    // After Cancel, the file still holds the first save's mix of 33.
    EXPECT_EQ (presets::readPreset (processor, warm).getChildWithProperty ("id", "mix")["value"].toString(), "33.0");

    content().handlePresetChoice (3, {}, presetFolder());
    ASSERT_TRUE (pumpUntil ([] { return modalAlert() != nullptr; }));
    buttonIn (*modalAlert(), "Replace")->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return presets::readPreset (processor, warm).getChildWithProperty ("id", "mix")["value"].toString() == "44.0"; }))
        << "not replaced after Replace";

    // A dialog closed without a choice changes nothing.
    ScopedEnv cancel ("ZENITY_ANSWER", nullptr);
    processor.setLiveProperty ("presetName", "Shown");
    stubs.zenityLog.deleteFile();
    content().handlePresetChoice (3, {}, presetFolder());
    // The test waits until the log shows that the dialog ran, then pumps once more so its empty
    // answer is handled.
    ASSERT_TRUE (pumpUntil ([this] { return stubs.zenityLog.existsAsFile(); }));
    pump();
    EXPECT_EQ (presetName(), "Shown");
    EXPECT_EQ (presets::listPresets (presetFolder()).size(), 1);
}

TEST_F (PresetMenu, EditorClosedWhileTheDialogOrTheQuestionIsOpen)
{
    ScopedEnv answer ("ZENITY_ANSWER", presetFolder().getChildFile ("Kept.dnpreset").getFullPathName().toRawUTF8());
    content().handlePresetChoice (3, {}, presetFolder());
    editor.reset(); // the dialog goes with its owner
    pump();
    EXPECT_FALSE (presetFolder().getChildFile ("Kept.dnpreset").exists());

    // The fixture is set up again to get a fresh editor for the second half.
    SetUp();
    // An empty Kept.dnpreset already exists, so saving to it raises the question.
    touch ("Kept.dnpreset");
    content().handlePresetChoice (3, {}, presetFolder());
    ASSERT_TRUE (pumpUntil ([] { return modalAlert() != nullptr; }));
    editor.reset(); // the question goes with its editor
    pump();
    EXPECT_EQ (modalAlert(), nullptr);
    // A size of 0 shows the empty file was not overwritten after its editor closed.
    EXPECT_EQ (presetFolder().getChildFile ("Kept.dnpreset").getSize(), 0) << "written for a closed editor";
}

// The folder is handed to xdg-open as one argument, never through a shell: a path with
// spaces, quotes and a command substitution opens that folder and runs nothing.
TEST_F (PresetMenu, OpenFolderWithoutAShell)
{
    // The folder name holds spaces, double and single quotes, a $(...) substitution and backticks.
    // Each substitution would create a marker file if a shell ever ran it.
    const auto docs = home.dir.getChildFile ("My \"Docs\" $(touch pwned) `touch pwned2` 'x'");
    ASSERT_TRUE (docs.createDirectory());
    // Pointing the documents folder here makes userPresetFolder resolve beneath it.
    home.dir.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"" + docs.getFullPathName() + "\"\n");
    const auto folder = DorneoAudioProcessor::userPresetFolder();
    ASSERT_TRUE (folder.getFullPathName().startsWith (docs.getFullPathName()));

    // Choice 4 opens the folder and needs no file list.
    content().handlePresetChoice (4, {}, folder);
    const auto call = stubs.openCall();
    // The record has exactly two entries, and the second is the full path, so it was passed as one
    // argument and not split at spaces.
    ASSERT_EQ (call.size(), 2) << call.joinIntoString ("|");
    EXPECT_EQ (call[0], "1");
    EXPECT_EQ (call[1], folder.getFullPathName());
    EXPECT_TRUE (folder.isDirectory()) << "created to be opened";
    pump();
    // No marker file may exist in any folder where a shell could have run.
    for (const auto& where : { juce::File::getCurrentWorkingDirectory(), home.dir, docs, folder })
    {
        EXPECT_FALSE (where.getChildFile ("pwned").exists()) << where.getFullPathName();
        EXPECT_FALSE (where.getChildFile ("pwned2").exists()) << where.getFullPathName();
    }
}
