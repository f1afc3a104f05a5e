/*
 * Copies a compiled-in resource to disk in one pass, reading it whole into memory before the
 * target is opened. Failures go through Fail, which stores the reason if the caller wants it and
 * returns false.
 */
#include "app/dialogkit/resource_file.h"

#include <QFile>

namespace molvex::dialogkit {
namespace {

bool Fail(std::string* error, const std::string& reason)
{
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

} // namespace

bool ResourceToFile(const std::string& name, const std::string& type, const std::string& path, std::string* error)
{
    const QString resourcePath =
        QStringLiteral(":/%1/%2").arg(QString::fromStdString(type), QString::fromStdString(name));
    QFile resource(resourcePath);
    if (!resource.open(QIODevice::ReadOnly)) {
        return Fail(error, "no resource " + resourcePath.toStdString());
    }
    const QByteArray data = resource.readAll();
    if (data.isEmpty()) {
        return Fail(error, "resource " + resourcePath.toStdString() + " is empty");
    }
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    // Truncation happens here, after the resource has proved readable and non-empty, so a bad
    // resource name leaves an existing file untouched.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return Fail(error, "cannot create " + path + ": " + file.errorString().toStdString());
    }
    const qint64 written = file.write(data);
    // write may only fill Qt's buffer, so a full disk can first show up in the flush. Its result
    // is kept because close ignores flush errors.
    const bool flushed = file.flush();
    file.close();
    if (written != data.size() || !flushed || file.error() != QFileDevice::NoError) {
        return Fail(error, "cannot write " + path + ": " + file.errorString().toStdString());
    }
    return true;
}

} // namespace molvex::dialogkit
