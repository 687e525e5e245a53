#include "app/StoredSessionPrefetch.h"

#include "account/AuthClient.h"
#include "services/KeychainStore.h"
#include "state/SetupProgress.h"

StoredSessionPrefetch::StoredSessionPrefetch()
{
    // The store's service names come from the application's folder: derived here, on the
    // interface thread, so the thread below only reads what is already made.
    (void)KeychainStore::serviceName();
    m_thread = std::thread([] {
        (void)AuthClient::loadStoredSession();
        // The configuration's load (the Planning Center secret in it) as the setup part derives
        // what it needs from it: the app state's questions as the services are built are then
        // answered from that, a secret found or not.
        (void)SetupProgress::hasPCOCredentials();
    });
}

StoredSessionPrefetch::~StoredSessionPrefetch()
{
    finish();
}

void StoredSessionPrefetch::finish()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
