#pragma once

namespace Tarnivex::Views {

class ScreenViewerView;

// The window that hosts a screen view: the view asks it to show the view full screen or normally.
class IScreenViewerHost {
public:
    virtual ~IScreenViewerHost() = default;
    virtual void SetFullScreen(ScreenViewerView& view, bool on) = 0;
};

} // namespace Tarnivex::Views
