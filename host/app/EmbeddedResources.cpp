/*
 * Serves the page's requests from the compiled-in ":/dist" resources. lookupResource chooses the
 * key, using a check that a file exists under that key, and the chosen file is returned with the
 * MIME type for its key.
 */
#include "EmbeddedResources.h"

#include "ResourceLookup.h"

#include <QFile>
#include <QFileInfo>

namespace solva {
namespace {

QString resourcePath(const std::string& key)
{
    return QStringLiteral(":/dist") + QString::fromStdString(key);
}

} // namespace

WebResource serveEmbedded(const std::string& path)
{
    const auto answer = lookupResource(path, [](const std::string& key) {
        const QFileInfo info(resourcePath(key));
        return info.exists() && info.isFile();
    });
    if (answer.kind == ResourceAnswer::Kind::Resource) {
        QFile file(resourcePath(answer.key));
        if (file.open(QIODevice::ReadOnly))
            return {200, QString::fromStdString(mimeTypeFor(answer.key)), file.readAll()};
    }
    // An answer of any other kind and a resource that cannot be opened both end here, as a
    // plain-text 404.
    return {404, QStringLiteral("text/plain; charset=utf-8"), QByteArrayLiteral("Not found")};
}

} // namespace solva
