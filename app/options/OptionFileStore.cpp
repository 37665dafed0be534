/*
 * Reads and writes one JSON file for one options record. Load goes from the bytes through
 * ReadOptions to IsUsable and falls back to the whole default at the first step that fails; Save
 * creates the folder, then replaces the file with the bytes of WriteOptions. The store keeps only
 * the path, so each Load reads the disk again.
 */
#include "app/options/OptionFileStore.h"

#include "contracts/AppJsonContext.h"
#include "contracts/AppearanceOptions.h"
#include "contracts/OptionFiles.h"
#include "core/Trace.h"
#include "localization/LocalData.h"
#include "server/storage/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <system_error>

namespace Tarnivex::App {

using namespace Tarnivex::Contracts;
using namespace Tarnivex::Core;

template <class Options> std::optional<Options> ReadOptions(const QByteArray& bytes)
{
    try {
        return AppJsonContext::Read<Options>(QByteArrayView(bytes));
    } catch (const JsonError&) {
        // Only a JsonError means none; other exceptions reach the caller.
        return std::nullopt;
    }
}

template <class Options> QByteArray WriteOptions(const Options& options)
{
    return AppJsonContext::Write(options);
}

template <class Options>
QString OptionFileStore<Options>::PathOf(const char* fileName, const Localization::Environment& environment)
{
    // LocalDataFolder already ends in the program's own folder, so only a slash and the file name
    // are added.
    return Localization::LocalDataFolder(environment) + u'/' + QString::fromLatin1(fileName);
}

template <class Options> Options OptionFileStore<Options>::Load() const
{
    QFile file(filePath_);
    if (!file.open(QIODevice::ReadOnly))
        return Options::Default();
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading fails, so the error state is tested before the
    // bytes are parsed.
    if (file.error() != QFileDevice::NoError)
        return Options::Default();
    const std::optional<Options> options = ReadOptions<Options>(bytes);
    return options && IsUsable(*options) ? *options : Options::Default();
}

template <class Options> void OptionFileStore<Options>::Save(const Options& options) const
{
    try {
        const QString folder = QFileInfo(filePath_).absolutePath();
        if (!folder.isEmpty())
            Server::PrivateFiles::CreateDirectory(folder);
        Server::PrivateFiles::ReplaceFile(filePath_, WriteOptions(options),
                                          Server::PrivateFiles::Access::Shared);
    } catch (const std::system_error& e) {
        Trace(TracePrefix() + QString::fromUtf8(e.what()));
    }
}

// The bodies above live in this source file, so a new record type needs a line in each of the
// three groups below, or its users do not link.
template class OptionFileStore<AppearanceOptions>;
template class OptionFileStore<AudioOptions>;
template class OptionFileStore<CameraOptions>;
template class OptionFileStore<ScreenOptions>;
template std::optional<AppearanceOptions> ReadOptions(const QByteArray&);
template std::optional<AudioOptions> ReadOptions(const QByteArray&);
template std::optional<CameraOptions> ReadOptions(const QByteArray&);
template std::optional<ScreenOptions> ReadOptions(const QByteArray&);
template QByteArray WriteOptions(const AppearanceOptions&);
template QByteArray WriteOptions(const AudioOptions&);
template QByteArray WriteOptions(const CameraOptions&);
template QByteArray WriteOptions(const ScreenOptions&);

} // namespace Tarnivex::App
