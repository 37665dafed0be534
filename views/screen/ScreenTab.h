#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tarnivex::Views {

class ScreenChat;
class ScreenViewerView;

// The header of one screen view in the tabs window: its title and short label, the view's chat session (its
// microphone and unread state are shown) and the view's link state, followed while the tab lives. UI thread.
class ScreenTab : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/screen/ScreenChat.h")
    QML_ELEMENT
    QML_UNCREATABLE("A tab is made by the tabs window.")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString label READ Label CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Views::ScreenChat* chat READ Chat CONSTANT FINAL)
    Q_PROPERTY(QString link READ Link NOTIFY linkChanged FINAL)
    Q_PROPERTY(bool isLinkOk READ IsLinkOk NOTIFY linkChanged FINAL)
    Q_PROPERTY(bool isLinkWarning READ IsLinkWarning NOTIFY linkChanged FINAL)
    Q_PROPERTY(bool isLinkFailed READ IsLinkFailed NOTIFY linkChanged FINAL)
    Q_PROPERTY(bool isSelected READ IsSelected WRITE SetSelected NOTIFY isSelectedChanged FINAL)

public:
    // A missing view is an argument error ("view").
    explicit ScreenTab(ScreenViewerView* view, QObject* parent = nullptr);

    ScreenViewerView* View() const { return view_; }
    QString Title() const;
    const QString& Label() const { return label_; }
    ScreenChat* Chat() const;
    const QString& Link() const { return link_; }
    bool IsLinkOk() const { return link_ == u"ok"; }
    bool IsLinkWarning() const { return link_ == u"warning"; }
    bool IsLinkFailed() const { return link_ == u"failed"; }
    bool IsSelected() const { return selected_; }
    void SetSelected(bool selected);

Q_SIGNALS:
    void linkChanged();
    void isSelectedChanged();

private:
    void SetLink(const QString& link);

    QPointer<ScreenViewerView> view_;
    QString label_;
    QString link_;
    bool selected_ = false;
};

} // namespace Tarnivex::Views
