/*
 * Converts one media reference between its struct and a JSON object; both directions spell the
 * same three keys, so renaming a key in one alone would stop written references from being read
 * back.
 */
#include "sources/SetBuilderSourceMediaReference.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderSourceMediaReference SetBuilderSourceMediaReference::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderSourceMediaReference reference;
    reference.path = object.get<QString>(u"path"_s);
    reference.exists = object.get<bool>(u"exists"_s);
    reference.accessible = object.get<bool>(u"accessible"_s);
    return reference;
}

QJsonObject SetBuilderSourceMediaReference::toJson() const
{
    return cvl::json::ObjectWriter().set(u"path"_s, path).set(u"exists"_s, exists).set(u"accessible"_s, accessible);
}
