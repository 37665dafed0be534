#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

namespace Tarnivex::Files {

// What the commander window's dialog layer shows: bound by the layer, filled by the window's
// ShowDialogAsync. A button of the layer answers through `answer`.
class CommanderDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the commander window")
    Q_PROPERTY(bool shown READ Shown NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ Title NOTIFY changed FINAL)
    Q_PROPERTY(QString body READ Body NOTIFY changed FINAL)
    Q_PROPERTY(bool hasBody READ HasBody NOTIFY changed FINAL)
    Q_PROPERTY(QString input READ Input NOTIFY changed FINAL)
    Q_PROPERTY(bool hasInput READ HasInput NOTIFY changed FINAL)
    Q_PROPERTY(int selectionEnd READ SelectionEnd NOTIFY changed FINAL)
    Q_PROPERTY(bool showForAll READ ShowForAll NOTIFY changed FINAL)
    Q_PROPERTY(QStringList buttons READ Buttons NOTIFY changed FINAL)
    Q_PROPERTY(int defaultIndex READ DefaultIndex NOTIFY changed FINAL)

public:
    using QObject::QObject;

    bool Shown() const { return shown_; }
    const QString& Title() const { return title_; }
    const QString& Body() const { return body_; }
    bool HasBody() const { return hasBody_; }
    const QString& Input() const { return input_; }
    bool HasInput() const { return hasInput_; }
    // The input is selected from 0 to here: before its last dot when that is past the start, else whole.
    int SelectionEnd() const;
    bool ShowForAll() const { return showForAll_; }
    const QStringList& Buttons() const { return buttons_; }
    int DefaultIndex() const { return defaultIndex_; }

    void Show(QString title, std::optional<QString> body, std::optional<QString> input, bool forAll,
              QStringList buttons, int defaultIndex);
    void Hide();

    Q_INVOKABLE void answer(int index) { Q_EMIT answered(index); }

Q_SIGNALS:
    void changed();
    void answered(int index);

private:
    bool shown_ = false;
    QString title_;
    QString body_;
    bool hasBody_ = false;
    QString input_;
    bool hasInput_ = false;
    bool showForAll_ = false;
    QStringList buttons_;
    int defaultIndex_ = 0;
};

} // namespace Tarnivex::Files
