// Fakes and file helpers shared by the template manager and preflight cache tests.
#pragma once

#include "templates/CTPreflightRequesting.h"

#include "support/async/AsyncChannel.h"
#include "support/async/CancellationError.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace cvl::test {

// A preflight seam whose answers the test releases, one call at a time, in any order.
class FakePreflightClient final : public CTPreflightRequesting {
public:
    using Outcome = std::variant<CTPreflightResponse, std::exception_ptr>;

    struct Call {
        QString templateID;
        QString alsPath;
        std::optional<QString> sandboxToken;
        std::optional<QString> accessToken;
        std::shared_ptr<AsyncChannel<Outcome>> answer;
    };

    QCoro::Task<CTPreflightResponse> ctPreflight(QString templateID, QString alsPath,
        std::optional<QString> selectedALSSandboxToken, std::optional<QString> accessToken) override
    {
        auto answer = std::make_shared<AsyncChannel<Outcome>>();
        m_calls.push_back({ templateID, alsPath, selectedALSSandboxToken, accessToken, answer });
        std::optional<Outcome> outcome = co_await answer->next();
        if (!outcome) {
            throw CancellationError();
        }
        if (auto* error = std::get_if<std::exception_ptr>(&*outcome)) {
            std::rethrow_exception(*error);
        }
        co_return std::get<CTPreflightResponse>(std::move(*outcome));
    }

    [[nodiscard]] const std::vector<Call>& calls() const { return m_calls; }
    void succeed(std::size_t index, CTPreflightResponse response) const
    {
        m_calls.at(index).answer->send(Outcome(std::move(response)));
    }
    template <typename Error> void fail(std::size_t index, Error error) const
    {
        m_calls.at(index).answer->send(Outcome(std::make_exception_ptr(std::move(error))));
    }

    // A request left unanswered ends as one cut short, so that its waiting coroutines finish
    // instead of holding each other (and this client) for the rest of the run.
    void finishUnanswered() const
    {
        for (const Call& call : m_calls) {
            call.answer->finish();
        }
    }

private:
    std::vector<Call> m_calls;
};

inline CTPreflightResponse preflightResponse(const QString& alsPath, int questions = 0, qint64 askUser = 0)
{
    CTPreflightResponse response;
    response.templateID = QStringLiteral("T");
    response.alsPath = alsPath;
    response.fingerprint = QStringLiteral("engine-fp");
    for (int i = 0; i < questions; ++i) {
        CTSetupQuestion question;
        question.stableRef = QStringLiteral("track:%1").arg(i);
        response.questions.push_back(question);
    }
    response.counts = { 1, askUser, 1 + askUser };
    return response;
}

inline void writeFile(const QString& path, const QByteArray& content = "als")
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content);
    }
}

// Sets the file's modification time exactly (also before 1970).
inline bool setModificationTime(const QString& path, qint64 seconds, long nanoseconds = 0)
{
    const timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(seconds), nanoseconds } };
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace cvl::test
