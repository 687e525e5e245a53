// The guide listener, the process a guide is listened to in: the engine program started as the
// listener answers as listening in the engine itself would, for any file name; a listener that
// crashes, hangs, floods or answers what no analysis holds costs that guide's analysis, with the
// reason, and is ended and waited for; it runs within its limits and with none of the engine's files.
#include "helper/common/GuideListening.h"
#include "GuideCorpus.h"

#include "helper/guide/GuideListener.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace cvl::helper;
using namespace cvl::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A listener that is a shell script: it is given the listener's arguments as $1 ("--listen-to-guide"),
// $2 (the language) and $3 (the file).
GuideListener script(const QString& text, std::chrono::milliseconds timeLimit = std::chrono::seconds { 20 })
{
    GuideListener listener;
    listener.program = u"/bin/sh"_s;
    listener.arguments = { u"-c"_s, text, u"listener"_s };
    listener.timeLimit = timeLimit;
    return listener;
}

// The listener whose process id is in `pidFile` is gone, and reaped: no such process, not even a
// zombie.
void expectGoneAndReaped(const QString& pidFile)
{
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(GuideListener, TheEngineProgramAnswersAsListeningHereWouldForAnyFileName)
{
    if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    const QString made = makeGuide({ u"short"_s, u"es"_s, u"es"_s, 165, 120, 4, 10,
        { { 1, u"Intro"_s, u"Intro"_s }, { 5, u"Coro"_s, u"Chorus"_s } }, 0.03, 0.004, true, 5 });
    ASSERT_FALSE(made.isEmpty());
    QTemporaryDir dir;
    // A name the listener must take as a file, never as an option or as two words.
    const QString guide = dir.filePath(u"-Guía del coro; $(true).wav"_s);
    ASSERT_TRUE(QFile::copy(made, guide));

    const GuideAnalysis here = listenToGuideHere(guide, GuideLanguage::spanish);
    const GuideAnalysis apart = listenToGuide(guide, GuideLanguage::spanish, engineGuideListener());
    ASSERT_EQ(apart.outcome, GuideAnalysis::Outcome::cues) << apart.problem.toStdString();
    EXPECT_EQ(apart.outcome, here.outcome);
    EXPECT_DOUBLE_EQ(apart.audioSeconds, here.audioSeconds);
    ASSERT_EQ(apart.cues.size(), here.cues.size());
    for (size_t n = 0; n < here.cues.size(); ++n) {
        EXPECT_EQ(apart.cues[n].meaning, here.cues[n].meaning);
        EXPECT_DOUBLE_EQ(apart.cues[n].startSeconds, here.cues[n].startSeconds);
        EXPECT_DOUBLE_EQ(apart.cues[n].confidence, here.cues[n].confidence);
    }

    // A file it cannot read is its answer too, not the listener's failure.
    const GuideAnalysis missing = listenToGuide(dir.filePath(u"missing.wav"_s), GuideLanguage::english, engineGuideListener());
    EXPECT_EQ(missing.outcome, GuideAnalysis::Outcome::failed);
    EXPECT_TRUE(missing.problem.startsWith(u"The guide could not be read"_s)) << missing.problem.toStdString();
}

TEST(GuideListener, AListenerThatFailsCostsThatGuidesAnalysisWithTheReason)
{
    const QByteArray madeUp = R"({"outcome":"cues","problem":"","audio_seconds":10,"cues":[{"name":"<b>Verse</b>","number":0,"start":1,"end":2,"confidence":1}],"doubtful":[]})";
    const struct {
        const char* what;
        GuideListener listener;
        QString problem; // what the reason starts with
    } cases[] = {
        { "crashes", script(u"kill -SEGV $$"_s), u"Listening to the guide crashed (Segmentation fault)"_s },
        { "aborts", script(u"kill -ABRT $$"_s), u"Listening to the guide crashed (Aborted)"_s },
        { "hangs", script(u"exec sleep 60"_s, std::chrono::milliseconds { 300 }),
            u"Listening to the guide took longer than 0.3 s"_s },
        { "hangs after answering", script(u"echo '{}'; exec sleep 60 >&-"_s, std::chrono::milliseconds { 300 }),
            u"Listening to the guide took longer than 0.3 s"_s },
        { "floods", script(u"exec yes"_s), u"The guide listener said more than an analysis holds"_s },
        { "ends with an error", script(u"exit 3"_s), u"The guide listener ended with status 3"_s },
        { "answers no JSON", script(u"echo 'Segmentation fault'"_s), u"The guide listener's answer could not be read"_s },
        { "answers a cue no vocabulary has", script(u"printf '%s' '"_s + QString::fromUtf8(madeUp) + u"'"_s),
            u"The guide listener's answer could not be read"_s },
        { "is no program", GuideListener { u"/nonexistent/listener"_s }, u"The guide listener ended with status 127"_s },
        { "is not set up", GuideListener {}, u"No guide listener is set up"_s },
    };
    for (const auto& c : cases) {
        const GuideAnalysis analysis = listenToGuide(u"/tmp/guide.wav"_s, GuideLanguage::english, c.listener);
        EXPECT_EQ(analysis.outcome, GuideAnalysis::Outcome::failed) << c.what;
        EXPECT_TRUE(analysis.cues.empty()) << c.what;
        EXPECT_TRUE(analysis.problem.startsWith(c.problem)) << c.what << ": " << analysis.problem.toStdString();
    }
}

TEST(GuideListener, AnOverrunningListenerIsEndedAndWaitedFor)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"pid"_s);
    const GuideAnalysis analysis = listenToGuide(pidFile, GuideLanguage::english,
        script(u"echo $$ > \"$3\"; exec sleep 60"_s, std::chrono::milliseconds { 300 }));
    EXPECT_EQ(analysis.outcome, GuideAnalysis::Outcome::failed);
    expectGoneAndReaped(pidFile);
}

TEST(GuideListener, TheListenerRunsWithinItsLimitsAndWithNoneOfTheEnginesFiles)
{
    const int engineFile = ::open("/dev/null", O_RDONLY); // as a file opened without O_CLOEXEC
    ASSERT_GE(engineFile, 3);
    // The engine's file is looked for first, by the listener itself: a command substitution's
    // pipe takes the shell's lowest free numbers, which the file's number may be, and the shell
    // closes its end of the pipe only some time after the substitution has started.
    GuideListener listener = script(u"if test -e /proc/self/fd/%1; then engine=leaked; else engine=closed; fi; "
                                    u"printf '{\"outcome\":\"failed\",\"problem\":\"%s %s %s %s\",\"audio_seconds\":0,\"cues\":[],\"doubtful\":[]}' "
                                    u"\"$(ulimit -v)\" \"$(ulimit -c)\" \"$(ulimit -t)\" \"$engine\""_s.arg(engineFile),
        std::chrono::seconds { 20 });
    listener.memoryBytes = std::int64_t { 300 } << 20;
    const GuideAnalysis analysis = listenToGuide(u"/tmp/guide.wav"_s, GuideLanguage::english, listener);
    ::close(engineFile);
    ASSERT_EQ(analysis.outcome, GuideAnalysis::Outcome::failed);
    // Address space in KiB, no core file, 20 s of processor; the engine's file closed.
    EXPECT_EQ(analysis.problem, u"307200 0 20 closed"_s);
}

} // namespace

// A job cancelled or an engine stopping while a guide is listened to ends the listener by its
// process id at once instead of waiting out its time: the analysis fails saying it was stopped,
// and the listener is gone and reaped.
TEST(GuideListener, AStoppedJobEndsItsListenerAtOnce)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(u"pid"_s);
    // Stopped once the listener has said who it is: the check is asked while it hangs.
    const auto started = [&pidFile] { return QFileInfo(pidFile).size() > 0; };
    const ListeningStopCheck stop(started);
    const GuideAnalysis analysis = listenToGuide(pidFile, GuideLanguage::english,
        script(u"echo $$ > \"$3\"; exec sleep 60"_s, std::chrono::seconds { 60 }));
    EXPECT_EQ(analysis.outcome, GuideAnalysis::Outcome::failed);
    EXPECT_EQ(analysis.problem, u"Listening to the guide was stopped."_s);
    expectGoneAndReaped(pidFile);
}
