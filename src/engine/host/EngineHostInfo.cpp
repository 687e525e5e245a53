/*
 * Brings exceptions and processor names into the few forms the engine host compares and shows.
 * Architecture text is folded into an enum by normalizedArchitecture and written out again by
 * name, so differing spellings compare equal. The functions are static and share no state.
 */
#include "engine/host/EngineHostInfo.h"

#include "engine/host/EngineProcessError.h"
#include "engine/host/HttpEngineStatusChecker.h"

#include "platform/linux/ExecutableArchitecture.h"

#include "protocol/EngineStructuredErrorPayload.h"

#include "services/UserConfigStore.h"

#include "support/async/CancellationError.h"
#include "support/json/DecodingError.h"
#include "support/settings/BundleInfo.h"

using namespace Qt::StringLiterals;

// Rethrowing is how the concrete type is recovered. The first matching handler wins, so
// std::exception has to stay behind the specific types. The pointer must not be null, as
// rethrowing a null one is undefined.
QString EngineHostInfo::describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineProcessError& e) {
        return e.errorDescription();
    } catch (const EngineStructuredErrorPayload& e) {
        return e.errorDescription();
    } catch (const EngineStatusRequestError& e) {
        return e.errorDescription();
    } catch (const UserConfigStore::Error& e) {
        return e.localizedDescription();
    } catch (const cvl::json::DecodingError& e) {
        return e.message();
    } catch (const cvl::CancellationError&) {
        return u"The operation was cancelled."_s;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return u"Unknown error."_s;
    }
}

QString EngineHostInfo::name(EngineArchitecture architecture)
{
    switch (architecture) {
    case EngineArchitecture::arm64:
        return u"arm64"_s;
    case EngineArchitecture::x86_64:
        return u"x86_64"_s;
    case EngineArchitecture::unknown:
        break;
    }
    return u"unknown"_s;
}

// Spaces and case are ignored: " AMD64 " becomes amd64 and gives x86_64. Names outside the two
// lists, such as riscv64, give unknown.
EngineArchitecture EngineHostInfo::normalizedArchitecture(const std::optional<QString>& text)
{
    if (!text) {
        return EngineArchitecture::unknown;
    }
    const QString value = text->trimmed().toLower();
    if (value == u"arm64"_s || value == u"arm64e"_s || value == u"aarch64"_s) {
        return EngineArchitecture::arm64;
    }
    if (value == u"x86_64"_s || value == u"amd64"_s || value == u"x64"_s || value == u"x86-64"_s) {
        return EngineArchitecture::x86_64;
    }
    return EngineArchitecture::unknown;
}

EngineArchitecture EngineHostInfo::hostArchitecture()
{
    // A two-way choice: whatever is not exactly "arm64" counts as x86_64, so the host is never
    // unknown.
    return cvl::ExecutableArchitecture::hostArchitecture() == u"arm64"_s ? EngineArchitecture::arm64
                                                                         : EngineArchitecture::x86_64;
}

QString EngineHostInfo::appArchitectureName()
{
    return name(normalizedArchitecture(cvl::BundleInfo::architecture()));
}

bool EngineHostInfo::isRunningTranslated()
{
    return false;
}
