#include "LanguagePreference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tarnivex::Localization {

std::optional<QString> LanguagePreference::Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(64);
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    const AppLanguage* language = AppLanguage::FromTag(QString::fromUtf8(bytes));
    if (language == nullptr) {
        return std::nullopt;
    }
    return language->Tag();
}

void LanguagePreference::Write(const QString& path, const AppLanguage* language)
{
    if (language == nullptr) {
        QFile file(path);
        if (file.exists() && !file.remove()) {
            throw LanguageFileError(file.errorString().toStdString());
        }
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw LanguageFileError(("cannot create " + folder).toStdString());
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw LanguageFileError(file.errorString().toStdString());
    }
    const QByteArray tag = language->Tag().toUtf8();
    if (file.write(tag) != tag.size() || !file.flush()) {
        throw LanguageFileError(file.errorString().toStdString());
    }
}

} // namespace Tarnivex::Localization
