/*
 * Holds the icon drawings as text and turns them into painter paths on demand. GetGeometry() looks
 * a name up in Icons(), expands each piece with ToPath(), joins the results and has
 * ParsePathData() read them as one path. The shorthands take a detour through numbers: Numbers()
 * reads them, Expect() checks their count and Write() puts the computed coordinates back into
 * text. Finished paths stay in a cache behind a mutex, so the text work is done once for an icon
 * that parses. A malformed entry shows up as std::invalid_argument when its icon is first asked
 * for, not when the table is built.
 */
#include "LineIconTable.h"

#include "localization/PathData.h"

#include <QLocale>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace Tarnivex::Localization {

namespace {

// Gives the shortest digits that read back as the same double, with a point whatever the user's
// locale, since a decimal comma would split the number in the path data. The 'g' format may choose
// an exponent, which the path reader accepts.
QString Write(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Guards the fixed indexes used by ToPath(): with the count checked here, n[0] up to n[count - 1]
// exist. A surplus number is refused as well as a missing one.
std::vector<double> Expect(const QString& piece, std::size_t count)
{
    std::vector<double> numbers = LineIconTable::Numbers(piece);
    if (numbers.size() != count) {
        throw std::invalid_argument("icon piece with a wrong count of numbers: " + piece.toStdString());
    }
    return numbers;
}

} // namespace

// Built on the first call and shared from then on; the language makes that first initialisation
// safe across threads. The pieces of an icon are joined in the order listed, so a path piece
// should begin with an absolute M. A relative m would start from where the piece before it ended.
const QHash<QString, QStringList>& LineIconTable::Icons()
{
    // Very short lines are dots: in "M16.5 16.5H16.51" the line is only 0.01 units long, and the
    // round caps of the 1.75-unit pen make it a visible point. The keys must differ, because a
    // later entry with the same name would replace the earlier one.
    static const QHash<QString, QStringList> icons{
        {QStringLiteral("utilisateurs"),
         {QStringLiteral("c: 9 7.5 3.5"),
          QStringLiteral("M2.5 20.5V19.5A5.5 5.5 0 0 1 8 14H10A5.5 5.5 0 0 1 15.5 19.5V20.5"),
          QStringLiteral("c: 17 8.5 2.5"), QStringLiteral("M18 13.8A4.5 4.5 0 0 1 21.5 18.2V20.5")}},
        {QStringLiteral("utilisateur-reglages"),
         {QStringLiteral("c: 10 7.5 3.5"),
          QStringLiteral("M3 20.5V19.5A5.5 5.5 0 0 1 8.5 14H11.5A5 5 0 0 1 13.5 14.4"),
          QStringLiteral("c: 18 17 1.9"),
          QStringLiteral("M20.60 17.00L21.60 17.00M19.30 19.25L19.80 20.12M16.70 19.25L16.20 20.12M15.40 "
                         "17.00L14.40 17.00M16.70 14.75L16.20 13.88M19.30 14.75L19.80 13.88")}},
        {QStringLiteral("securite"),
         {QStringLiteral("M12 2.5L19.5 5.5V11C19.5 15.6 16.4 19.6 12 21C7.6 19.6 4.5 15.6 4.5 11V5.5Z"),
          QStringLiteral("M8.5 12L11 14.5L15.5 9.5")}},
        {QStringLiteral("historique"), {QStringLiteral("c: 12 12 9"), QStringLiteral("M12 7V12L15.5 14")}},
        {QStringLiteral("verrouillage"),
         {QStringLiteral("r: 4.5 10.5 15 10.5 2"),
          QStringLiteral("M8 10.5V7.5A4 4 0 0 1 16 7.5V10.5M12 14.5V17")}},
        {QStringLiteral("ecran"),
         {QStringLiteral("r: 2.5 3.5 19 13 2"), QStringLiteral("M12 16.5V20.5M8 20.5H16")}},
        {QStringLiteral("connexions"),
         {QStringLiteral("r: 2.5 3.5 19 13 2"),
          QStringLiteral("M12 16.5V20.5M8 20.5H16M9.5 12.5L14.5 7.5M10.5 7.5H14.5V11.5")}},
        {QStringLiteral("cloud"),
         {QStringLiteral("M6.5 19H17.5A4.5 4.5 0 0 0 17.9 10.03A6 6 0 0 0 6.3 10.1A4.5 4.5 0 0 0 6.5 19Z")}},
        {QStringLiteral("recherche"), {QStringLiteral("c: 11 11 7"), QStringLiteral("M20.5 20.5L16 16")}},
        {QStringLiteral("ajouter"), {QStringLiteral("M12 5V19M5 12H19")}},
        {QStringLiteral("actualiser"),
         {QStringLiteral("M20 11A8 8 0 0 0 5.6 6.4L3.5 8.5M3.5 4V8.5H8M4 13A8 8 0 0 0 18.4 17.6L20.5 "
                         "15.5M20.5 20V15.5H16")}},
        {QStringLiteral("eclair"), {QStringLiteral("M13 2.5L4.5 13.5H11.5L10.5 21.5L19.5 10.5H12.5Z")}},
        {QStringLiteral("langue"),
         {QStringLiteral("c: 12 12 9"), QStringLiteral("M3 12H21"),
          QStringLiteral("M12 3C9.6 5.5 8.5 8.6 8.5 12C8.5 15.4 9.6 18.5 12 21C14.4 18.5 15.5 15.4 15.5 "
                         "12C15.5 8.6 14.4 5.5 12 3Z")}},
        {QStringLiteral("deconnexion"),
         {QStringLiteral("M9.5 20.5H6A1.5 1.5 0 0 1 4.5 19V5A1.5 1.5 0 0 1 6 3.5H9.5"),
          QStringLiteral("M15.5 16.5L20 12L15.5 7.5M20 12H9.5")}},
        {QStringLiteral("fermer"), {QStringLiteral("M6 6L18 18M18 6L6 18")}},
        {QStringLiteral("valide"), {QStringLiteral("M5 12.5L10 17.5L19 7")}},
        {QStringLiteral("copier"),
         {QStringLiteral("r: 8.5 8.5 12 12 2"),
          QStringLiteral(
              "M15.5 8.5V5.5A2 2 0 0 0 13.5 3.5H5.5A2 2 0 0 0 3.5 5.5V13.5A2 2 0 0 0 5.5 15.5H8.5")}},
        {QStringLiteral("alerte"),
         {QStringLiteral("M12 4L21 19.5H3Z"), QStringLiteral("M12 10V14M12 16.8V17")}},
        {QStringLiteral("info"), {QStringLiteral("c: 12 12 9"), QStringLiteral("M12 11V16.5M12 7.8V8")}},
        {QStringLiteral("cle"),
         {QStringLiteral("c: 8 15 4"), QStringLiteral("M11 12L20 3M17 6L19.5 8.5M14.5 8.5L16.5 10.5")}},
        {QStringLiteral("telechargement"),
         {QStringLiteral("M12 4V15M7.5 10.5L12 15L16.5 10.5"), QStringLiteral("M4.5 16.5V19.5H19.5V16.5")}},
        {QStringLiteral("chevron-gauche"), {QStringLiteral("M14.5 6L8.5 12L14.5 18")}},
        {QStringLiteral("menu"), {QStringLiteral("M4 7H20M4 12H20M4 17H20")}},
        {QStringLiteral("parametres"),
         {QStringLiteral("M19.22 10.39 L21.52 10.76 L21.52 13.24 L19.22 13.61 L18.25 15.96 L19.61 17.85 "
                         "L17.85 19.61 L15.96 18.25 L13.61 19.22 L13.24 21.52 L10.76 21.52 L10.39 19.22 "
                         "L8.04 18.25 L6.15 19.61 L4.39 17.85 L5.75 15.96 L4.78 13.61 L2.48 13.24 L2.48 "
                         "10.76 L4.78 10.39 L5.75 8.04 L4.39 6.15 L6.15 4.39 L8.04 5.75 L10.39 4.78 L10.76 "
                         "2.48 L13.24 2.48 L13.61 4.78 L15.96 5.75 L17.85 4.39 L19.61 6.15 L18.25 8.04Z"),
          QStringLiteral("c: 12 12 3")}},
        {QStringLiteral("chevron-bas"), {QStringLiteral("M6 9.5L12 15.5L18 9.5")}},
        {QStringLiteral("dossier-parent"),
         {QStringLiteral("M3.5 18.5V6.5A2 2 0 0 1 5.5 4.5H9.5L11.5 7H18.5A2 2 0 0 1 20.5 9V18.5A2 2 0 0 1 "
                         "18.5 20.5H5.5A2 2 0 0 1 3.5 18.5Z"),
          QStringLiteral("M12 17.5V11M9.25 13.5L12 10.75L14.75 13.5")}},
        {QStringLiteral("points"),
         {QStringLiteral("c: 5.5 12 1.1"), QStringLiteral("c: 12 12 1.1"), QStringLiteral("c: 18.5 12 1.1")}},
        {QStringLiteral("dossier"),
         {QStringLiteral("M3.5 18.5V6.5A2 2 0 0 1 5.5 4.5H9.5L11.5 7H18.5A2 2 0 0 1 20.5 9V18.5A2 2 0 0 1 "
                         "18.5 20.5H5.5A2 2 0 0 1 3.5 18.5Z")}},
        {QStringLiteral("disque"),
         {QStringLiteral("r: 3 13.5 18 6 2"),
          QStringLiteral("M3.5 14.5L6 5.5A1.5 1.5 0 0 1 7.5 4.5H16.5A1.5 1.5 0 0 1 18 5.5L20.5 14.5"),
          QStringLiteral("M16.5 16.5H16.51")}},
        {QStringLiteral("discussion"),
         {QStringLiteral(
              "M20.5 15A2 2 0 0 1 18.5 17H8.5L3.5 21V5.5A2 2 0 0 1 5.5 3.5H18.5A2 2 0 0 1 20.5 5.5Z"),
          QStringLiteral("M8 9H16M8 12.5H13")}},
        {QStringLiteral("envoyer"),
         {QStringLiteral("M21 3L10.5 13.5"), QStringLiteral("M21 3L14.5 21L10.5 13.5L3 9.5Z")}},
        {QStringLiteral("courriel"),
         {QStringLiteral("r: 3 5 18 14 2"), QStringLiteral("M3.5 6.5L12 13L20.5 6.5")}},
        {QStringLiteral("micro"),
         {QStringLiteral("r: 9 3 6 11 3"), QStringLiteral("M5.5 11A6.5 6.5 0 0 0 18.5 11"),
          QStringLiteral("M12 17.5V21M8.5 21H15.5")}},
        {QStringLiteral("micro-coupe"),
         {QStringLiteral("r: 9 3 6 11 3"), QStringLiteral("M5.5 11A6.5 6.5 0 0 0 18.5 11"),
          QStringLiteral("M12 17.5V21M8.5 21H15.5"), QStringLiteral("M4 4L20 20")}},
        {QStringLiteral("camera"),
         {QStringLiteral("r: 2.5 6.5 13 11 2.5"), QStringLiteral("M15.5 10.5L21.5 7V17L15.5 13.5")}},
        {QStringLiteral("camera-coupee"),
         {QStringLiteral("r: 2.5 6.5 13 11 2.5"), QStringLiteral("M15.5 10.5L21.5 7V17L15.5 13.5"),
          QStringLiteral("M4 4L20 20")}},
        {QStringLiteral("piece-jointe"),
         {QStringLiteral("M20 11.5L12.2 19.3A5 5 0 0 1 5.1 12.2L12.9 4.4A3.3 3.3 0 0 1 17.6 9.1L9.8 16.9A1.7 "
                         "1.7 0 0 1 7.4 14.5L14.5 7.5")}},
        {QStringLiteral("fichier"),
         {QStringLiteral("M14 3.5H7A2 2 0 0 0 5 5.5V18.5A2 2 0 0 0 7 20.5H17A2 2 0 0 0 19 18.5V8.5Z"),
          QStringLiteral("M14 3.5V8.5H19")}},
        {QStringLiteral("souris"), {QStringLiteral("r: 6.5 3 11 18 5.5"), QStringLiteral("M12 7V10")}},
        {QStringLiteral("pointeur"),
         {QStringLiteral("M6 3V18L9.6 14.8L12.4 20.8L14.9 19.7L12.1 13.7H17Z"),
          QStringLiteral("M17.5 4.5L19.5 2.5M19 8.5H21.5M13.5 2V4.5")}},
        {QStringLiteral("crayon"),
         {QStringLiteral("M4.5 19.5L5.3 15.7L15.8 5.2A2.1 2.1 0 0 1 18.8 8.2L8.3 18.7Z"),
          QStringLiteral("M14.2 6.8L17.2 9.8")}},
        {QStringLiteral("fleche"), {QStringLiteral("M5 19L18.5 5.5"), QStringLiteral("M10 5H19V14")}},
        {QStringLiteral("rectangle"), {QStringLiteral("r: 3.5 6 17 12 1.5")}},
        {QStringLiteral("annuler"),
         {QStringLiteral("M9 13.5L4.5 9L9 4.5"), QStringLiteral("M4.5 9H14.5A5.5 5.5 0 0 1 14.5 20H10")}},
        {QStringLiteral("effacer"),
         {QStringLiteral("M4.5 6.5H19.5"), QStringLiteral("M9.5 6.5V4.5H14.5V6.5"),
          QStringLiteral("M6.5 6.5L7.4 19A1.5 1.5 0 0 0 8.9 20.5H15.1A1.5 1.5 0 0 0 16.6 19L17.5 6.5"),
          QStringLiteral("M10.25 10.5V16.5M13.75 10.5V16.5")}},
        {QStringLiteral("clavier"),
         {QStringLiteral("r: 2.5 6 19 12 2"),
          QStringLiteral("M6.5 10H6.51M10 10H10.01M14 10H14.01M17.5 10H17.51M8 14H16")}},
        {QStringLiteral("detacher"),
         {QStringLiteral("M14 3.5H20.5V10M20.5 3.5L12 12"),
          QStringLiteral("M18 14V18.5A2 2 0 0 1 16 20.5H5.5A2 2 0 0 1 3.5 18.5V8A2 2 0 0 1 5.5 6H10")}},
        {QStringLiteral("plein-ecran"), {QStringLiteral("M4 9V4H9M15 4H20V9M20 15V20H15M9 20H4V15")}},
        {QStringLiteral("quitter-plein-ecran"), {QStringLiteral("M9 4V9H4M20 9H15V4M15 20V15H20M4 15H9V20")}},
        {QStringLiteral("son-0"), {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z")}},
        {QStringLiteral("son-1"),
         {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z"),
          QStringLiteral("M14.5 10A2.8 2.8 0 0 1 14.5 14")}},
        {QStringLiteral("son-2"),
         {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z"),
          QStringLiteral("M14.5 10A2.8 2.8 0 0 1 14.5 14"), QStringLiteral("M17 7.5A6.4 6.4 0 0 1 17 16.5")}},
        {QStringLiteral("son-3"),
         {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z"),
          QStringLiteral("M14.5 10A2.8 2.8 0 0 1 14.5 14"), QStringLiteral("M17 7.5A6.4 6.4 0 0 1 17 16.5"),
          QStringLiteral("M19.5 5A10 10 0 0 1 19.5 19")}},
        {QStringLiteral("son-coupe"),
         {QStringLiteral("M3.5 9.5H6.5L11 5.5V18.5L6.5 14.5H3.5Z"),
          QStringLiteral("M15.5 9.5L20.5 14.5M20.5 9.5L15.5 14.5")}},
        {QStringLiteral("apparence"),
         {QStringLiteral("c: 12 12 9"), QStringLiteral("M12 3V21"),
          QStringLiteral("M12 8L15.8 4.2M12 12.5L19.4 7.1M12 17L20.4 11.2")}},
        {QStringLiteral("fond-ecran"),
         {QStringLiteral("r: 3 4.5 18 15 2"), QStringLiteral("M3.5 17L9 11.5L13.5 16L16 13.5L20.5 18"),
          QStringLiteral("c: 15.5 9 1.5")}},
    };
    return icons;
}

// Skips three characters without looking at them, so the caller must have checked the prefix. "c:
// 9 7.5 3.5" gives 9, 7.5 and 3.5. How many numbers there should be is left to Expect().
std::vector<double> LineIconTable::Numbers(const QString& piece)
{
    std::vector<double> numbers;
    const QLocale invariant = QLocale::c();
    // The split keeps empty parts, so a doubled or trailing space yields a part that fails the
    // number check below and throws.
    for (const QString& part : piece.mid(3).split(u' ')) {
        // The invariant number style: surrounding white space, a sign, a point, an exponent and
        // thousands separators.
        QString text = part.trimmed();
        // Commas are dropped wherever they stand and never act as a decimal sign: "1,024" reads as
        // 1024, and "1,5" would read as 15.
        text.remove(u',');
        bool ok = false;
        const double value = invariant.toDouble(text, &ok);
        if (!ok) {
            throw std::invalid_argument("icon piece with a part that is not a number: " +
                                        piece.toStdString());
        }
        numbers.push_back(value);
    }
    return numbers;
}

// Works on the text alone and keeps no state. A shorthand becomes a closed outline that starts
// with an absolute move, so it can follow any other piece. Bad numbers in a shorthand throw from
// Numbers() or Expect(); other pieces are not checked until the joined text is parsed.
QString LineIconTable::ToPath(const QString& piece)
{
    if (piece.size() < 3) {
        return piece;
    }
    // The match needs the lower-case letter, the colon and the space. A piece such as "C: 1 2 3"
    // is taken for path data and fails later in the parser.
    if (piece.startsWith(u"c: ")) {
        const auto n = Expect(piece, 3);
        const double cx = n[0], cy = n[1], r = n[2];
        // Both halves share this arc text: radii, no rotation, large arc, positive sweep. One arc
        // cannot draw the whole circle, because an arc whose ends coincide draws nothing, so the
        // circle is cut at its leftmost and rightmost points.
        const QString arc = u'A' + Write(r) + u' ' + Write(r) + QStringLiteral(" 0 1 1 ");
        // "c: 12 12 9" becomes "M3 12A9 9 0 1 1 21 12A9 9 0 1 1 3 12Z": from the left point to the
        // right one and back.
        return u'M' + Write(cx - r) + u' ' + Write(cy) + arc + Write(cx + r) + u' ' + Write(cy) + arc +
               Write(cx - r) + u' ' + Write(cy) + u'Z';
    }
    if (piece.startsWith(u"r: ")) {
        const auto n = Expect(piece, 5);
        const double x = n[0], y = n[1], w = n[2], h = n[3], r = n[4];
        // One corner: a quarter turn with the small arc and positive sweep, which on a y-down grid
        // runs clockwise. The outline below must therefore go clockwise too, or the corners would
        // bulge the wrong way.
        const QString arc = u'A' + Write(r) + u' ' + Write(r) + QStringLiteral(" 0 0 1 ");
        // Starts after the top left corner and goes round by the top, right, bottom and left
        // sides. "r: 2.5 6 19 12 2" starts "M4.5 6H19.5A2 2 0 0 1 21.5 8V16". The radius must be
        // at most half of the smaller side, or the straight parts would run backwards; at exactly
        // half, as in "r: 9 3 6 11 3", the top and bottom lines shrink to zero length.
        return u'M' + Write(x + r) + u' ' + Write(y) + u'H' + Write(x + w - r) + arc + Write(x + w) + u' ' +
               Write(y + r) + u'V' + Write(y + h - r) + arc + Write(x + w - r) + u' ' + Write(y + h) + u'H' +
               Write(x + r) + arc + Write(x) + u' ' + Write(y + h - r) + u'V' + Write(y + r) + arc +
               Write(x + r) + u' ' + Write(y) + u'Z';
    }
    return piece;
}

// The returned path belongs to the cache and must not be deleted. Entries are neither replaced nor
// removed, so a caller may keep the pointer while the program runs.
const QPainterPath* LineIconTable::GetGeometry(const QString& name)
{
    static std::mutex mutex;
    static std::unordered_map<QString, std::unique_ptr<QPainterPath>> cache;
    // Held through parsing as well as lookup, so two threads asking for the same new icon cannot
    // both build it, and no thread sees the map while it is changing. The lock is released on the
    // throwing paths too.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) {
        return it->second.get();
    }
    const auto icon = Icons().constFind(name);
    // An unknown name is not remembered, so asking for it again repeats both lookups but does not
    // make the cache grow.
    if (icon == Icons().constEnd()) {
        return nullptr;
    }
    QString data;
    for (const QString& piece : *icon) {
        // No separator is needed between pieces, because each one begins with a command letter,
        // which ends the number before it: "M12 7V12L15.5 14" can follow a circle's closing Z
        // directly. The M also lifts the pen, so the pieces stay unconnected.
        data += ToPath(piece);
    }
    std::optional<QPainterPath> path = ParsePathData(data);
    // None here means that the table's text is malformed, which is kept apart from an unknown
    // name: that returns null, this throws. Nothing has been cached at this point, so a later call
    // for the same icon parses and throws again.
    if (!path) {
        throw std::invalid_argument("icon with path data that does not parse: " + name.toStdString());
    }
    // The map holds the path through a unique_ptr, so its address stays the same when later
    // insertions rehash the map. The name was looked up under the same lock, so the insertion
    // cannot meet an existing entry.
    return cache.emplace(name, std::make_unique<QPainterPath>(std::move(*path))).first->second.get();
}

} // namespace Tarnivex::Localization
