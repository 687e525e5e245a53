#pragma once

#include <thread>

// Reads the stored sign-in (and the user configuration, its Planning Center secret from the
// keyring) on a thread of its own while the interface thread goes on starting the app (the
// application object's fonts, the string tables, the folders), and hands them over when the first
// screen is chosen: the Secret Service's bus connection, its encrypted session and the lookups are
// waited for beside that work rather than before the window.
//
// The reads are the ones the app state makes itself (AuthClient::loadStoredSession, which keeps
// what it read for the rest of the run, and the setup part's load of the configuration, whose
// answers it keeps until the configuration changes):
// the secrets travel the same way, never in the clear, and the app state's own reads are then
// answered from memory instead of asking the keyring again.
//
// Built on the interface thread after the application object, whose folder the keyring's
// service name is derived from; `finish()` (or the destructor) waits for the read. Once finished,
// a second `finish()` does nothing.
class StoredSessionPrefetch {
public:
    // Starts the read on a thread of its own.
    StoredSessionPrefetch();
    ~StoredSessionPrefetch();
    StoredSessionPrefetch(const StoredSessionPrefetch&) = delete;
    StoredSessionPrefetch& operator=(const StoredSessionPrefetch&) = delete;

    // Waits until the read has ended.
    void finish();

private:
    std::thread m_thread;
};
