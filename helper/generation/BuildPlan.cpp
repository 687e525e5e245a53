#include "helper/generation/BuildPlan.h"

#include "helper/liveset/LiveSetRelease.h"

#include <QDir>

#include <deque>
#include <mutex>
#include <optional>

namespace cvl::helper {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

QStringList strings(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        out.append(item.toString());
    }
    return out;
}

QJsonObject templateJson(const TemplateChoice& choice)
{
    QJsonArray roles;
    for (const TemplateChoice::TrackAnswer& answer : choice.trackRoles) {
        QJsonObject role { { key("stable_ref"), answer.ref }, { key("role"), answer.role } };
        if (answer.stems) {
            role.insert(key("stems"), *answer.stems);
        }
        roles.append(role);
    }
    return { { key("strategy"), choice.strategy }, { key("als_path"), choice.alsPath },
        { key("project_dir"), choice.projectDir }, { key("template_id"), choice.templateID },
        { key("track_roles"), roles } };
}

TemplateChoice templateFromJson(const QJsonObject& object)
{
    TemplateChoice choice;
    choice.strategy = object.value(key("strategy")).toString();
    choice.alsPath = object.value(key("als_path")).toString();
    choice.projectDir = object.value(key("project_dir")).toString();
    choice.templateID = object.value(key("template_id")).toString();
    for (const QJsonValue& value : object.value(key("track_roles")).toArray()) {
        const QJsonObject role = value.toObject();
        const QJsonValue stems = role.value(key("stems"));
        choice.trackRoles.push_back({ role.value(key("stable_ref")).toString(), role.value(key("role")).toString(),
            stems.isString() ? std::optional(stems.toString()) : std::nullopt });
    }
    return choice;
}

// The journal asks for a job's whole build plan with every event it writes down, and for a 240-stem set
// making its JSON form again each time was a third of what a build cost. The last few forms made
// are handed out again for an equal build plan; they are few whatever the number of jobs the engine
// keeps, and a build plan copied into the cache shares its strings with the job's own.
class RecentForms {
public:
    std::optional<QJsonObject> find(const BuildPlan& spec)
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [kept, json] : m_forms) {
            if (kept == spec) {
                return json;
            }
        }
        return std::nullopt;
    }

    void keep(const BuildPlan& spec, const QJsonObject& json)
    {
        const std::lock_guard lock(m_mutex);
        m_forms.emplace_front(spec, json);
        if (m_forms.size() > 4) {
            m_forms.pop_back();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::pair<BuildPlan, QJsonObject>> m_forms;
};

RecentForms& recentForms()
{
    static RecentForms forms;
    return forms;
}

} // namespace

bool TemplateChoice::isCustom() const
{
    const QString trimmed = strategy.trimmed();
    return !trimmed.isEmpty() && trimmed != key("bundled_default");
}

QString markerModeName(MarkerMode mode)
{
    switch (mode) {
    case MarkerMode::ableset:
        return key("ableset");
    case MarkerMode::sections:
        return key("sections");
    case MarkerMode::off:
        return key("off");
    case MarkerMode::regular:
        break;
    }
    return key("regular");
}

MarkerMode markerModeFromName(const QString& name)
{
    for (MarkerMode mode : { MarkerMode::ableset, MarkerMode::sections, MarkerMode::off }) {
        if (name == markerModeName(mode)) {
            return mode;
        }
    }
    return MarkerMode::regular;
}

QJsonObject BuildPlan::toJson() const
{
    if (std::optional<QJsonObject> made = recentForms().find(*this)) {
        return *made;
    }
    const QJsonObject json = makeJson();
    recentForms().keep(*this, json);
    return json;
}

QJsonObject BuildPlan::makeJson() const
{
    QJsonArray songList;
    for (const SongSpec& song : songs) {
        songList.append(QJsonObject { { key("title"), song.title }, { key("key"), song.key },
            { key("bpm"), song.bpm }, { key("time_signature"), song.timeSignature },
            { key("sections"), QJsonArray::fromStringList(song.sections) },
            { key("length"), song.lengthSeconds }, { key("stem_files"), QJsonArray::fromStringList(song.stemFiles) },
            { key("stems_source"), song.stemsSource }, { key("stems_folder"), song.stemsFolder },
            { key("transpose_semitones"), song.transposeSemitones } });
    }
    QJsonObject out { { key("source"), source }, { key("project_name"), projectName }, { key("output_dir"), outputDir },
        { key("service_type_id"), serviceTypeID }, { key("plan_id"), planID },
        { key("idempotency_key"), idempotencyKey }, { key("target"), liveVersionName(target) },
        { key("target_release"), targetRelease },
        { key("marker_mode"), markerModeName(markerMode) }, { key("stems_wanted"), stemsWanted },
        { key("guide_language"), guideLanguage }, { key("label_source"), labelSource },
        { key("songs"), songList },
        { key("song_structure_answers"), QJsonArray::fromStringList(songStructureAnswers) } };
    if (customTemplate.isCustom()) {
        out.insert(key("template"), templateJson(customTemplate));
    }
    return out;
}

BuildPlan BuildPlan::fromJson(const QJsonObject& object)
{
    BuildPlan spec;
    spec.source = object.value(key("source")).toString();
    spec.projectName = object.value(key("project_name")).toString();
    spec.outputDir = object.value(key("output_dir")).toString();
    spec.serviceTypeID = object.value(key("service_type_id")).toString();
    spec.planID = object.value(key("plan_id")).toString();
    spec.idempotencyKey = object.value(key("idempotency_key")).toString();
    spec.target = liveVersionFromName(object.value(key("target")).toString()).value_or(LiveVersion::live12);
    spec.targetRelease = object.value(key("target_release")).toInt(liveMajorNumber(spec.target));
    spec.markerMode = markerModeFromName(object.value(key("marker_mode")).toString());
    spec.stemsWanted = object.value(key("stems_wanted")).toBool(true);
    spec.guideLanguage = object.value(key("guide_language")).toString(spec.guideLanguage);
    spec.labelSource = object.value(key("label_source")).toString(spec.labelSource);
    spec.songStructureAnswers = strings(object.value(key("song_structure_answers")));
    spec.customTemplate = templateFromJson(object.value(key("template")).toObject());
    for (const QJsonValue& value : object.value(key("songs")).toArray()) {
        const QJsonObject song = value.toObject();
        SongSpec parsed;
        parsed.title = song.value(key("title")).toString();
        parsed.key = song.value(key("key")).toString();
        parsed.bpm = song.value(key("bpm")).toDouble();
        parsed.timeSignature = song.value(key("time_signature")).toString();
        parsed.sections = strings(song.value(key("sections")));
        parsed.lengthSeconds = song.value(key("length")).toInteger();
        parsed.stemFiles = strings(song.value(key("stem_files")));
        parsed.stemsSource = song.value(key("stems_source")).toString();
        parsed.stemsFolder = song.value(key("stems_folder")).toString();
        parsed.transposeSemitones = song.value(key("transpose_semitones")).toInt();
        spec.songs.push_back(std::move(parsed));
    }
    return spec;
}

QString resumeProblem(const BuildPlan& spec)
{
    // As many songs as a request may carry, with room: a journal line is no place for more.
    constexpr std::size_t maxSongs = 1000;
    if (spec.outputDir.isEmpty() || !QDir::isAbsolutePath(spec.outputDir)) {
        return QStringLiteral("its output folder is not an absolute path");
    }
    if (spec.source != QLatin1String("plan") && spec.source != QLatin1String("manual")) {
        return QStringLiteral("its source is unknown");
    }
    if (spec.songs.empty() || spec.songs.size() > maxSongs) {
        return QStringLiteral("its song count is out of range");
    }
    if (!liveMajorOf(spec.targetRelease)) {
        return QStringLiteral("its Live version is unknown");
    }
    for (const SongSpec& song : spec.songs) {
        for (const QString& file : song.stemFiles) {
            if (!QDir::isAbsolutePath(file)) {
                return QStringLiteral("a stem file is not an absolute path");
            }
        }
    }
    if (spec.customTemplate.isCustom() && !QDir::isAbsolutePath(spec.customTemplate.alsPath)) {
        return QStringLiteral("its template is not an absolute path");
    }
    return {};
}

} // namespace cvl::helper
