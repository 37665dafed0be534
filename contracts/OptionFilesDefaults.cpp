/*
 * Supplies the shared default option objects and the copy-with-one-change methods of the audio
 * options. The objects are not edited in place: a With method builds a new one from the current
 * fields, so code holding the old object or the default sees no change.
 */
#include "contracts/OptionFiles.h"

namespace Tarnivex::Contracts {

// Built on the first call and kept until the program ends, so the reference may be held. C++ makes
// that first construction thread-safe.
const AudioOptions& AudioOptions::Default()
{
    static const AudioOptions value;
    return value;
}

// Constructor arguments go by position, output pair before input pair; swapped strings would still
// compile.
AudioOptions AudioOptions::WithOutput(QString id, QString name) const
{
    return AudioOptions(std::move(id), std::move(name), InputId_, InputName_, MicrophoneAtStart_,
                        ClientSoundAtStart_);
}

AudioOptions AudioOptions::WithInput(QString id, QString name) const
{
    return AudioOptions(OutputId_, OutputName_, std::move(id), std::move(name), MicrophoneAtStart_,
                        ClientSoundAtStart_);
}

AudioOptions AudioOptions::WithMicrophoneAtStart(bool value) const
{
    return AudioOptions(OutputId_, OutputName_, InputId_, InputName_, value, ClientSoundAtStart_);
}

AudioOptions AudioOptions::WithClientSoundAtStart(bool value) const
{
    return AudioOptions(OutputId_, OutputName_, InputId_, InputName_, MicrophoneAtStart_, value);
}

const CameraOptions& CameraOptions::Default()
{
    static const CameraOptions value;
    return value;
}

const ScreenOptions& ScreenOptions::Default()
{
    static const ScreenOptions value;
    return value;
}

} // namespace Tarnivex::Contracts
