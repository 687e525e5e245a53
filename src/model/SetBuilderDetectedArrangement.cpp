#include "model/SetBuilderDetectedArrangement.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderDetectedArrangement SetBuilderDetectedArrangement::fromAnalysis(const AttachedALSAnalysis& analysis)
{
    SetBuilderDetectedArrangement arrangement;
    arrangement.sectionCount = static_cast<qint64>(analysis.detectedSections.size());
    arrangement.sectionSource = analysis.detectedSectionSource;
    for (const AttachedALSSection& section : analysis.detectedSections) {
        if (section.name) {
            arrangement.sectionNames.append(*section.name);
        }
    }
    return arrangement;
}

SetBuilderDetectedArrangement SetBuilderDetectedArrangement::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderDetectedArrangement arrangement;
    arrangement.sectionCount = object.get<qint64>(u"section_count"_s);
    arrangement.sectionSource = object.getOptional<QString>(u"section_source"_s);
    arrangement.sectionNames = cvl::json::textList(object, u"section_names"_s);
    return arrangement;
}

QJsonObject SetBuilderDetectedArrangement::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"section_count"_s, sectionCount)
        .setOptional(u"section_source"_s, sectionSource)
        .set(u"section_names"_s, sectionNames);
}
