#pragma once

// What a card of the workspace reads and writes of the session: the session as it stands, and the
// one way to change it (the whole session written back, after which the song rows are redrawn and
// every card and panel announces its change). The workspace is the only implementation; a card
// keeps a reference to it and never outlives it (the workspace is the card's parent).

#include "model/SetBuilderSession.h"

class SetBuilderSessionAccess {
public:
    [[nodiscard]] virtual const SetBuilderSession& session() const = 0;
    virtual void storeSession(SetBuilderSession session) = 0;

protected:
    ~SetBuilderSessionAccess() = default;
};
