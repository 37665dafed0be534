#pragma once

#include <functional>

namespace Tarnivex::App {

// Whether a chat switches the technician's microphone on by itself: at most once, at the first moment
// when the voice link exists and the microphone control has been shown, if the option is on then.
class MicrophoneAtStart {
public:
    // Without a predicate the option counts as off.
    explicit MicrophoneAtStart(std::function<bool()> enabled = {});

    // Raised by one each time the chat shows its microphone control.
    int ShownCount = 0;

    // True: switch the microphone on now. Consumes the rule once the control has been shown.
    bool TryApply();

private:
    std::function<bool()> enabled_;
    bool pending_ = true;
};

} // namespace Tarnivex::App
