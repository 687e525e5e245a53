// Both envelopes share one shape and differ in their payload and in the defaults of their error
// record; every case below runs against each of them.

#include "protocol/playback/PlaybackReadinessEndpointResponse.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"

#include "PlaybackTestSupport.h"

using cvl::json::DecodingError;
using cvl::test::playback::decodingFailure;
using cvl::test::playback::parseObject;
using cvl::test::playback::reencoded;
using namespace Qt::Literals::StringLiterals;

namespace {

// Left undefined on purpose of the lookup: an envelope type without a specialisation fails to
// compile as soon as a test asks for its traits.
template <typename Envelope> struct EnvelopeTraits;

// Pairs the session envelope with its error record, whose default texts the tests read through
// Error.
template <> struct EnvelopeTraits<PlaybackSessionEndpointResponse> {
    using Error = PlaybackSessionError;
    // Gives the value for the data key, not a whole reply; the tests wrap it themselves so that
    // they can vary ok around it.
    static QByteArray validData() { return R"({"session": {"session_id": "ps-1"}})"; }
};

template <> struct EnvelopeTraits<PlaybackReadinessEndpointResponse> {
    using Error = PlaybackReadinessError;
    // The payload needs a readiness result with a status, because that record is refused without
    // one.
    static QByteArray validData() { return R"({"readiness": {"status": "pass"}})"; }
};

// Holds no state; it exists to give the typed suite a fixture for each envelope.
template <typename Envelope> class PlaybackEnvelope : public testing::Test {
};

using Envelopes = testing::Types<PlaybackSessionEndpointResponse, PlaybackReadinessEndpointResponse>;
// Registers the type list, so each TYPED_TEST below is instantiated once per envelope. It must
// come before those tests.
TYPED_TEST_SUITE(PlaybackEnvelope, Envelopes);

} // namespace

// Error is taken from the traits, so each envelope is checked against the defaults of its own
// record.
TYPED_TEST(PlaybackEnvelope, ErrorRecordTakesDefaultsForMissingOrNullFields)
{
    using Error = typename EnvelopeTraits<TypeParam>::Error;
    struct Case {
        QByteArray error;
        QString code;
        QString message;
    };
    // Each field is defaulted separately: in the second row the null code takes its default while
    // the message keeps the text that was sent.
    const Case cases[] = {
        { "{}", Error::defaultCode(), Error::defaultMessage() },
        { R"({"code": null, "message": "Stems folder is empty."})", Error::defaultCode(), u"Stems folder is empty."_s },
        { R"({"code": "", "message": null, "details": null})", u""_s, Error::defaultMessage() },
        { R"({"code": "DEVICE_BUSY", "message": "", "details": {}})", u"DEVICE_BUSY"_s, u""_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        const auto reply = cvl::json::decode<TypeParam>(QByteArray(R"({"ok": false, "error": )") + c.error + '}');
        EXPECT_FALSE(reply.ok);
        EXPECT_FALSE(reply.data.has_value());
        // Guards the dereferences below, which need an error record to be present.
        ASSERT_TRUE(reply.error.has_value());
        EXPECT_EQ(reply.error->code, c.code);
        EXPECT_EQ(reply.error->message, c.message);
        // The description shown to users is the message alone, including when that message is the
        // default.
        EXPECT_EQ(reply.error->localizedDescription(), c.message);
        EXPECT_TRUE(reply.error->details.empty());
        // All three error fields are always written back, details as an empty object.
        const QJsonObject written = reply.toJson().value(u"error"_s).toObject();
        EXPECT_EQ(written.value(u"details"_s), QJsonValue(QJsonObject()));
        EXPECT_EQ(written.value(u"code"_s), QJsonValue(c.code));
        EXPECT_EQ(written.value(u"message"_s), QJsonValue(c.message));
    }
}

// Only ok is required, so a reply without data and without error is still complete.
TYPED_TEST(PlaybackEnvelope, OkAloneIsAValidReplyAndAbsentPartsAreNotWritten)
{
    const auto reply = cvl::json::decode<TypeParam>(QByteArray(R"({"ok": false})"));
    // Equality with a default-built envelope also fixes the defaults: ok is false, and data and
    // error are absent.
    EXPECT_EQ(reply, TypeParam {});
    EXPECT_EQ(reply.toJson(), parseObject(R"({"ok": false})"));

    // Nothing ties ok to the parts: success without data, failure with data.
    const auto odd = cvl::json::decode<TypeParam>(
        QByteArray(R"({"ok": false, "data": )") + EnvelopeTraits<TypeParam>::validData() + '}');
    // The presence of data must not turn ok into true.
    EXPECT_FALSE(odd.ok);
    EXPECT_TRUE(odd.data.has_value());
    EXPECT_EQ(reencoded(odd), odd);
}

// One bad part fails the whole decode, even an error record that accompanies ok false. No partly
// filled envelope is returned.
TYPED_TEST(PlaybackEnvelope, MalformedRepliesAreRefusedWhole)
{
    const QByteArray data = EnvelopeTraits<TypeParam>::validData();
    struct Case {
        QByteArray body;
        DecodingError::Kind kind;
        QString path;
    };
    // The path leads from the root of the reply to the bad value, with a dot for each level: a
    // numeric code gives error.code, while an error that is itself a text gives just error.
    const Case cases[] = {
        { "{\"data\": " + data + '}', DecodingError::Kind::keyNotFound, u""_s },
        { "{\"ok\": null, \"data\": " + data + '}', DecodingError::Kind::valueNotFound, u"ok"_s },
        { R"({"ok": "true"})", DecodingError::Kind::typeMismatch, u"ok"_s },
        { R"({"OK": true})", DecodingError::Kind::keyNotFound, u""_s },
        { R"({"ok": false, "error": {"code": 7}})", DecodingError::Kind::typeMismatch, u"error.code"_s },
        { R"({"ok": false, "error": {"message": false}})", DecodingError::Kind::typeMismatch, u"error.message"_s },
        { R"({"ok": false, "error": {"details": ["a"]}})", DecodingError::Kind::typeMismatch, u"error.details"_s },
        { R"({"ok": false, "error": "boom"})", DecodingError::Kind::typeMismatch, u"error"_s },
        { R"({"ok": true, "data": []})", DecodingError::Kind::typeMismatch, u"data"_s },
        { "[]", DecodingError::Kind::typeMismatch, u""_s },
    };
    // Each refusal is checked by kind and by path, because several rows share a kind and would
    // otherwise be indistinguishable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const auto error = decodingFailure([&] { (void)cvl::json::decode<TypeParam>(c.body); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.pathString(), c.path);
    }
}

// Details have no fixed schema, so the decoder must preserve the kind of each entry instead of
// turning it into text.
TYPED_TEST(PlaybackEnvelope, ErrorDetailsKeepEveryJsonKind)
{
    // Both envelopes read the same fixture, so its contents must be acceptable to either payload
    // type.
    const QByteArray body = cvl::test::playback::fixture("readiness_error_defaults.json");
    const auto reply = cvl::json::decode<TypeParam>(body);
    ASSERT_TRUE(reply.error.has_value());
    const auto& details = reply.error->details;
    // Six entries cover six kinds. Integer and floating point are told apart here although JSON
    // has a single number type.
    ASSERT_EQ(details.size(), 6U);
    EXPECT_EQ(details.at(u"scanned"_s).kind(), CTJSONValue::Kind::integer);
    EXPECT_EQ(details.at(u"ratio"_s).kind(), CTJSONValue::Kind::floatingPoint);
    EXPECT_EQ(details.at(u"recursive"_s).kind(), CTJSONValue::Kind::boolean);
    EXPECT_EQ(details.at(u"hint"_s).kind(), CTJSONValue::Kind::null);
    EXPECT_EQ(details.at(u"skipped"_s).kind(), CTJSONValue::Kind::array);
    EXPECT_EQ(details.at(u"limits"_s).kind(), CTJSONValue::Kind::object);

    // Written back as received, kind for kind.
    const QJsonObject sent = parseObject(body).value(u"error"_s).toObject().value(u"details"_s).toObject();
    const QJsonObject written = reply.toJson().value(u"error"_s).toObject().value(u"details"_s).toObject();
    // The sent details are parsed and serialised by the same function, so spacing in the fixture
    // cannot cause a difference.
    EXPECT_EQ(cvl::json::toBytes(written), cvl::json::toBytes(sent));
    EXPECT_EQ(reencoded(reply), reply);
}
