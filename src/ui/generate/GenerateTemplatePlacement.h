#pragma once

// The generate screen's word on where a build inside the user's own template puts the stems, before
// it starts: which stems go on which of the template's tracks, which tracks the build adds for the
// rest, and which tracks it will ask about first. Shown for a checked template of the user's while
// stems are included; made by the same role rule and placement the engine's build follows.
//
// Lives on the main thread with its screen; the template manager and the flow must outlive it. The
// songs' stem folders are listed off the interface thread.

#include "templates/TemplatePlacementPreview.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class GenerateGenerationFlow;
class TemplateBookmarkManager;

class GenerateTemplatePlacement final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its generate screen")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The template's tracks: { track, stems ("E.Gtr, EG", "" for none), asked (a question comes first) }.
    Q_PROPERTY(QVariantList templateTracks READ templateTracks NOTIFY changed)
    // The tracks the build adds: { track, stems, why (no track of the template fits them, or those
    // that do hold other stems of the same song) }.
    Q_PROPERTY(QVariantList addedTracks READ addedTracks NOTIFY changed)
    // "3 of the template's tracks take stems; 2 tracks will be added."
    Q_PROPERTY(QString summary READ summary NOTIFY changed)

public:
    // The stems folders the songs send, one per song that sends stems.
    using StemFolders = std::function<QStringList()>;
    // Each folder's audio files, as the engine reads a song's folder, in the folders' order.
    using StemLister = std::function<QCoro::Task<std::vector<QStringList>>(QStringList folders)>;

    GenerateTemplatePlacement(TemplateBookmarkManager& templates, GenerateGenerationFlow& flow,
        StemFolders stemFolders, QObject* parent = nullptr);

    // Tests: the listing of the folders in place of the file system's.
    void setStemLister(StemLister lister) { m_lister = std::move(lister); }
    // The guide language the build will be asked for ("es"): the tracks it adds are named in it.
    void setLanguage(std::function<QString()> language) { m_language = std::move(language); }

    [[nodiscard]] bool shown() const;
    [[nodiscard]] QVariantList templateTracks() const;
    [[nodiscard]] QVariantList addedTracks() const;
    [[nodiscard]] QString summary() const;
    [[nodiscard]] const std::optional<TemplatePlacementPreview>& preview() const { return m_preview; }

    // The template, its check, the songs' stems or their answers moved: the preview is made again.
    void refresh();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> update();

    TemplateBookmarkManager& m_templates;
    GenerateGenerationFlow& m_flow;
    StemFolders m_stemFolders;
    StemLister m_lister;
    std::function<QString()> m_language;
    std::optional<TemplatePlacementPreview> m_preview;
    // The folders last listed and what they held, kept while the folders stay the same.
    std::optional<QStringList> m_listedFolders;
    std::vector<QStringList> m_listedFiles;
    int m_round = 0;
};
