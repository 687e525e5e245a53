/*
 * Pins down the path helpers with literal paths and no files on disk. The containment tests go
 * from the plain comparison, through the trimming variant, to containsPath, which reads its root
 * from a SetBuilderFileAccessState and also needs that state to be enabled. The last test covers
 * the two helpers that go the other way and derive a folder from a path.
 */
#include "sources/access/SourceAccessPaths.h"

#include "AccessTestPrinters.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(SourceAccessPaths, ContainmentComparesWholeComponents)
{
    struct Case {
        QString path;
        QString root;
        bool inside;
    };
    // Both sides are reduced before they are compared. The root /Music/Song/.. becomes /Music and
    // so holds /Music/a.wav, while /Music/Song/../../etc/passwd becomes /etc/passwd and falls
    // outside.
    const Case cases[] = {
        { u"/Music/Songs"_s, u"/Music"_s, true },
        { u"/MusicOld/a.wav"_s, u"/Music"_s, false }, // a shared prefix is not a shared folder
        { u"/Music"_s, u"/Music"_s, true }, { u"/Music"_s, u"/Music/"_s, true },
        { u"/Music/a.wav"_s, u"/Music//"_s, true }, { u"/Music/./Song/a.wav"_s, u"/Music/Song"_s, true },
        { u"/Music/Song/../../etc/passwd"_s, u"/Music"_s, false }, // ".." cannot climb out of the root
        { u"/Music/a.wav"_s, u"/Music/Song/.."_s, true }, { u"/music/a.wav"_s, u"/Music"_s, false }, // case-sensitive
        { u"/anything/at/all"_s, u"/"_s, true },
        { u"/Music"_s, u"/Music/Song"_s, false }, // a root is not inside its own sub-folder
        { u"Music/a.wav"_s, u"/Music"_s, false }, // relative paths stay relative
        { u"/Music/a.wav"_s, u""_s, false }, // an empty root names no folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path + u" in "_s + c.root).toStdString());
        EXPECT_EQ(isPathInsideRoot(c.path, c.root), c.inside);
    }
}

TEST(SourceAccessPaths, TrimmedContainmentTrimsAndRefusesBlankSides)
{
    EXPECT_TRUE(isPathInsideTrimmedRoot(u" /Music/a.wav\n"_s, u"\t/Music "_s));
    // The root "/" holds any absolute path, so the refusal here comes from the blank path and not
    // from a mismatch.
    EXPECT_FALSE(isPathInsideTrimmedRoot(u"   "_s, u"/"_s));
    EXPECT_FALSE(isPathInsideTrimmedRoot(u"/Music/a.wav"_s, u" \n"_s));
    // The untrimmed test sees the leading space as part of the first component.
    EXPECT_FALSE(isPathInsideRoot(u" /Music/a.wav"_s, u"/Music"_s));
}

TEST(SourceAccessPaths, FileAccessRootContainsOnlyWhenEnabledWithARootAndAPath)
{
    SetBuilderFileAccessState state;
    state.isEnabled = true;
    state.selectedRootPath = u"/Music"_s;
    EXPECT_TRUE(containsPath(state, u"/Music/Song/Song.als"_s));
    EXPECT_FALSE(containsPath(state, u"/MusicOld/Song.als"_s));
    EXPECT_FALSE(containsPath(state, std::nullopt));
    EXPECT_FALSE(containsPath(state, u" "_s));

    // This and the two variants below copy the working state and break one condition each, with a
    // path that was accepted above, so a false result points to that condition.
    SetBuilderFileAccessState disabled = state;
    disabled.isEnabled = false;
    EXPECT_FALSE(containsPath(disabled, u"/Music/Song/Song.als"_s));

    SetBuilderFileAccessState withoutRoot = state;
    withoutRoot.selectedRootPath.reset();
    EXPECT_FALSE(containsPath(withoutRoot, u"/Music/Song/Song.als"_s));

    SetBuilderFileAccessState blankRoot = state;
    // The optional holds a value here, so testing for its presence alone would not catch the empty
    // root.
    blankRoot.selectedRootPath = u""_s;
    EXPECT_FALSE(containsPath(blankRoot, u"/Music/Song/Song.als"_s));
}

TEST(SourceAccessPaths, ParentAndInferredMediaRoot)
{
    EXPECT_EQ(parentFolderPath(u" /Music/Song/Song.als "_s), u"/Music/Song"_s);
    EXPECT_EQ(parentFolderPath(u"/Music/Song/./x/../Song.als"_s), u"/Music/Song"_s);
    EXPECT_EQ(parentFolderPath(u"/Song.als"_s), u"/"_s);
    // A bare file name has no folder part; the result is no value rather than an empty string or
    // ".".
    EXPECT_EQ(parentFolderPath(u"Song.als"_s), std::nullopt);
    EXPECT_EQ(parentFolderPath(u"  "_s), std::nullopt);

    struct Case {
        QString path;
        std::optional<QString> root;
    };
    // Imported, Recorded and Processed step up two levels when they sit in Samples, in any letter
    // case: /P/samples/RECORDED/ gives /P. Other folders step up one, so Samples/Freeze gives
    // /P/Samples and Audio/Imported gives /P/Audio.
    const Case cases[] = {
        { u"/P/Samples/Imported"_s, u"/P"_s },
        { u"/P/samples/RECORDED/"_s, u"/P"_s },
        { u"/P/Samples/Processed"_s, u"/P"_s },
        { u"/P/Samples/Freeze"_s, u"/P/Samples"_s },
        { u"/P/Audio/Imported"_s, u"/P/Audio"_s },
        { u"/P/Stems"_s, u"/P"_s },
        { u" "_s, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(inferredMediaRootPath(c.path), c.root);
    }
}
