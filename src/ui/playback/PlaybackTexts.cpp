/*
 * Turns a failure into the single text the user sees. `errorMessage` recovers the exception's type
 * and picks the text by it, asking the given `PlaybackWording` row wherever the two view models
 * differ. Session errors pass on to `sessionErrorMessage`, which for a clipping refusal reads the
 * gains out of the error's details through the detail readers. Those readers give none for a
 * missing key or an unsuitable kind, so a caller always needs a fallback.
 */
#include "ui/playback/PlaybackTexts.h"

#include "ui/playback/PlaybackFormatting.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"
#include "protocol/playback/PlaybackReadinessEndpointResponse.h"

#include "services/L10n.h"

#include <QLocale>

using namespace Qt::StringLiterals;

// The texts are functions rather than stored strings, so each is looked up when a message is
// needed, not when this constant is initialized.
const PlaybackWording PlaybackWording::readiness {
    NumberOrder::gainFirst,
    [] { return L10n::string(u"playback.error.missing_stems"_s); },
    [] { return L10n::string(u"playback.error.helper_unavailable_restart"_s); },
    [](TypedEngineClientError::Kind kind) -> std::optional<QString> {
        switch (kind) {
        case TypedEngineClientError::Kind::unexpectedStatus:
            return L10n::string(u"playback.error.check_incomplete"_s);
        case TypedEngineClientError::Kind::structuredFailure:
            // None makes `errorMessage` fall back to the error's own description.
            return std::nullopt;
        case TypedEngineClientError::Kind::invalidEventPayload:
            return L10n::string(u"playback.error.invalid_data"_s);
        case TypedEngineClientError::Kind::authenticationRequired:
            return L10n::string(u"playback.error.sign_in"_s);
        case TypedEngineClientError::Kind::invalidResponse:
            // Leaves the switch for the general text below. With no default label, a compiler can
            // warn when a new kind is not handled here.
            break;
        }
        return L10n::string(u"playback.error.unexpected_response"_s);
    },
};

// The client failure function gives none for every kind, so a transport message for such a failure
// is the error's own description.
const PlaybackWording PlaybackWording::transport {
    NumberOrder::bpmFirst,
    [] { return L10n::string(u"playback.error.session_needs_stems"_s); },
    [] { return L10n::string(u"playback.error.helper_unavailable"_s); },
    [](TypedEngineClientError::Kind) -> std::optional<QString> { return std::nullopt; },
};

PlaybackInputError PlaybackTexts::missingStems(const PlaybackWording& wording)
{
    return { PlaybackInputError::Kind::missingStems, wording.missingStems() };
}

PlaybackInputError PlaybackTexts::missingManifest()
{
    return { PlaybackInputError::Kind::missingManifest, L10n::string(u"playback.error.missing_manifest"_s) };
}

PlaybackInputError PlaybackTexts::missingSession()
{
    return { PlaybackInputError::Kind::missingSession, L10n::string(u"playback.error.no_session"_s) };
}

PlaybackInputError PlaybackTexts::invalidBPM(const QString& typed)
{
    return { PlaybackInputError::Kind::invalidBPM, L10n::format(u"playback.error.invalid_bpm"_s, typed) };
}

PlaybackInputError PlaybackTexts::invalidGain(const QString& typed)
{
    return { PlaybackInputError::Kind::invalidGain, L10n::format(u"playback.error.invalid_gain"_s, typed) };
}

QString PlaybackTexts::errorMessage(const std::exception_ptr& error, const PlaybackWording& wording)
{
    try {
        // An exception_ptr cannot be inspected directly, so it is thrown again and sorted by the
        // handlers, which are tried from top to bottom. The pointer must not be null;
        // std::rethrow_exception requires that.
        std::rethrow_exception(error);
    } catch (const PlaybackInputError& input) {
        return input.description();
    } catch (const PlaybackSessionError& session) {
        return sessionErrorMessage(session);
    } catch (const PlaybackReadinessError& readiness) {
        return readiness.message;
    } catch (const TypedEngineClientError& client) {
        return wording.clientFailure(client.kind()).value_or(client.errorDescription());
    } catch (const EngineTransportError& transport) {
        // Only this domain counts as a helper that cannot be reached; other transport errors
        // describe themselves.
        if (transport.domain() == EngineTransportError::Domain::urlLoading) {
            return wording.helperUnavailable();
        }
        return transport.description();
    } catch (...) {
        // Passes on the exception being handled here, which is the one rethrown above.
        return engineErrorDescription(std::current_exception());
    }
}

std::optional<double> doubleDetail(const std::map<QString, CTJSONValue>& details, const QString& key)
{
    const auto found = details.find(key);
    if (found == details.end()) {
        return std::nullopt;
    }
    const CTJSONValue& value = found->second;
    // Each accessor is read only under its own kind, which the dereferences rely on. A boolean
    // gives none rather than 0 or 1, and so does a string that does not parse.
    switch (value.kind()) {
    case CTJSONValue::Kind::integer:
        return static_cast<double>(*value.intValue());
    case CTJSONValue::Kind::floatingPoint:
        return value.doubleValue();
    case CTJSONValue::Kind::string:
        return PlaybackFormatting::parseNumber(*value.stringValue());
    default:
        return std::nullopt;
    }
}

std::optional<QString> stringDetail(const std::map<QString, CTJSONValue>& details, const QString& key)
{
    const auto found = details.find(key);
    if (found == details.end()) {
        return std::nullopt;
    }
    const CTJSONValue& value = found->second;
    switch (value.kind()) {
    case CTJSONValue::Kind::boolean:
        return *value.boolValue() ? u"true"_s : u"false"_s;
    case CTJSONValue::Kind::integer:
        return QString::number(*value.intValue());
    case CTJSONValue::Kind::floatingPoint:
        // The shortest digits that read back as the same double, so 0.1 becomes "0.1" and not a
        // long tail of digits.
        return QString::number(*value.doubleValue(), 'g', QLocale::FloatingPointShortest);
    case CTJSONValue::Kind::string:
        return value.stringValue();
    default:
        return std::nullopt;
    }
}

std::optional<double> requiredSafeGainDetail(const std::map<QString, CTJSONValue>& details)
{
    // The second key is tried not only when the first is absent but also when its value cannot be
    // read as a number, for example a boolean.
    if (std::optional<double> required = doubleDetail(details, u"required_safe_play_gain_db"_s)) {
        return required;
    }
    return doubleDetail(details, u"safe_play_gain_db"_s);
}

QString sessionErrorMessage(const PlaybackSessionError& error)
{
    // Every other code keeps the engine's message unchanged.
    if (error.code != u"PLAYBACK_CLIPPING_WARNING_BLOCKED"_s) {
        return error.message;
    }
    const std::optional<double> requested = doubleDetail(error.details, u"requested_gain_db"_s);
    const std::optional<double> required = requiredSafeGainDetail(error.details);
    // Each gain falls back to a phrase on its own, so the sentence stays whole when one is
    // missing: with a requested gain of -1 and no required one, the text names -1 and then the
    // phrase for the engine's required gain. `decibelText` is dereferenced only when its input
    // holds a number.
    const QString selectedText
        = requested ? *PlaybackFormatting::decibelText(requested) : L10n::string(u"playback.error.selected_gain"_s);
    const QString requiredText = required ? *PlaybackFormatting::decibelText(required)
                                          : L10n::string(u"playback.error.engine_required_gain"_s);
    return L10n::format(u"playback.error.clipping_blocked"_s, selectedText, requiredText);
}
