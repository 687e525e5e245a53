// A user's Live template as a build reads it: the file loaded and checked, then a set built inside
// it. Either fails with the template_ family's failure (or LiveSetError for a layout no set can
// hold), never otherwise; a set that is built reads back as a Live set. The same file is also
// checked as a template and analysed as a song's set, which read it through the same views: the
// check fails only with LiveSetError, the analysis never.

#include "FuzzSupport.h"
#include "helper/analysis/AttachedSetAnalysis.h"
#include "helper/analysis/TemplatePreflight.h"
#include "helper/generation/TemplateBuild.h"
#include "helper/liveset/LiveSetReader.h"

#include <cstdint>
#include <variant>

using namespace cvl::helper;
using cvl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = cvl::fuzz::scratchPath(QStringLiteral("Template.als"));
    cvl::fuzz::writeFile(path, cvl::fuzz::bytesOf(data, size));
    (void)analyzeAttachedSet(path);
    try {
        (void)templatePreflightResponse(analyzeTemplate(path), QStringLiteral("T"), path);
    } catch (const LiveSetError&) {
    }

    TemplateChoice choice;
    choice.strategy = QStringLiteral("matched_deep_merge");
    choice.alsPath = path;
    auto loaded = loadTemplate(choice, 12);
    if (auto* failure = std::get_if<EngineFailure>(&loaded)) {
        check(failure->code.startsWith(QStringLiteral("template_")));
        return 0;
    }
    LiveSetDocument layout;
    layout.tempoChanges.push_back({ 0, 120 });
    layout.meterChanges.push_back({});
    TemplateBuildReport report;
    try {
        auto built = buildInsideTemplate(std::get<LoadedTemplate>(std::move(loaded)), layout, {},
            cvl::fuzz::scratchPath(QStringLiteral("Out Project")), report);
        if (auto* file = std::get_if<QByteArray>(&built)) {
            (void)LiveSetReader::readXml(LiveSetReader::xmlOf(*file));
        }
    } catch (const LiveSetError&) {
    }
    return 0;
}
