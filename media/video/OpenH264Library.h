#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace Tarnivex::Media::Video {

// The per-user cache folder: the XDG cache home when set and non-empty, else ~/.cache, with "/kestova".
// Throws std::invalid_argument ("home") when the home folder is null.
QString CacheDirectory(const QString& xdgCacheHome, const QString& home);

// OpenH264, loaded at run time: a verified copy in the cache folder first, then the names under which
// distributions install it. Bound once per process and never unloaded.
class OpenH264Library {
public:
    OpenH264Library() = delete;

    using CreateEncoder = int (*)(void** encoder);
    using DestroyEncoderFunction = void (*)(void* encoder);

    static constexpr const char* CachedName = "libopenh264.so.8";
    static const std::vector<QString>& CandidateNames();

    // The current user's cache folder.
    static QString CacheDirectoryOfUser();
    // The SHA-256 (lower-case hexadecimal) a cached or downloaded library must have.
    static QString ExpectedLibraryDigest();
    // Replaces the expected library digest (the shipped value is a setting).
    static void SetExpectedLibraryDigest(const QString& digest);
    // The cached library's path when its digest matches, else null.
    static QString VerifiedCiscoLibrary(const QString& folder);

    // Binds the library once; throws Core::NotSupportedError (MediaTexts "OpenH264NotDownloaded" after a
    // failed download, else "OpenH264Missing").
    static void EnsureLoaded();
    static bool TryEnsureLoaded();

    // Read after EnsureLoaded.
    static CreateEncoder Create();
    // True for version 2.6 and later: 56-byte layer records, else 40.
    static bool NewLayout();
    static void DestroyEncoder(void* encoder);

    // The loaded library's version (all zero when it does not say).
    struct Version {
        unsigned Major = 0, Minor = 0, Revision = 0, Reserved = 0;
    };
    static Version LoadedVersion();
    // The file the library was bound from (a name or the cached copy's path).
    static QString LoadedFrom();

    // For tests: the candidates tried after the cached copy, and the cache folder.
    static void SetCandidatesForTest(std::vector<QString> names, QString cacheFolder);
    static void ResetForTest();
};

} // namespace Tarnivex::Media::Video
