#pragma once

#include "contracts/Json.h"
#include "localization/Environment.h"

#include <QString>

namespace Tarnivex::App {

// One option file holding one record. Load never fails its caller: a missing, unreadable or damaged
// file gives the record's default. Save is best effort: a failure is one trace line.
template <class Options> class OptionFileStore {
public:
    explicit OptionFileStore(QString filePath) : filePath_(std::move(filePath)) {}
    virtual ~OptionFileStore() = default;

    const QString& FilePath() const { return filePath_; }

    Options Load() const;
    void Save(const Options& options) const;

protected:
    // <local data folder>/Tarnivex/<file name>; computed only.
    static QString PathOf(const char* fileName, const Localization::Environment& environment);

    // A record that reads but makes no sense; the default replaces it.
    virtual bool IsUsable(const Options&) const { return true; }
    virtual QString TracePrefix() const = 0;

private:
    QString filePath_;
};

// The file's record read from its bytes; none when they do not read as one (or are JSON null).
template <class Options> std::optional<Options> ReadOptions(const QByteArray& bytes);
template <class Options> QByteArray WriteOptions(const Options& options);

} // namespace Tarnivex::App
