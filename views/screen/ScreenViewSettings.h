#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tarnivex::Views {

// The screen settings that every screen view of one console shares: the quality mode and the plain
// background that each new session starts with, the volume a new view starts at, and whether a new view
// shows its screens at actual size. The console makes one and hands it to each view; views on one object
// see each other's changes, views on two objects never do. UI thread.
class ScreenViewSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The console makes the screen settings.")
    Q_PROPERTY(double volume READ Volume NOTIFY volumeChanged FINAL)
    Q_PROPERTY(bool plainBackground READ PlainBackground NOTIFY plainBackgroundChanged FINAL)
    Q_PROPERTY(int quality READ Quality NOTIFY qualityChanged FINAL)
    Q_PROPERTY(bool actualSize READ ActualSize NOTIFY actualSizeChanged FINAL)
public:
    using QObject::QObject;

    // 0 to 100; outside values are brought within.
    double Volume() const { return volume_; }
    void SetVolume(double volume);
    bool PlainBackground() const { return plainBackground_; }
    void SetPlainBackground(bool on);
    // 0 automatic, 1 speed first, 2 quality first; outside values are brought within.
    int Quality() const { return quality_; }
    void SetQuality(int quality);
    bool ActualSize() const { return actualSize_; }
    void SetActualSize(bool on);

Q_SIGNALS:
    void volumeChanged();
    void plainBackgroundChanged();
    void qualityChanged();
    void actualSizeChanged();

private:
    double volume_ = 100.0;
    bool plainBackground_ = true;
    int quality_ = 0;
    bool actualSize_ = false;
};

} // namespace Tarnivex::Views
