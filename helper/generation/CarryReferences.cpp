/*
 * Rewrites sample references so that they name files inside the new project. Stem clips are
 * changed in the document model by pointClipsAt, through a lookup by source path. Template samples
 * are changed in the element tree: forEachSampleReference finds the references, and
 * carryTemplateReference settles one at a time, asking its callback for a place only once a source
 * file is found.
 */
#include "helper/generation/CarryReferences.h"

#include <QFileInfo>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

void pointClipsAt(LiveSetDocument& document, const QString& projectFolder,
    const std::function<const CarriedPlace*(const QString& source)>& placeOf)
{
    for (LiveSetAudioTrack& track : document.tracks) {
        for (LiveSetAudioClip& clip : track.clips) {
            // Looked up before the paths below are overwritten, since the source path is the key.
            const CarriedPlace* place = placeOf(QFileInfo(clip.sample.absolutePath).absoluteFilePath());
            if (place == nullptr) {
                continue;
            }
            clip.sample.relativePath = place->relative;
            clip.sample.absolutePath = projectFolder + u'/' + place->relative;
            if (const std::optional<DecodedWav>& wav = place->decoded) {
                clip.sample.fileSize = decodedWavBytes(*wav);
                clip.sample.frames = wav->frames;
                clip.sample.sampleRate = wav->sampleRate;
                clip.sample.channels = wav->channels;
                // Divided as double: 72000 frames at 48000 give 1.5 seconds, not 1.
                clip.sample.durationSeconds = double(wav->frames) / wav->sampleRate;
            }
        }
    }
}

void forEachSampleReference(LiveSetElement& root, const std::function<void(LiveSetElement& fileRef)>& each)
{
    std::vector<LiveSetElement*> pending { &root };
    while (!pending.empty()) {
        LiveSetElement& node = *pending.back();
        pending.pop_back();
        if (node.name == u"OriginalFileRef"_s) {
            continue;
        }
        if (node.name == u"FileRef"_s) {
            // The callback may change what is inside the reference, which is not searched further,
            // but must leave the elements beside it in place: the stack holds pointers to them.
            each(node);
            continue;
        }
        // Reversed onto the stack, so they come off in document order.
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            pending.push_back(&*child);
        }
    }
}

void carryTemplateReference(LiveSetElement& fileRef, const QDir& templateProject, const QString& projectFolder,
    const std::function<QString(const QString& source)>& place, QStringList& missing)
{
    if (fileRef.child(u"Path"_s) == nullptr) {
        return; // Live 10's
    }
    const QString type = fileRef.value(u"RelativePathType"_s);
    const QString relative = fileRef.value(u"RelativePath"_s);
    const QString path = fileRef.value(u"Path"_s);
    // 3: inside the template's project; 1: outside it, reached with "../". Pack content and Live's
    // own resources are found by Live itself.
    if (type != u"3"_s && type != u"1"_s) {
        return;
    }
    // An empty relative path stays empty; joined to the template's folder it would name that
    // folder itself.
    QString source = relative.isEmpty() ? QString() : QDir::cleanPath(templateProject.absoluteFilePath(relative));
    // Only a type 1 reference falls back on its absolute path. A type 3 one not found in the
    // template's project counts as missing, even where its Path leads to a file.
    if (!QFileInfo(source).isFile() && type == u"1"_s && QFileInfo(path).isFile()) {
        source = path;
    }
    if (source.isEmpty() || !QFileInfo(source).isFile()) {
        missing.append(relative.isEmpty() ? path : relative);
        if (!source.isEmpty()) {
            // Rebased from the template's folder to the new one: Samples/a.wav of /x/Old, seen
            // from /x/New, becomes ../Old/Samples/a.wav. With no relative path there is nothing to
            // rebase, and the reference stays as it was.
            fileRef.setValue(u"RelativePath"_s, QDir(projectFolder).relativeFilePath(source));
            fileRef.setValue(u"RelativePathType"_s, u"1"_s);
        }
        return;
    }
    const QString placed = place(source);
    fileRef.setValue(u"RelativePathType"_s, u"3"_s);
    fileRef.setValue(u"RelativePath"_s, placed);
    fileRef.setValue(u"Path"_s, projectFolder + u'/' + placed);
    fileRef.setValue(u"Type"_s, u"2"_s); // a POSIX path, as the writer marks the stems'
}

} // namespace cvl::helper
