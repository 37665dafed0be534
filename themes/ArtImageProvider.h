#pragma once

#include <QHash>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>

class QQmlEngine;

namespace Tarnivex::Themes {

// Draws the waves backdrop ("image://kestova-art/waves") from its vector file. The toolkit's vector
// renderer has no blur, so the two glow groups are drawn apart, blurred and laid in their place.
// Each size is drawn once and then shared.
class ArtImageProvider : public QQuickImageProvider {
public:
    ArtImageProvider();

    // Adds the provider to an engine under "kestova-art".
    static void Install(QQmlEngine& engine);
    static QImage RenderWaves(QSize size);
    // The size drawn for an image that asks for none (the sign-in page's).
    static QSize DefaultWavesSize();
    // Starts drawing the waves at `size` on the thread pool, so that the page that shows them later finds
    // them drawn, or waits only for the rest of the drawing. Once per size; the drawing is kept.
    static void PrepareWaves(QSize size = DefaultWavesSize());
    // Forgets the drawings kept for later pages (a view that shows one keeps its own): for a start that
    // prepared the waves and then opened on another page.
    static void ForgetWaves();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// A Gaussian-like blur (three box passes) of a premultiplied image, in place.
void BlurImage(QImage& image, double sigma);

} // namespace Tarnivex::Themes
