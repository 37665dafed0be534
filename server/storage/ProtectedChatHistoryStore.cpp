/*
 * Keeps each request's messages as a sealed JSON record whose file name and associated data both
 * derive from the request's identifier. Save trims the list, serializes it and lets ProtectedFile
 * seal and replace the file; Load goes the other way and then checks the record against the
 * request it was asked for. DeleteAllExcept works from the file names alone and opens nothing. The
 * folder and the protector are set in the constructor and shared by these calls.
 */
#include "server/storage/ProtectedChatHistoryStore.h"

#include "server/storage/PrivateFiles.h"
#include "server/storage/ProtectedFile.h"

#include "contracts/AppJsonContext.h"
#include "contracts/StoreFiles.h"
#include "localization/LocalData.h"

#include <QDir>
#include <QFileInfo>

#include <cctype>
#include <optional>
#include <stdexcept>

namespace Tarnivex::Server {

namespace {

const QByteArray ChatLabel = QByteArrayLiteral("Kestova.Console.ChatHist.v1");
// The label is part of what Protect binds to the data, so a changed label makes the files already
// stored fail to open. With the 16 identifier bytes the entropy is 43 bytes long.
static_assert(sizeof("Kestova.Console.ChatHist.v1") - 1 == 27);

QString Digits(const QUuid& id)
{
    return id.toString(QUuid::Id128);
}

// The label, then the request's 16 bytes with the first three fields little-endian and the last eight in
// text order.
QByteArray EntropyOf(const QUuid& requestId)
{
    QByteArray entropy = ChatLabel;
    auto appendLittleEndian = [&entropy](quint64 value, int size) {
        for (int i = 0; i < size; ++i) {
            entropy.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    // A first field of 0x00112233 is appended as 33 22 11 00, whatever the byte order of the
    // machine.
    appendLittleEndian(requestId.data1, 4);
    appendLittleEndian(requestId.data2, 2);
    appendLittleEndian(requestId.data3, 2);
    entropy.append(reinterpret_cast<const char*>(requestId.data4), 8);
    return entropy;
}

// A GUID written as exactly 32 hexadecimal digits, in either letter case.
std::optional<QUuid> ParseDigits(const QString& text)
{
    if (text.size() != 32) {
        return std::nullopt;
    }
    for (const QChar c : text) {
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    // The digits are regrouped as 8-4-4-4-12, the hyphenated form that QUuid::fromString reads.
    const QString hyphenated = text.left(8) + QLatin1Char('-') + text.mid(8, 4) + QLatin1Char('-') +
                               text.mid(12, 4) + QLatin1Char('-') + text.mid(16, 4) + QLatin1Char('-') +
                               text.mid(20);
    return QUuid::fromString(hyphenated);
}

} // namespace

QString ProtectedChatHistoryStore::DefaultDirectory(const QUuid& accountId)
{
    return Localization::LocalDataFolder() + QStringLiteral("/Discussions/") + Digits(accountId);
}

ProtectedChatHistoryStore::ProtectedChatHistoryStore(const QString& directory,
                                                     std::shared_ptr<const IDataProtector> protector)
    : protector_(std::move(protector))
{
    if (directory.isEmpty()) {
        throw std::invalid_argument("directory");
    }
    if (!protector_) {
        throw std::invalid_argument("protector");
    }
    // Made absolute once, so a later change of the working directory does not move the store.
    directory_ = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
}

QString ProtectedChatHistoryStore::PathOf(const QUuid& requestId) const
{
    return directory_ + QLatin1Char('/') + Digits(requestId) + QStringLiteral(".dat");
}

void ProtectedChatHistoryStore::TryDelete(const QString& path)
{
    PrivateFiles::TryDelete(path);
}

std::vector<Contracts::ChatMessageDto> ProtectedChatHistoryStore::Load(const QUuid& requestId)
{
    const QString path = PathOf(requestId);
    std::optional<SecretBytes> plain = ProtectedFile::ReadAndOpen(path, *protector_, EntropyOf(requestId));
    if (!plain) {
        return {};
    }
    const std::optional<Contracts::HistoryFile> file =
        ProtectedFile::ReadRecord<Contracts::HistoryFile>(*plain);
    // A file can open and still hold an unusable record: another version, another request or no
    // list. It is deleted, so the next Load finds nothing stored.
    if (!file || file->Version() != 1 || file->RequestId() != requestId || !file->Messages()) {
        TryDelete(path);
        return {};
    }
    std::vector<Contracts::ChatMessageDto> messages;
    for (const auto& message : *file->Messages()) {
        // Null entries and messages of another request are skipped one by one; the rest of the
        // history is still returned.
        if (message && message->RequestId() == requestId) {
            messages.push_back(*message);
        }
    }
    // The limit is applied on reading too, whatever the file holds: of 620 messages the first 120,
    // the oldest, are dropped.
    if (messages.size() > MaxMessages) {
        messages.erase(messages.begin(), messages.end() - MaxMessages);
    }
    return messages;
}

void ProtectedChatHistoryStore::Save(const QUuid& requestId,
                                     const std::vector<Contracts::ChatMessageDto>& messages)
{
    if (messages.empty()) {
        TryDelete(PathOf(requestId));
        return;
    }
    // With 620 messages the copy starts at index 120 and keeps 120 to 619; with 500 or fewer it
    // starts at 0.
    const std::size_t first = messages.size() > MaxMessages ? messages.size() - MaxMessages : 0;
    std::vector<std::optional<Contracts::ChatMessageDto>> kept(
        messages.begin() + static_cast<std::ptrdiff_t>(first), messages.end());
    QByteArray json = Contracts::AppJsonContext::Write(
        Contracts::HistoryFile(1, requestId, Contracts::MakeList(std::move(kept))));
    // The temporary file lies in the store's own folder, as the rename requires, and its ".tmp"
    // ending lets DeleteAllExcept sweep up one left by a crash.
    const QString temporary = directory_ + QLatin1Char('/') + Digits(requestId) + QLatin1Char('.') +
                              ProtectedFile::UniqueSuffix() + QStringLiteral(".tmp");
    ProtectedFile::ProtectAndWrite(PathOf(requestId), temporary, json, *protector_, EntropyOf(requestId));
}

void ProtectedChatHistoryStore::DeleteAllExcept(const QSet<QUuid>& openRequests)
{
    const QDir folder(directory_);
    // A missing folder gives an empty list, so nothing happens then. Hidden and System widen the
    // listing beyond ordinary visible files.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive)) {
            const std::optional<QUuid> id = ParseDigits(name.left(name.size() - 4));
            if (id && openRequests.contains(*id)) {
                continue;
            }
        }
        // Whatever was not kept above ends here: histories of other requests, ".dat" files whose
        // name is no identifier, and files with another ending.
        TryDelete(folder.filePath(name));
    }
}

} // namespace Tarnivex::Server
