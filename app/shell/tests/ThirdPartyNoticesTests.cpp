// The licence notices: how the three texts join, and that what the console ships and links has its
// notice among them.
#include "app/shell/ThirdPartyNotices.h"

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tarnivex::App;

namespace {

void Write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    QFile file(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The program's output; empty when it does not finish normally. `anyExit`: the output also when it exits
// with a failure (dpkg-query answers what it found and fails for what it did not).
QString Run(const QString& program, const QStringList& arguments, bool anyExit = false)
{
    Kestova::Testing::TestProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        (process.exitCode() != 0 && !anyExit))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The Debian source package of each installed file, asked of dpkg once for all of them; a file that no
// package owns is left out.
QHash<QString, QString> SourcePackagesOf(const QStringList& paths)
{
    // With the merged /usr a library may be registered under either of its two paths.
    QHash<QString, QString> pathOf;
    for (const QString& path : paths) {
        pathOf.insert(path, path);
        pathOf.insert(path.startsWith("/usr/") ? path.mid(4) : "/usr" + path, path);
    }
    QHash<QString, QString> owners;
    QStringList ownerNames;
    // "package[:arch][, other]: /path"; diversions have lines of their own.
    for (const QString& line : Run("dpkg-query", QStringList{"-S"} + pathOf.keys(), true).split(u'\n')) {
        const qsizetype separator = line.indexOf(u": /");
        if (separator < 0 || line.startsWith(u"diversion "))
            continue;
        const QString path = pathOf.value(line.mid(separator + 2).trimmed());
        const QString owner = line.left(separator).section(u',', 0, 0).section(u':', 0, 0).trimmed();
        if (path.isEmpty() || owner.isEmpty() || owners.contains(path))
            continue;
        owners.insert(path, owner);
        ownerNames.append(owner);
    }
    ownerNames.removeDuplicates();
    QHash<QString, QString> sourceOf;
    if (ownerNames.isEmpty())
        return sourceOf;
    for (const QString& line :
         Run("dpkg-query", QStringList{"-W", "-f=${Package}\t${source:Package}\n"} + ownerNames, true)
             .split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() == 2 && !fields[1].trimmed().isEmpty())
            sourceOf.insert(fields[0], fields[1].trimmed());
    }
    QHash<QString, QString> sources;
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        sources.insert(it.key(), sourceOf.value(it.value(), it.value()));
    return sources;
}

// Every library a program names as needed, with the path the loader finds it at.
std::vector<std::pair<QString, QString>> NeededLibraries(const QString& program)
{
    QStringList needed;
    static const QRegularExpression neededLine(QStringLiteral(R"(^\s*NEEDED\s+(\S+)\s*$)"));
    for (const QString& line : Run("objdump", {"-p", program}).split(u'\n')) {
        const auto match = neededLine.match(line);
        if (match.hasMatch())
            needed.append(match.captured(1));
    }
    QHash<QString, QString> paths;
    static const QRegularExpression lddLine(QStringLiteral(R"(^\s*(\S+)\s+=>\s+(\S+)\s)"));
    // The loader itself is listed by its path alone.
    static const QRegularExpression loaderLine(QStringLiteral(R"(^\s*(/\S+)\s+\()"));
    for (const QString& line : Run("ldd", {program}).split(u'\n')) {
        if (const auto match = lddLine.match(line); match.hasMatch())
            paths.insert(match.captured(1), match.captured(2));
        else if (const auto loader = loaderLine.match(line); loader.hasMatch())
            paths.insert(QFileInfo(loader.captured(1)).fileName(), loader.captured(1));
    }
    std::vector<std::pair<QString, QString>> libraries;
    for (const QString& name : needed)
        libraries.emplace_back(name, paths.value(name));
    return libraries;
}

} // namespace

TEST(ThirdPartyNotices, JoinsThePresentTextsWithTwoEmptyLines)
{
    QTemporaryDir dir;
    Write(dir, "Tarnivex.ThirdPartyNotices.txt", "\xEF\xBB\xBF  Native\nlibraries\n\n\n\n \t\n");
    Write(dir, "Tarnivex.ThirdPartyNotices.Assets.txt", "Fonts\r\n");
    EXPECT_EQ(ThirdPartyNotices::ReadFrom(dir.path()), "  Native\nlibraries\n\n\nFonts")
        << "the byte-order mark goes, leading white space stays, trailing white space goes";

    Write(dir, "Tarnivex.ThirdPartyNotices.Packages.txt", "");
    EXPECT_EQ(ThirdPartyNotices::ReadFrom(dir.path()), "  Native\nlibraries\n\n\n\n\n\nFonts")
        << "an empty text still takes part";
    EXPECT_EQ(ThirdPartyNotices::ReadResource(dir.path(), "Tarnivex.ThirdPartyNotices.Packages.txt"),
              QString(""));
    EXPECT_EQ(ThirdPartyNotices::ReadResource(dir.path(), "Missing.txt"), std::nullopt);
}

TEST(ThirdPartyNotices, TheThirdTextAloneHasNoLeadingEmptyLines)
{
    QTemporaryDir dir;
    Write(dir, "Tarnivex.ThirdPartyNotices.Assets.txt", "Fonts\n\n");
    EXPECT_EQ(ThirdPartyNotices::ReadFrom(dir.path()), "Fonts");
}

TEST(ThirdPartyNotices, NoTextAtAllGivesTheFixedMessage)
{
    QTemporaryDir dir;
    EXPECT_EQ(ThirdPartyNotices::ReadFrom(dir.path()),
              "Les mentions des licences tierces ne sont pas incluses dans ce programme.");
}

TEST(ThirdPartyNotices, AnUnreadableTextIsAnError)
{
    QTemporaryDir dir;
    // A folder stands where the text should be: it exists, and reading it fails even for root.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Tarnivex.ThirdPartyNotices.txt"));
    EXPECT_THROW(ThirdPartyNotices::ReadFrom(dir.path()), NoticeReadError);
}

TEST(ThirdPartyNotices, TheProgramCarriesTheThreeTexts)
{
    for (const char* name : ThirdPartyNotices::ResourceNames) {
        const auto text = ThirdPartyNotices::ReadResource(QString::fromLatin1(name));
        ASSERT_TRUE(text) << name;
        EXPECT_GT(text->size(), 1000) << name;
    }
    const QString notices = ThirdPartyNotices::Read();
    // What the console ships, including what it loads at run time rather than links.
    const char* const shipped[] = {"qt6-base",
                                   "qt6-declarative",
                                   "qt6-svg",
                                   "qt6-websockets",
                                   "gstreamer1.0",
                                   "gst-plugins-base1.0",
                                   "gst-plugins-good1.0",
                                   "gst-plugins-bad1.0",
                                   "libnice",
                                   "libsrtp2",
                                   "ffmpeg",
                                   "openh264",
                                   "opus",
                                   "pulseaudio",
                                   "openssl",
                                   "zlib",
                                   "bzip2",
                                   "libsecret",
                                   "libfido2",
                                   "qcoro",
                                   "nlohmann-json3",
                                   "fonts-inter",
                                   "iso-flags-svg"};
    for (const char* source : shipped)
        EXPECT_TRUE(
            notices.contains(QStringLiteral("Source package: ") + QString::fromLatin1(source) + u'\n'))
            << source;
    for (const char* font : {"Archivo", "Atkinson Hyperlegible", "IBM Plex"})
        EXPECT_TRUE(notices.contains(QString::fromLatin1(font))) << font;
    EXPECT_TRUE(notices.contains("usrsctp")) << "the sctp plugin's own copy of usrsctp";
    EXPECT_TRUE(notices.contains("GNU LESSER GENERAL PUBLIC LICENSE"))
        << "the licences referred to are included";
}

TEST(ThirdPartyNotices, EveryLinkedLibraryHasItsNotice)
{
    const QString notices = ThirdPartyNotices::Read();
    const QStringList programs{QStringLiteral(KESTOVA_CONSOLE), QStringLiteral(KESTOVA_DECODER)};
    // The C and C++ runtimes belong to the operating system the console runs on.
    const QStringList system{"glibc", "gcc-12"};
    std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> linked;
    QStringList paths;
    for (const QString& program : programs) {
        auto libraries = NeededLibraries(program);
        ASSERT_FALSE(libraries.empty()) << program.toStdString();
        for (const auto& [name, path] : libraries) {
            ASSERT_FALSE(path.isEmpty())
                << name.toStdString() << " of " << program.toStdString() << " not found";
            paths.append(path);
        }
        linked.emplace_back(program, std::move(libraries));
    }
    const QHash<QString, QString> sources = SourcePackagesOf(paths);
    for (const auto& [program, libraries] : linked) {
        for (const auto& [name, path] : libraries) {
            const QString source = sources.value(path);
            ASSERT_FALSE(source.isEmpty()) << path.toStdString() << " belongs to no package";
            if (system.contains(source))
                continue;
            EXPECT_TRUE(notices.contains(QStringLiteral("Source package: ") + source + u'\n'))
                << name.toStdString() << " (" << source.toStdString() << ") of " << program.toStdString()
                << " has no licence notice";
        }
    }
}
