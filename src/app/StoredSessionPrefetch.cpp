#include "app/StoredSessionPrefetch.h"

#include "account/AuthClient.h"
#include "services/KeychainStore.h"

StoredSessionPrefetch::StoredSessionPrefetch()
{
    // The store's service names come from the application's folder: derived here, on the
    // interface thread, so the thread below only reads what is already made.
    (void)KeychainStore::serviceName();
    m_thread = std::thread([] {
        (void)AuthClient::loadStoredSession();
        // The configuration's load reads the Planning Center secret as the services are built;
        // a stored one is then answered from the store's memory.
        (void)KeychainStore::load(KeychainStore::pcoSecretAccount());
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
