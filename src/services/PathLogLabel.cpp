/*
 * Cuts a path or URL down to its last component, so log lines can name a folder without showing
 * where it lies.
 */
#include "services/PathLogLabel.h"

#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

QString logPathLabel(const QString& path)
{
    QStringView view(path);
    // A trailing slash does not make an empty last component; the root stays "/".
    while (view.size() > 1 && view.endsWith(u'/')) {
        view.chop(1);
    }
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and "Stems" stays whole.
    const QStringView last = view == u"/" ? view : view.mid(view.lastIndexOf(u'/') + 1);
    const QString label = cvl::text::trimmed(last);
    return label.isEmpty() ? u"<path>"_s : label;
}

QString logPathLabel(const QUrl& url)
{
    return logPathLabel(url.isLocalFile() ? url.toLocalFile() : url.path());
}

QString pathLogLabel(const std::optional<QString>& path)
{
    if (!path || cvl::text::isBlank(*path)) {
        return u"<none>"_s;
    }
    return logPathLabel(*path);
}
