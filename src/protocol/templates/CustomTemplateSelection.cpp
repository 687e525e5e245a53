/*
 * Reads and writes a user's custom template selection as one flat JSON object. Both functions use
 * the same keys and agree on which are optional: what is read with getOptional is written with
 * setOptional, the rest with get and set. A new field therefore has to go into both, in the
 * matching form.
 */
#include "protocol/templates/CustomTemplateSelection.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

CustomTemplateSelection CustomTemplateSelection::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    CustomTemplateSelection selection;
    selection.generationMode = object.get<QString>(u"generation_mode"_s);
    selection.customTemplateProjectDir = object.get<QString>(u"custom_template_project_dir"_s);
    selection.selectedAlsPath = object.get<QString>(u"selected_als_path"_s);
    // Each of the optional values is read on its own. The index, id and name of a neighbouring
    // track are not checked against each other, so a selection may carry an index and no id.
    selection.insertAfterTrackIndex = object.getOptional<qint64>(u"insert_after_track_index"_s);
    selection.insertBeforeTrackIndex = object.getOptional<qint64>(u"insert_before_track_index"_s);
    selection.insertionConfidence = object.getOptional<double>(u"insertion_confidence"_s);
    selection.insertionReason = object.getOptional<QString>(u"insertion_reason"_s);
    // No fallback here, although the struct itself starts at false: the answer has to be stated in
    // the JSON.
    selection.confirmedByUser = object.get<bool>(u"confirmed_by_user"_s);
    selection.inspectorValidationLevel = object.getOptional<QString>(u"inspector_validation_level"_s);
    // The list is not optional, so "no codes" is an empty list under this key and not a missing
    // key; toJson keeps to that by using set.
    selection.inspectorRiskCodes = object.get<std::vector<QString>>(u"inspector_risk_codes"_s);
    selection.insertAfterTrackId = object.getOptional<QString>(u"insert_after_track_id"_s);
    selection.insertAfterTrackName = object.getOptional<QString>(u"insert_after_track_name"_s);
    selection.insertBeforeTrackId = object.getOptional<QString>(u"insert_before_track_id"_s);
    selection.insertBeforeTrackName = object.getOptional<QString>(u"insert_before_track_name"_s);
    return selection;
}

QJsonObject CustomTemplateSelection::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"generation_mode"_s, generationMode)
        .set(u"custom_template_project_dir"_s, customTemplateProjectDir)
        .set(u"selected_als_path"_s, selectedAlsPath)
        .setOptional(u"insert_after_track_index"_s, insertAfterTrackIndex)
        .setOptional(u"insert_before_track_index"_s, insertBeforeTrackIndex)
        .setOptional(u"insertion_confidence"_s, insertionConfidence)
        .setOptional(u"insertion_reason"_s, insertionReason)
        .set(u"confirmed_by_user"_s, confirmedByUser)
        .setOptional(u"inspector_validation_level"_s, inspectorValidationLevel)
        .set(u"inspector_risk_codes"_s, inspectorRiskCodes)
        .setOptional(u"insert_after_track_id"_s, insertAfterTrackId)
        .setOptional(u"insert_after_track_name"_s, insertAfterTrackName)
        .setOptional(u"insert_before_track_id"_s, insertBeforeTrackId)
        .setOptional(u"insert_before_track_name"_s, insertBeforeTrackName);
}
