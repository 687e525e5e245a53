#pragma once

// The display values of the workspace's song rows, built afresh from the session and the
// workspace's own state (support mode, open analyses, running scans). Keys of the three maps are
// listed in SetBuilderSongRows.cpp beside the code that fills them.

#include "model/SetBuilderSession.h"
#include "ui/setbuilder/SetBuilderSongListModel.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QVariantMap>

#include <vector>

namespace cvl::ui::setbuilder {

struct SongRowsContext {
    const SetBuilderSession& session;
    bool supportMode = false;
    const QSet<QUuid>& expandedAnalysisIDs;
    const QHash<QUuid, QUuid>& scanTokens;
};

[[nodiscard]] QVariantMap songFieldsRow(const SongRowsContext& context, size_t index);
[[nodiscard]] QVariantMap songSourceRow(const SongRowsContext& context, size_t index);
[[nodiscard]] QVariantMap songAnalysisRow(const SongRowsContext& context, size_t index);
[[nodiscard]] std::vector<SetBuilderSongListModel::Row> buildSongRows(const SongRowsContext& context);

} // namespace cvl::ui::setbuilder
