#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace Tarnivex::Workspace {

class ObjectListModel;
class SupportRequestItemViewModel;
class SupportRequestSearch;

// The technician's support requests as the Sessions section lists them: newest first (by creation time; a
// new item goes before those created at the same time), a row arriving or leaving touching only itself; the
// stamps that tell a pushed state from an older full reload; the requests closed for good; the three
// counters; and the search over the list.
class SupportRequestList final : public QObject {
    Q_OBJECT
public:
    explicit SupportRequestList(QObject* parent = nullptr);

    // Every listed request, and those the search shows.
    ObjectListModel* Model() const { return model_; }
    SupportRequestSearch* Shown() const { return shown_; }
    int Size() const;
    // A copy of the list as it stands.
    QList<SupportRequestItemViewModel*> Items() const;
    SupportRequestItemViewModel* Find(const QUuid& id) const;

    // Takes the item and places it among the others.
    void Insert(SupportRequestItemViewModel* item);
    // The item's record changed: the search looks at it again, and the counters follow.
    void Updated(SupportRequestItemViewModel* item);
    // False when it was not listed. The item goes once control returns to the event loop.
    bool Remove(SupportRequestItemViewModel* item);

    // The stamp counter: a pushed state gets the next stamp; a reload that began at `LastStamp` leaves
    // every item with a greater one alone.
    std::int64_t LastStamp() const { return stampCounter_; }
    void StampPushed(SupportRequestItemViewModel& item);

    // A closed request's later records are ignored, until it is taken back (an accepted hand-over).
    bool IsClosed(const QUuid& id) const { return closed_.contains(id); }
    void MarkClosed(const QUuid& id) { closed_.insert(id); }
    void Reopen(const QUuid& id) { closed_.remove(id); }

    int PendingCount() const { return pendingCount_; }
    int ConnectedCount() const { return connectedCount_; }
    int ControlCount() const { return controlCount_; }
    void RefreshSummary();

    const QString& SearchText() const { return searchText_; }
    void SetSearchText(const QString& text);

Q_SIGNALS:
    void countChanged();
    void pendingCountChanged();
    void connectedCountChanged();
    void controlCountChanged();
    void searchTextChanged();

private:
    ObjectListModel* model_ = nullptr;
    SupportRequestSearch* shown_ = nullptr;
    QSet<QUuid> closed_;
    QString searchText_;
    std::int64_t stampCounter_ = 0;
    int pendingCount_ = 0;
    int connectedCount_ = 0;
    int controlCount_ = 0;
};

} // namespace Tarnivex::Workspace
