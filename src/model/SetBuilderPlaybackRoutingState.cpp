#include "model/SetBuilderPlaybackRoutingState.h"

#include "support/json/JsonEncoder.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

// ---- mapping ----------------------------------------------------------------------------------

SetBuilderPlaybackMapping SetBuilderPlaybackMapping::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderPlaybackMapping mapping;
    mapping.routeID = object.get<QString>(u"route_id"_s);
    mapping.sourceName = object.get<QString>(u"source_name"_s);
    mapping.outputName = object.get<QString>(u"output_name"_s);
    mapping.outputPair = object.getOptional<QString>(u"output_pair"_s);
    mapping.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    return mapping;
}

QJsonObject SetBuilderPlaybackMapping::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"route_id"_s, routeID)
        .set(u"source_name"_s, sourceName)
        .set(u"output_name"_s, outputName)
        .setOptional(u"output_pair"_s, outputPair)
        .set(u"status"_s, status);
}

// ---- route ------------------------------------------------------------------------------------

QString SetBuilderPlaybackRoute::routeID() const
{
    return name + u'-' + outputPair + u'-' + outputLabel.value_or(QString());
}

std::optional<SetBuilderPlaybackMapping> SetBuilderPlaybackRoute::matchingMapping(
    const std::vector<SetBuilderPlaybackMapping>& mappings) const
{
    const QString id = routeID();
    for (const SetBuilderPlaybackMapping& mapping : mappings) {
        if (mapping.routeID == id) {
            return mapping;
        }
    }
    return std::nullopt;
}

std::vector<SetBuilderPlaybackRoute> SetBuilderPlaybackRoute::routes(const AttachedALSAnalysis& analysis)
{
    std::vector<SetBuilderPlaybackRoute> out;
    if (!analysis.routingSummary) {
        return out;
    }
    for (const AttachedALSExternalOutput& output : analysis.routingSummary->externalOutputs) {
        if (output.outputPair && !output.outputPair->isEmpty()) {
            out.push_back({ output.name, *output.outputPair, output.outputLabel });
        }
    }
    return out;
}

std::vector<SetBuilderPlaybackRoute> SetBuilderPlaybackRoute::uniqueRoutes(
    const std::vector<AttachedALSAnalysis>& analyses)
{
    std::vector<SetBuilderPlaybackRoute> out;
    QSet<QString> seen;
    for (const AttachedALSAnalysis& analysis : analyses) {
        for (SetBuilderPlaybackRoute& route : routes(analysis)) {
            const QString id = route.routeID();
            if (!seen.contains(id)) {
                seen.insert(id);
                out.push_back(std::move(route));
            }
        }
    }
    return out;
}

SetBuilderPlaybackRoute SetBuilderPlaybackRoute::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderPlaybackRoute route;
    route.name = object.get<QString>(u"name"_s);
    route.outputPair = object.get<QString>(u"output_pair"_s);
    route.outputLabel = object.getOptional<QString>(u"output_label"_s);
    return route;
}

QJsonObject SetBuilderPlaybackRoute::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"name"_s, name)
        .set(u"output_pair"_s, outputPair)
        .setOptional(u"output_label"_s, outputLabel);
}

// ---- output -----------------------------------------------------------------------------------

const std::vector<SetBuilderPlaybackOutput>& SetBuilderPlaybackOutput::fixedOutputs()
{
    static const std::vector<SetBuilderPlaybackOutput> outputs {
        { u"Master"_s, std::nullopt },
        { u"Stereo 1-2"_s, u"1/2"_s },
        { u"Stereo 3-4"_s, u"3/4"_s },
        { u"Stereo 5-6"_s, u"5/6"_s },
        { u"Stereo 7-8"_s, u"7/8"_s },
        { u"Stereo 9-10"_s, u"9/10"_s },
        { u"Stereo 11-12"_s, u"11/12"_s },
        { u"Stereo 15-16"_s, u"15/16"_s },
        { u"Stereo 19-20"_s, u"19/20"_s },
        { u"Stereo 29-30"_s, u"29/30"_s },
        { u"Stereo 31-32"_s, u"31/32"_s },
    };
    return outputs;
}

SetBuilderPlaybackOutput SetBuilderPlaybackOutput::forOutputPair(const QString& outputPair)
{
    for (const SetBuilderPlaybackOutput& output : fixedOutputs()) {
        if (output.outputPair && *output.outputPair == outputPair) {
            return { output.name, outputPair };
        }
    }
    return { u"Stereo "_s + outputPair, outputPair };
}

std::optional<SetBuilderPlaybackOutput> SetBuilderPlaybackOutput::forOutputName(QStringView name)
{
    for (const SetBuilderPlaybackOutput& output : fixedOutputs()) {
        if (output.name == name) {
            return output;
        }
    }
    return std::nullopt;
}

SetBuilderPlaybackOutput SetBuilderPlaybackOutput::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderPlaybackOutput output;
    output.name = object.get<QString>(u"name"_s);
    output.outputPair = object.getOptional<QString>(u"outputPair"_s);
    return output;
}

QJsonObject SetBuilderPlaybackOutput::toJson() const
{
    return cvl::json::ObjectWriter().set(u"name"_s, name).setOptional(u"outputPair"_s, outputPair);
}

// ---- state ------------------------------------------------------------------------------------

SetBuilderPlaybackRoutingState SetBuilderPlaybackRoutingState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderPlaybackRoutingState state;
    state.routes = object.getOr<std::vector<SetBuilderPlaybackRoute>>(u"routes"_s, {});
    state.mappings = object.getOr<std::vector<SetBuilderPlaybackMapping>>(u"mappings"_s, {});
    state.status = object.getOr<SetBuilderReadinessStatus>(u"status"_s, SetBuilderReadinessStatus::comingSoon);
    return state;
}

QJsonObject SetBuilderPlaybackRoutingState::toJson() const
{
    return cvl::json::ObjectWriter().set(u"routes"_s, routes).set(u"mappings"_s, mappings).set(u"status"_s, status);
}
