/*
 * Loads the country table from a JSON resource built into the program and serves it as a list or
 * by code. The table is built on first need and then stays unchanged for the rest of the process,
 * so references and pointers into it remain valid.
 */
#include "Countries.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace Tarnivex::Localization {

namespace {

struct Table {
    QList<Country> all;
    QHash<QString, qsizetype> byCode; // upper-case code to index

    Table()
    {
        QFile file(QStringLiteral(":/tarnivex/localization/data/countries.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            // Throwing here leaves the static table in Shared unbuilt, so the next call tries to
            // load it again.
            throw std::runtime_error("the country table is not built in");
        }
        const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
        all.reserve(rows.size());
        for (const QJsonValue& value : rows) {
            const QJsonObject row = value.toObject();
            all.append(Country{row.value(u"code").toString(), row.value(u"callingCode").toString(),
                               row.value(u"en").toString(), row.value(u"fr").toString(),
                               row.value(u"de").toString(), row.value(u"it").toString()});
            // Codes must be upper case in the data, because Find converts its input: " ch " is
            // looked up as "CH". If a code occurred twice, the later row would win here while both
            // stayed in the list.
            byCode.insert(all.back().Code, all.size() - 1);
        }
    }
};

const Table& Shared()
{
    static const Table table;
    return table;
}

} // namespace

const QList<Country>& Countries::All()
{
    return Shared().all;
}

const Country* Countries::Find(QStringView code)
{
    const QStringView trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        return nullptr;
    }
    const Table& table = Shared();
    const auto it = table.byCode.constFind(trimmed.toString().toUpper());
    return it == table.byCode.constEnd() ? nullptr : &table.all[*it];
}

} // namespace Tarnivex::Localization
