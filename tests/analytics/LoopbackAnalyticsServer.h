// A stand-in for the analytics service on 127.0.0.1 that keeps every batch posted to it.
#pragma once

#include "common/LoopbackHttpServer.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>

class LoopbackAnalyticsServer {
public:
    struct Post {
        QString path;
        QString contentType;
        QJsonObject body;
    };

    LoopbackAnalyticsServer()
    {
        m_http.server().Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_posts.append({ QString::fromStdString(request.path),
                QString::fromStdString(request.get_header_value("Content-Type")),
                QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object() });
            response.status = 200;
            response.set_content("{}", "application/json");
        });
        m_http.start();
    }

    [[nodiscard]] QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_http.port()); }

    [[nodiscard]] QList<Post> posts() const
    {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }

    // Every entry of every batch, in the order received.
    [[nodiscard]] QList<QJsonObject> entries() const
    {
        QList<QJsonObject> out;
        for (const Post& post : posts()) {
            for (const QJsonValue entry : post.body.value(QStringLiteral("batch")).toArray()) {
                out.append(entry.toObject());
            }
        }
        return out;
    }

private:
    mutable std::mutex m_mutex;
    QList<Post> m_posts;
    // Last, so that it stops serving before what its route writes to goes.
    cvl::test::LoopbackHttpServer m_http;
};
