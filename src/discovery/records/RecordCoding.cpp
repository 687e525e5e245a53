/*
 * Copies a JSON array of strings into a list by index, keeping the order, duplicates and empty
 * strings.
 */
#include "discovery/records/RecordCoding.h"

namespace cvl::discovery {

QStringList decodeTextList(const cvl::json::Value& value)
{
    const cvl::json::Array array = value.toArray();
    QStringList out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        out.append(array.at(i).toString());
    }
    return out;
}

} // namespace cvl::discovery
