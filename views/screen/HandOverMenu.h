#pragma once

#include "views/screen/ScreenTransferActions.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace Tarnivex::Views {

// The screen view's hand-over submenu, rebuilt from a fresh reading of the request's hand-over state each
// time the Actions menu opens: the guest with "Remove", a guest being removed, the pending proposal with
// "Withdraw", or one submenu per colleague online with "Invite" and "Pass" (the message, or "no colleague",
// when there is none). The entries are replaced as a whole; an entry without an action is disabled. When
// two rebuilds overlap, the last to finish sets the entries. UI thread.
class HandOverMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The hand-over menu belongs to its screen view.")
    Q_PROPERTY(bool available READ Available CONSTANT FINAL)
    // The plain entries: each a map of "text" and "enabled".
    Q_PROPERTY(QVariantList entries READ Entries NOTIFY entriesChanged FINAL)
    // The colleagues' labels, one submenu each (in place of the plain entries).
    Q_PROPERTY(QStringList colleagues READ Colleagues NOTIFY entriesChanged FINAL)
    // Whether a colleague's "Invite" and "Pass" have an action behind them.
    Q_PROPERTY(bool canInvite READ CanInvite CONSTANT FINAL)
    Q_PROPERTY(bool canPass READ CanPass CONSTANT FINAL)

public:
    using Notice = std::function<void(const QString&)>;

    struct Entry {
        QString Text;
        std::function<QCoro::Task<QString>()> Action;
    };

    HandOverMenu(std::optional<ScreenTransferActions> actions, Notice notice, QObject* parent = nullptr);

    bool Available() const { return actions_.has_value(); }
    bool CanInvite() const { return actions_ && actions_->Invite; }
    bool CanPass() const { return actions_ && actions_->Offer; }
    const std::vector<Entry>& Items() const { return items_; }
    QVariantList Entries() const;
    QStringList Colleagues() const;

    QCoro::Task<void> RebuildAsync();
    Q_INVOKABLE void rebuild();
    // A click on a plain entry, or on a colleague's "Invite" / "Pass".
    Q_INVOKABLE void trigger(int index);
    Q_INVOKABLE void invite(int colleague);
    Q_INVOKABLE void pass(int colleague);

Q_SIGNALS:
    void entriesChanged();

private:
    void Set(std::vector<Entry> items, std::vector<QPointer<QObject>> colleagues);
    Entry WithNotice(QString text, std::function<QCoro::Task<QString>()> action) const;
    void Run(std::function<QCoro::Task<QString>()> action);

    std::optional<ScreenTransferActions> actions_;
    Notice notice_;
    std::vector<Entry> items_;
    std::vector<QPointer<QObject>> colleagues_;
    QStringList colleagueLabels_;
};

} // namespace Tarnivex::Views
