// One file placed in a project the cheapest way the file system allows: a reflink (FICLONE: its
// own copy that shares the blocks until either is changed), else a hard link, else a copy
// (copy_file_range, or read and write where the kernel cannot copy between the two file systems).
// A hard link is the same file under two names: an editor that rewrites a file in place changes the
// stem in the library too (one that saves a new file and renames it, as most do, parts them). Live
// itself never writes into a sample it plays, and a carried project (copied to the Live computer)
// gets a real copy; weighed against copying every week's set of a few hundred stems, a hard link is
// taken where a reflink is not to be had.
//
// A reflink or a copy is written under a name of its own in the staging folder until its last byte
// is in and it has the stem's time, then renamed to its place, so a file under its own name is
// always whole.
#pragma once

#include "helper/generation/CollectorFileSystem.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace cvl::helper {

class FilePlacer {
public:
    enum class Way { cloned, linked, copied };
    struct Placing {
        QString source;
        QByteArray destination;
        QByteArray staging; // the job's staging folder, where a reflink or a copy is written first
        const struct stat& known; // the source as the carry first found it
    };
    struct Outcome {
        int error = 0; // an errno value; the rest holds only without one
        Way way = Way::copied;
        qint64 size = 0; // what the file counts for in the progress
        qint64 bytesCopied = 0;
    };
    // Told of each hard link made to one of the watched sources: the file's source, its status just
    // before the link and the link's just after. Only those are looked at: two status calls a file.
    using LinkWatcher = std::function<void(const QString& source, const struct stat& before, const struct stat& after)>;

    explicit FilePlacer(CollectorFileSystem& fs);

    void watchLinks(std::set<QString> sources, LinkWatcher watcher)
    {
        watchedSources_ = std::move(sources);
        linkWatcher_ = std::move(watcher);
    }
    // Places one file. Each file it makes is added to `made` as it is made (a copy under its
    // staging name until it is renamed into place), so a failure can take it away. `copied`: bytes
    // of a copy written.
    Outcome place(const Placing& placing, std::vector<QByteArray>& made, const std::function<void(qint64)>& copied);
    // A new name in `staging` for a file being written (".carrying").
    QByteArray partialIn(const QByteArray& staging)
    {
        return staging + '/' + QByteArray::number(partials_++) + ".carrying";
    }

private:
    struct Opened;
    std::optional<Outcome> link(const Placing& placing, dev_t device, std::vector<QByteArray>& made);
    std::optional<Outcome> clone(const Placing& placing, const Opened& in, std::vector<QByteArray>& made);
    Outcome copy(const Placing& placing, const Opened& in, std::vector<QByteArray>& made,
        const std::function<void(qint64)>& copied);
    // A new file at a new staging name, in `made`: its descriptor, or -errno.
    int create(const Placing& placing, QByteArray& partial, std::vector<QByteArray>& made);
    // The data of `in` (its holes left as holes) into `out`: 0 or an errno value.
    int copyData(int in, int out, off_t size, qint64& bytesCopied, const std::function<void(qint64)>& copied);

    CollectorFileSystem& fs_;
    std::set<dev_t> noClone_; // source file systems FICLONE refused
    std::set<dev_t> noLink_;
    std::set<QString> watchedSources_;
    LinkWatcher linkWatcher_;
    int partials_ = 0; // files started in the staging folder
};

// The file written at `partial` (`made`'s last entry) given the stem's `modified` time, which the
// set records as its LastModDate, closed and renamed to `destination`: 0 or an errno value.
int publishPlacedFile(int out, const struct stat& stem, const QByteArray& partial, const QByteArray& destination,
    std::vector<QByteArray>& made);

} // namespace cvl::helper
