#include "server/auth/DirectoryLoginPins.h"

#include "server/storage/PrivateFiles.h"

#include "contracts/AppJsonContext.h"
#include "contracts/StoreFiles.h"
#include "localization/LocalData.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace Tarnivex::Server {

QString DirectoryLoginPins::DefaultFilePath()
{
    return Localization::LocalDataFolder() + QStringLiteral("/directory-logins.json");
}

DirectoryLoginPins::DirectoryLoginPins(std::optional<QString> filePath, QString serverOrigin)
    : serverOrigin_(std::move(serverOrigin))
{
    if (serverOrigin_.isEmpty()) {
        throw std::invalid_argument("serverOrigin");
    }
    if (filePath && !filePath->isEmpty()) {
        filePath_ = QFileInfo(*filePath).absoluteFilePath();
    }
}

QString DirectoryLoginPins::KeyOf(const QString& login) const
{
    const QByteArray text = (serverOrigin_ + QLatin1Char('\n') + login.trimmed().toLower()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

bool DirectoryLoginPins::IsPinned(const QString& login)
{
    const QString key = KeyOf(login);
    std::lock_guard guard(lock_);
    EnsureLoaded();
    return keys_->contains(key);
}

void DirectoryLoginPins::Pin(const QString& login)
{
    const QString key = KeyOf(login);
    std::lock_guard guard(lock_);
    EnsureLoaded();
    if (keys_->contains(key)) {
        return;
    }
    keys_->append(key);
    if (keys_->size() > MaxPins) {
        keys_->erase(keys_->begin(), keys_->end() - MaxPins);
    }
    Save();
}

void DirectoryLoginPins::Forget(const QString& login)
{
    const QString key = KeyOf(login);
    std::lock_guard guard(lock_);
    EnsureLoaded();
    if (keys_->removeAll(key) > 0) {
        Save();
    }
}

void DirectoryLoginPins::EnsureLoaded()
{
    if (keys_) {
        return;
    }
    keys_.emplace();
    if (!filePath_) {
        return;
    }
    QFile file(*filePath_);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    try {
        const auto pins = Contracts::AppJsonContext::Read<Contracts::PinFile>(file.readAll());
        if (pins && pins->Logins()) {
            for (const QString& login : *pins->Logins()) {
                if (!login.isNull() && login.size() == 64) {
                    keys_->append(login);
                }
            }
        }
    } catch (const std::exception&) {
        keys_->clear();
    }
}

void DirectoryLoginPins::Save()
{
    if (!filePath_) {
        return;
    }
    try {
        PrivateFiles::CreateDirectory(QFileInfo(*filePath_).absolutePath());
        const QByteArray json = Contracts::AppJsonContext::Write(
            Contracts::PinFile(Contracts::MakeList(std::vector<QString>(keys_->cbegin(), keys_->cend()))));
        PrivateFiles::ReplaceFile(*filePath_, json);
    } catch (const std::exception&) {
        // The pins stay in memory for this run.
    }
}

} // namespace Tarnivex::Server
