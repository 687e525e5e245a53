// A built Live set read back as Live would meet it: the file unpacked with zlib and its XML read into
// a plain element tree by Qt's stream reader. Nothing of the engine's own Live-set code is used, so
// what the tests find is what the file holds, not what the writer meant to write.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <zlib.h>

#include <functional>
#include <memory>
#include <vector>

namespace cvl::test {

struct SetElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    std::vector<std::unique_ptr<SetElement>> children;

    [[nodiscard]] QString attribute(const QString& key) const
    {
        for (const auto& [name, value] : attributes) {
            if (name == key) {
                return value;
            }
        }
        return {};
    }
    [[nodiscard]] bool hasAttribute(const QString& key) const
    {
        for (const auto& [name, value] : attributes) {
            if (name == key) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] const SetElement* child(const QString& childName) const
    {
        for (const auto& element : children) {
            if (element->name == childName) {
                return element.get();
            }
        }
        return nullptr;
    }
    // The element at a path of child names ("SampleRef/FileRef/RelativePath").
    [[nodiscard]] const SetElement* at(const QString& path) const
    {
        const SetElement* element = this;
        for (const QString& step : path.split(u'/')) {
            element = element ? element->child(step) : nullptr;
        }
        return element;
    }
    // The Value attribute of the element at `path`; empty when there is none.
    [[nodiscard]] QString value(const QString& path) const
    {
        const SetElement* element = at(path);
        return element ? element->attribute(QStringLiteral("Value")) : QString();
    }
    // Every element below this one named `wanted`, in document order.
    [[nodiscard]] std::vector<const SetElement*> all(const QString& wanted) const
    {
        std::vector<const SetElement*> found;
        std::vector<const SetElement*> stack { this };
        while (!stack.empty()) {
            const SetElement* element = stack.back();
            stack.pop_back();
            if (element != this && element->name == wanted) {
                found.push_back(element);
            }
            for (auto it = element->children.rbegin(); it != element->children.rend(); ++it) {
                stack.push_back(it->get());
            }
        }
        return found;
    }
};

// The XML a .als file holds (a gzip member); empty when it is not one.
inline QByteArray unpackedSet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray packed = file.readAll();
    z_stream stream {};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        return {};
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    QByteArray xml;
    char buffer[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        xml.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? xml : QByteArray();
}

// The document element (<Ableton>) of the set at `path`; null when the file is no gzip'd XML.
inline std::unique_ptr<SetElement> readSet(const QString& path, QString* error = nullptr)
{
    const QByteArray xml = unpackedSet(path);
    if (xml.isEmpty()) {
        if (error) {
            *error = QStringLiteral("not a gzip member");
        }
        return nullptr;
    }
    QXmlStreamReader reader(xml);
    std::unique_ptr<SetElement> root;
    std::vector<SetElement*> open;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto element = std::make_unique<SetElement>();
            element->name = reader.name().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                element->attributes.emplace_back(attribute.name().toString(), attribute.value().toString());
            }
            SetElement* made = element.get();
            if (open.empty()) {
                root = std::move(element);
            } else {
                open.back()->children.push_back(std::move(element));
            }
            open.push_back(made);
        } else if (reader.isEndElement()) {
            open.pop_back();
        }
    }
    if (reader.hasError()) {
        if (error) {
            *error = reader.errorString();
        }
        return nullptr;
    }
    return root;
}

} // namespace cvl::test
