/*
 * Builds the launch errors and their English texts. Each factory fills just the field its case
 * uses and leaves the others zero or empty, and the one constructor they share renders the text
 * right away. Changing a case means changing its factory and its branch in errorDescription
 * together.
 */
#include "engine/host/EngineProcessError.h"

#include <cmath>

using namespace Qt::StringLiterals;

EngineProcessError::EngineProcessError(Case errorCase, QString text, double seconds, qint32 status)
    : m_case(errorCase)
    , m_text(std::move(text))
    , m_seconds(seconds)
    , m_status(status)
{
    // Rendered in the body, once the members errorDescription reads are set. The text has to be
    // stored because `what()` must not throw and returns a pointer into it.
    m_what = errorDescription().toStdString();
}

EngineProcessError EngineProcessError::launchFailed(QString message)
{
    return { Case::launchFailed, std::move(message), 0, 0 };
}

EngineProcessError EngineProcessError::startupTimedOut(double seconds)
{
    return { Case::startupTimedOut, {}, seconds, 0 };
}

EngineProcessError EngineProcessError::exitedDuringStartup(qint32 status)
{
    return { Case::exitedDuringStartup, {}, 0, status };
}

EngineProcessError EngineProcessError::launchOverrideNotAllowed(QString name)
{
    return { Case::launchOverrideNotAllowed, std::move(name), 0, 0 };
}

EngineProcessError EngineProcessError::helperSignatureInvalid(QString message)
{
    return { Case::helperSignatureInvalid, std::move(message), 0, 0 };
}

EngineProcessError EngineProcessError::missingEntryPoint()
{
    return { Case::missingEntryPoint, {}, 0, 0 };
}

QString EngineProcessError::errorDescription() const
{
    switch (m_case) {
    case Case::launchFailed:
        return u"Engine launch failed: "_s + m_text;
    case Case::startupTimedOut: {
        // The fraction is cut off, never rounded: 45.9 reads 45.
        const double whole = std::trunc(m_seconds);
        // Casting an infinite, NaN or too large double to an integer is undefined, so such values
        // are formatted as doubles instead.
        const QString text = std::isfinite(whole) && std::abs(whole) < 9.0e15
            ? QString::number(static_cast<qint64>(whole))
            : QString::number(whole, 'f', 0);
        return u"Engine startup timed out after "_s + text + u" seconds."_s;
    }
    case Case::exitedDuringStartup:
        return u"Engine exited during startup with code "_s + QString::number(m_status) + u"."_s;
    case Case::launchOverrideNotAllowed:
        return m_text
            + u" overrides are disabled in this Corvalune build. Install a build with the bundled helper or "
              u"enable the developer engine path override."_s;
    case Case::helperSignatureInvalid:
        return u"Corvalune could not verify the embedded helper before launch: "_s + m_text;
    case Case::missingEntryPoint:
        return u"No bundled or configured engine entry point was found."_s;
    }
    // Reached only by a value outside the enumeration; the named cases all return above.
    return {};
}
